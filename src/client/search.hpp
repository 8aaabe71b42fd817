#pragma once

#include <cstdint>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/orvanter.hpp"
#include "json/json.hpp"

// The paged search of the service: one request per page, and the generic Find that every
// object service reuses.
namespace orvant {

struct SearchCondition {
  std::string Key{};  // the attribute searched, such as "id" or "name"
  std::string Value{};
  std::string MatchingMethod{};  // how Value is matched, such as "EXACT"
};
constexpr auto jsonFields(json::Tag<SearchCondition>) {
  return json::fields(json::field("key", &SearchCondition::Key, json::Always),
                      json::field("value", &SearchCondition::Value, json::Always),
                      json::field("matchingMethod", &SearchCondition::MatchingMethod, json::Always));
}

// A window in time, in milliseconds since the epoch.
struct TimeRange {
  std::int64_t StartTime = 0;
  std::int64_t EndTime = 0;
};
constexpr auto jsonFields(json::Tag<TimeRange>) {
  return json::fields(json::field("earliestStartTimeEpochMillis", &TimeRange::StartTime, json::Always),
                      json::field("latestStartTimeEpochMillis", &TimeRange::EndTime, json::Always));
}

// The body of a search request.
struct SearchParams {
  std::optional<std::vector<SearchCondition>> Conditions{};
  std::int64_t Limit = 0;   // items per page; 0 asks for the default page size
  std::int64_t Offset = 0;  // index of the first item of the page
  std::optional<orvant::TimeRange> TimeRange{};
};
constexpr auto jsonFields(json::Tag<SearchParams>) {
  return json::fields(json::field("query", &SearchParams::Conditions, json::Always),
                      json::field("limit", &SearchParams::Limit, json::Always),
                      json::field("offset", &SearchParams::Offset, json::Always),
                      json::field("timeRange", &SearchParams::TimeRange, json::OmitEmpty));
}

// The "response" member of one page.
struct SearchPage {
  json::Raw Items{};  // the "items" member's JSON text; empty when the page has none
  bool MoreItems = false;
};
constexpr auto jsonFields(json::Tag<SearchPage>) {
  return json::fields(json::field("items", &SearchPage::Items, json::Always),
                      json::field("moreItems", &SearchPage::MoreItems, json::Always));
}

struct SearchResponse {
  std::string RawResponse{};  // the whole answer body
  SearchPage Response{};
  std::int64_t NextOffset = 0;  // Offset + Limit when MoreItems, else 0
};
constexpr auto jsonFields(json::Tag<SearchResponse>) {
  return json::fields(json::field("response", &SearchResponse::Response, json::Always));
}

// One search in progress. Params belongs to the caller: Execute fills in the default page
// size there, and the caller moves Offset on between pages.
struct Search {
  const Orvanter& client;
  std::string Type{};  // the kind of object searched, the last segment of the search path
  SearchParams& Params;
  bool Deleted = false;  // among deleted objects instead of live ones

  // POSTs Params to "/api/v2/search/" + Type (+ "/deleted") and reads one page.
  Result<SearchResponse> Execute() const;
};

Search NewSearch(const Orvanter& client, std::string type, SearchParams& params);

// The error of a page without "items".
Error noItems();

// The records of one page; an "items" of null holds none, a page without "items" is an error.
template <class Record>
Result<std::vector<Record>> itemsOf(const SearchResponse& page) {
  if (page.Response.Items.text.empty()) return std::unexpected(noItems());
  std::optional<std::vector<Record>> items;
  if (auto decoded = json::decode(page.Response.Items.text, items); !decoded) return std::unexpected(decoded.error());
  return std::move(items).value_or(std::vector<Record>{});
}

// The most pages one search reads: a million objects at the default page size.
inline constexpr int kMaxSearchPages = 10000;

// Why a search that the service says goes on is given up after `pages` pages: a page that
// brings nothing new (none, or the same as the one before) or an offset that stops moving
// would repeat for ever. Nothing when the search may go on.
std::optional<base::Error> searchStalls(std::string_view searchType, int pages, const SearchResponse& page,
                                        std::string_view previousItems, std::int64_t offset);

// Runs the search from its offset on, one page after another, handing each page to `take`
// in order, until the service says no more follow. A page without "items", a search that
// stalls (searchStalls) and a failure of `take` end it with that error; no later page is read.
Status forEachPage(const Search& search, const std::function<Status(SearchResponse& page)>& take);

// Every record of the given search type that matches the conditions, all pages in order;
// among the deleted objects instead of the live ones when `deleted` is set. A failure on any
// page is the result, and nothing found before it is returned.
template <class Record>
Result<std::vector<Record>> Find(const Orvanter& client, std::string_view searchType,
                                 const std::vector<SearchCondition>& conditions, bool deleted = false) {
  SearchParams params;
  if (!conditions.empty()) params.Conditions = conditions;
  Search search = NewSearch(client, std::string(searchType), params);
  search.Deleted = deleted;
  std::vector<Record> found;
  auto paged = forEachPage(search, [&](SearchResponse& page) -> Status {
    auto items = itemsOf<Record>(page);
    if (!items) return std::unexpected(items.error());
    found.insert(found.end(), std::make_move_iterator(items->begin()), std::make_move_iterator(items->end()));
    return {};
  });
  if (!paged) return std::unexpected(paged.error());
  return found;
}

}  // namespace orvant
