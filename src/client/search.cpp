/*
 * Reads search results page by page. Execute fetches the page at Params.Offset and works out where
 * the next one starts; forEachPage repeats it, hands each page on and moves the offset. Both write
 * into the caller's SearchParams, so a finished search leaves Offset at its last page, and running
 * it again starts there.
 */
#include "client/search.hpp"

#include <utility>

#include "client/common.hpp"

namespace orvant {

namespace {

constexpr std::int64_t defaultPageSize = 100;

std::string searchPath(const std::string& type, bool deleted) {
  std::string path = "/api/v2/search/" + type;
  if (deleted) path += "/deleted";
  return path;
}

}  // namespace

Result<SearchResponse> Search::Execute() const {
  // Params is a reference, so this const method can change it. NextOffset below needs the real
  // size: Offset 200 with Limit 0 gives 300, where an unfilled Limit would give 200 again.
  if (Params.Limit == 0) Params.Limit = defaultPageSize;
  auto body = json::encode(Params);
  if (!body) return std::unexpected(body.error());
  auto answer = send(client, "POST", searchPath(Type, Deleted), std::nullopt, std::move(*body));
  if (!answer) return std::unexpected(answer.error());

  SearchResponse page;
  if (auto decoded = json::decode(*answer, page); !decoded) return std::unexpected(decoded.error());
  page.RawResponse = std::move(*answer);
  page.NextOffset = page.Response.MoreItems ? Params.Offset + Params.Limit : 0;
  return page;
}

std::optional<base::Error> searchStalls(std::string_view searchType, int pages, const SearchResponse& page,
                                        std::string_view previousItems, std::int64_t offset) {
  auto stalled = [&](std::string_view why) {
    return base::Error{base::format("search of %s did not end after %d %s%s", std::string(searchType), pages,
                                    pages == 1 ? "page" : "pages", std::string(why))};
  };
  if (pages >= kMaxSearchPages) return stalled("");
  const std::string& items = page.Response.Items.text;
  if (items == "null" || items == "[]") return stalled(": the service said more items follow a page with none");
  if (items == previousItems) return stalled(": the service answered with the same items as the page before");
  // Reached when Limit is negative, for instance: Offset 200 and Limit -50 give 150.
  if (page.NextOffset <= offset) return stalled(": the offset stopped moving");
  return std::nullopt;
}

Error noItems() { return Error{"json: no \"items\" in the search answer"}; }

Status forEachPage(const Search& search, const std::function<Status(SearchResponse& page)>& take) {
  std::string previousItems;
  for (int pages = 1;; ++pages) {
    auto page = search.Execute();
    if (!page) return std::unexpected(page.error());
    if (page->Response.Items.text.empty()) return std::unexpected(noItems());
    bool more = page->Response.MoreItems;
    if (more) {
      // Runs before take, so a stalled page is not handed on. A last page skips the check and may
      // be empty.
      if (auto stalled = searchStalls(search.Type, pages, *page, previousItems, search.Params.Offset)) {
        return std::unexpected(std::move(*stalled));
      }
      previousItems = page->Response.Items.text;
    }
    // Copied before take, which gets the page as mutable and may move from it.
    std::int64_t next = page->NextOffset;
    if (auto taken = take(*page); !taken) return taken;
    if (!more) return {};
    search.Params.Offset = next;
  }
}

Search NewSearch(const Orvanter& client, std::string type, SearchParams& params) {
  return Search{client, std::move(type), params};
}

}  // namespace orvant
