/*
 * Checks searching at two levels: Execute on a Search reads one page, while Find goes on asking
 * for pages until the service says that no more items follow. Each test scripts the answers in
 * order through RecordingOrvanter, then compares the items or the error and the requests recorded
 * in `sent`. The later tests cover how Find ends when a page fails or when the service keeps
 * announcing more items.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/search.hpp"
#include "exchange_fake.hpp"

namespace item {

struct Item {
  std::string ID;
  std::int64_t Minutes = 0;
};
// json::Tag<Item> has Item as its template argument, so argument-dependent lookup also searches
// the namespace of Item and finds this function there. Keep the two in the same namespace.
constexpr auto jsonFields(json::Tag<Item>) {
  return json::fields(json::field("id", &Item::ID, json::Always),
                      json::field("minutes", &Item::Minutes, json::OmitEmpty));
}

}  // namespace item

namespace {

using exchange_test::RecordingOrvanter;
using item::Item;

// `items` is put in as JSON text, so a caller can pass "null" as well as a list. The offset stays
// 0 even for later pages; the tests below still get rising offsets, since those come from the
// request's own offset and limit.
std::string page(std::string items, bool more) {
  return R"({"status":{"result":"OK"},"response":{"items":)" + items + R"(,"moreItems":)" + (more ? "true" : "false") +
         R"(,"offset":0}})";
}

std::vector<std::string> idsOf(const std::vector<Item>& items) {
  std::vector<std::string> ids;
  for (const auto& found : items) ids.push_back(found.ID);
  return ids;
}

TEST(Search, SendsItsParamsAndFillsInTheDefaultPageSize) {
  RecordingOrvanter service({page("[]", false)});
  orvant::SearchParams params;
  ASSERT_TRUE(orvant::NewSearch(service, "alert", params).Execute());
  // The default goes into the caller's params as well as into the request.
  EXPECT_EQ(params.Limit, 100);
  ASSERT_EQ(service.sent.size(), 1u);
  EXPECT_EQ(service.sent[0].method, "POST");
  EXPECT_EQ(service.sent[0].path, "/api/v2/search/alert");
  EXPECT_EQ(service.sent[0].params, std::nullopt);
  // Without conditions the query is written as null, but an unset time range is left out
  // altogether.
  EXPECT_EQ(service.sent[0].body, R"({"query":null,"limit":100,"offset":0})");
}

TEST(Search, SendsConditionsATimeRangeAndSearchesAmongTheDeleted) {
  RecordingOrvanter service({page("[]", false)});
  orvant::SearchParams params{
      .Conditions = std::vector<orvant::SearchCondition>{{"name", "cpu <1>", "EXACT"}},
      .Limit = 25,
      .Offset = 50,
      .TimeRange = orvant::TimeRange{1000, 2000},
  };
  orvant::Search search = orvant::NewSearch(service, "event", params);
  // Changes only the path, which gets "/deleted" at its end; the body has no member for it.
  search.Deleted = true;
  ASSERT_TRUE(search.Execute());
  EXPECT_EQ(params.Limit, 25);
  ASSERT_EQ(service.sent.size(), 1u);
  EXPECT_EQ(service.sent[0].path, "/api/v2/search/event/deleted");
  EXPECT_EQ(service.sent[0].body,
            R"({"query":[{"key":"name","value":"cpu \u003c1\u003e","matchingMethod":"EXACT"}],"limit":25,"offset":50,)"
            R"("timeRange":{"earliestStartTimeEpochMillis":1000,"latestStartTimeEpochMillis":2000}})");
}

TEST(Search, ReadsOnePage) {
  // "Items" is spelt with a capital here and must still be recognised. The space between the two
  // items shows the difference between the two texts kept: RawResponse has it, Items.text does
  // not.
  const std::string body = R"({"response":{"Items":[{"id":"a"}, {"id":"b"}],"moreItems":true}})";
  RecordingOrvanter service({body, page("[]", false)});
  orvant::SearchParams params{.Limit = 50, .Offset = 200};
  orvant::Search search = orvant::NewSearch(service, "alert", params);

  auto more = search.Execute();
  ASSERT_TRUE(more) << more.error().message;
  EXPECT_EQ(more->RawResponse, body);
  EXPECT_EQ(more->Response.Items.text, R"([{"id":"a"},{"id":"b"}])");
  EXPECT_TRUE(more->Response.MoreItems);
  // The next offset is the offset plus the limit, 200 + 50, and not the offset plus the two items
  // that came.
  EXPECT_EQ(more->NextOffset, 250);

  auto last = search.Execute();
  ASSERT_TRUE(last);
  EXPECT_FALSE(last->Response.MoreItems);
  // With no more items to come, the next offset is 0.
  EXPECT_EQ(last->NextOffset, 0);
}

TEST(Search, RefusesAPageItCannotRead) {
  // The last body lacks its final brace, so an answer that was cut off is refused even though its
  // item list is complete.
  for (std::string body : {"", "not json", R"({"response":{"moreItems":"yes"}})", R"({"response":{"items":[]})"}) {
    SCOPED_TRACE(body);
    RecordingOrvanter service({body});
    orvant::SearchParams params;
    auto found = orvant::NewSearch(service, "alert", params).Execute();
    ASSERT_FALSE(found);
    EXPECT_TRUE(found.error().message.starts_with("json: ")) << found.error().message;
  }
}

TEST(Find, CollectsEveryPageInOrder) {
  RecordingOrvanter service({page(R"([{"id":"a","minutes":1},{"id":"b"}])", true), page(R"([{"id":"c"}])", false)});
  auto found = orvant::Find<Item>(service, "alert", {{"id", "a", "EXACT"}});
  ASSERT_TRUE(found) << found.error().message;
  EXPECT_EQ(idsOf(*found), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(found->at(0).Minutes, 1);

  ASSERT_EQ(service.sent.size(), 2u);
  const std::string query = R"({"query":[{"key":"id","value":"a","matchingMethod":"EXACT"}],"limit":100,)";
  EXPECT_EQ(service.sent[0].body, query + R"("offset":0})");
  // The second request starts at 100, one full limit further on, although the first page brought
  // only two items.
  EXPECT_EQ(service.sent[1].body, query + R"("offset":100})");
}

// A page with null for its items adds nothing and, as the last page, ends the search without an
// error. The item from the first page is kept.
TEST(Find, TakesNullItemsAsNothingFound) {
  RecordingOrvanter service({page(R"([{"id":"a"}])", true), page("null", false)});
  auto found = orvant::Find<Item>(service, "alert", {});
  ASSERT_TRUE(found) << found.error().message;
  EXPECT_EQ(idsOf(*found), std::vector<std::string>{"a"});
  EXPECT_EQ(service.sent[0].body, R"({"query":null,"limit":100,"offset":0})");
}

TEST(Find, ReturnsNothingButTheErrorWhenAnyPageFails) {
  struct Case {
    std::string name;
    orvant::Result<std::string> second;
    std::string error;
  };
  // Every case fails on the second page, after the first has brought an item; the caller gets the
  // error and not that item. A missing "items" member is an error, unlike the null in the test
  // above.
  const Case cases[] = {
      {"the service refuses", base::fail("server returned 500 Internal Server Error\n\n"),
       "server returned 500 Internal Server Error\n\n"},
      {"an item of the wrong kind", page(R"([{"id":"c","minutes":"often"}])", false),
       R"(json: "minutes": expected a number, got string)"},
      {"no items at all", R"({"response":{"moreItems":false}})", R"(json: no "items" in the search answer)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingOrvanter service({page(R"([{"id":"a"}])", true), c.second});
    auto found = orvant::Find<Item>(service, "alert", {});
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error().message, c.error);
    EXPECT_EQ(service.sent.size(), 2u);
  }
}

// A service that always says more items follow would hold the search, and every item it
// kept, for ever.
TEST(Find, EndsWithAnErrorWhenTheServiceSaysMoreButBringsNothingNew) {
  struct Case {
    std::string name;
    std::vector<orvant::Result<std::string>> pages;
    std::string error;
  };
  // Each case scripts exactly the pages Find should ask for, and the size check below shows that
  // it stopped there. Repeated items are noticed by comparing a page with the one before it: a, b,
  // b ends at the third page.
  const Case cases[] = {
      {"an empty page",
       {page(R"([{"id":"a"}])", true), page("[]", true)},
       "search of alert did not end after 2 pages: the service said more items follow a page with none"},
      {"null items",
       {page("null", true)},
       "search of alert did not end after 1 page: the service said more items follow a page with none"},
      {"the same items again",
       {page(R"([{"id":"a"}])", true), page(R"([{"id":"b"}])", true), page(R"([{"id":"b"}])", true)},
       "search of alert did not end after 3 pages: the service answered with the same items as the page before"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingOrvanter service(c.pages);
    auto found = orvant::Find<Item>(service, "alert", {});
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error().message, c.error);
    EXPECT_EQ(service.sent.size(), c.pages.size());
  }
}

TEST(Find, ReadsAtMostTenThousandPages) {
  std::vector<orvant::Result<std::string>> pages;
  // The "<=" scripts 10001 pages, one more than Find may read, so that it is the limit that ends
  // the search and not a lack of answers. Each page has an id of its own; otherwise the check for
  // repeated items would end the search on the second page.
  for (int i = 0; i <= orvant::kMaxSearchPages; ++i)
    pages.push_back(page(R"([{"id":"i)" + std::to_string(i) + R"("}])", true));
  RecordingOrvanter service(pages);
  auto found = orvant::Find<Item>(service, "alert", {});
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error().message, "search of alert did not end after 10000 pages");
  EXPECT_EQ(service.sent.size(), 10000u);
}

}  // namespace
