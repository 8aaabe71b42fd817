// orvant-query export against a service that misbehaves: a search that would not end, a page
// without items, an object named more than once, answers that never finish. Each export
// ends, with an error that says why, or with every object once.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "host/child_process.hpp"
#include "sandbox/temp_folder.hpp"
#include "support/fake_service.hpp"

namespace query_test {
namespace {

using nlohmann::json;
using test_support::Answer;
using test_support::FakeService;

// The tests queue their scripted pages under this path and exportMetrics counts searches by
// comparing request paths with it, so both sides must keep using the one constant.
constexpr char kSearch[] = "/api/v2/search/derivedmetric";

// The items go in as raw JSON text, not as a quoted string, so the caller writes the brackets.
// Text that is no list is possible too: page("null", true) gives
// {"response":{"items":null,"moreItems":true}}.
std::string page(const std::string& items, bool more) {
  return R"({"response":{"items":)" + items + R"(,"moreItems":)" + (more ? "true" : "false") + "}}";
}

// The same text serves as an item of a search page and, wrapped in "response", as the answer to a
// read, so both describe one object alike. For "m1" the name is "m.m1" and the query is "ts(m1)".
std::string metric(const std::string& id) {
  return json{{"id", id}, {"name", "m." + id}, {"query", "ts(" + id + ")"}, {"minutes", 1}}.dump();
}

// Pairs what the process did with what the service saw of it. The two counts come from the
// service's request log, not from anything orvant-query prints.
struct Exported {
  host::Finished run;
  std::size_t searches = 0;
  std::size_t reads = 0;  // of derived metrics, by the plug-in's imports
};

// Runs the export to its end and only then reads the request log, so the counts are final. The
// type is fixed to derived metrics and the flags are appended after it. The counts cover all
// requests the service has logged, so each test block uses a FakeService of its own.
Exported exportMetrics(const FakeService& service, const std::filesystem::path& out,
                       std::vector<std::string> flags = {}) {
  std::vector<std::string> arguments{"export", "-out", out.string(), "-type", "orvant_derived_metric"};
  arguments.insert(arguments.end(), flags.begin(), flags.end());
  std::vector<std::string> environment{"ORVANT_ADDRESS=" + service.address(), "ORVANT_TOKEN=fake-token",
                                       "SSL_CERT_FILE=" + service.certificateFile()};
  // The limit is far above the stalls of 6 and 8 seconds used below, so reaching it means that
  // export hung, and the check of killed reports that.
  auto finished = host::runToExit(ORVANT_QUERY_BINARY, arguments, environment, std::chrono::seconds(120));
  EXPECT_TRUE(finished) << finished.error().message;
  // An empty result stops the condition before killed is read, so a run that gave no result is
  // reported once, by the line above.
  EXPECT_FALSE(finished && finished->killed) << "orvant-query did not end in time";
  // Without a result a default Finished stands in, so callers can go on to their own expectations.
  Exported exported{.run = finished ? std::move(*finished) : host::Finished{}};
  for (const auto& request : service.requests()) {
    if (request.path == kSearch) ++exported.searches;
    // A prefix is compared because the identifier follows it. The search path begins with
    // "/api/v2/search/", so no request is counted in both fields.
    if (request.path.starts_with("/api/v2/derivedmetric/")) ++exported.reads;
  }
  return exported;
}

// Each would have held export, and every object it kept, until it was killed.
TEST(ExportBounds, ASearchThatWouldNotEndOrHoldsNoItemsEndsWithAnError) {
  // The pages are queued in this order, and their number is also the number of searches the test
  // expects.
  struct Case {
    const char* what;
    std::vector<std::string> pages;
    std::string error;
  };
  // It says that more items follow, so export has to ask for a second page, and that second answer
  // is what makes the first two cases fail.
  const std::string first = page("[" + metric("m1") + "]", true);
  const Case cases[] = {
      {"the same page again",
       {first, first},
       "listing the derived metrics: search of derivedmetric did not end after 2 pages: the service answered with "
       "the same items as the page before"},
      {"null items that go on",
       {first, page("null", true)},
       "listing the derived metrics: search of derivedmetric did not end after 2 pages: the service said more items "
       "follow a page with none"},
      {"an answer without items",
       {R"({"response":{"moreItems":false}})"},
       R"(listing the derived metrics: json: no "items" in the search answer)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeService service;
    for (const auto& body : c.pages) service.enqueue("POST", kSearch, {.body = body});
    sandbox_test::TempFolder folder;
    auto exported = exportMetrics(service, folder / "out");
    EXPECT_EQ(exported.run.status, 1) << exported.run.standardError;
    EXPECT_EQ(exported.run.standardError, "orvant-query: export: " + c.error + "\n");
    // Equality shows that export stopped at the answer that gave the problem away: after two
    // searches in the first two cases and after one in the third.
    EXPECT_EQ(exported.searches, c.pages.size());
    EXPECT_FALSE(std::filesystem::exists(folder / "out" / "main.json"));
  }
}

// Two import blocks for one identifier would be refused by the next plan.
TEST(ExportBounds, AnObjectListedMoreThanOnceIsExportedOnce) {
  FakeService service;
  // The identifier m1 comes twice on this page and once more on the next, so repeats are covered
  // both within a page and across pages. The second page differs from the first and ends the
  // search, so it is no case of the same page again.
  service.enqueue("POST", kSearch,
                  {.body = page("[" + metric("m1") + "," + metric("m2") + "," + metric("m1") + "]", true)});
  service.enqueue("POST", kSearch, {.body = page("[" + metric("m1") + "]", false)});
  for (const char* id : {"m1", "m2"}) {
    service.enqueue("GET", std::string("/api/v2/derivedmetric/") + id, {.body = R"({"response":)" + metric(id) + "}"});
  }
  sandbox_test::TempFolder folder;
  auto exported = exportMetrics(service, folder / "out");
  ASSERT_EQ(exported.run.status, 0) << exported.run.standardError;
  EXPECT_EQ(exported.run.standardOutput, "exported 2 objects of 1 type\n");
  // Four listed items lead to two reads, so a repeated identifier costs no further import.
  EXPECT_EQ(exported.reads, 2u);
  std::ifstream in(folder / "out" / "main.json");
  // With exceptions turned off, a missing or broken file gives a discarded value, which is no
  // object, and the assertion below fails instead of the parse throwing.
  json configuration = json::parse(in, nullptr, false);
  ASSERT_TRUE(configuration.is_object());
  EXPECT_EQ(configuration["resource"]["orvant_derived_metric"].size(), 2u) << configuration.dump(2);
  std::vector<std::string> ids;
  for (const auto& block : configuration["import"]) ids.push_back(block["id"]);
  // The order of the import blocks does not matter here, so the identifiers are sorted before they
  // are compared.
  std::ranges::sort(ids);
  EXPECT_EQ(ids, (std::vector<std::string>{"m1", "m2"}));
}

// A service that keeps a call open (a trickle of bytes, each within the silence bound, is the
// same) holds it no longer than -call-timeout, whether export or the plug-in waits.
TEST(ExportBounds, ACallThatDoesNotEndInTimeFailsTheExport) {
  {
    FakeService service;
    // The body stalls for 6 seconds against a limit of 1, so the search itself runs out of time,
    // and the message names the POST.
    service.enqueue("POST", kSearch,
                    {.body = page("[" + metric("m1") + "]", false), .stallMidBody = std::chrono::seconds(6)});
    sandbox_test::TempFolder folder;
    auto exported = exportMetrics(service, folder / "out", {"-call-timeout", "1s"});
    EXPECT_EQ(exported.run.status, 1);
    EXPECT_EQ(exported.run.standardError, "orvant-query: export: listing the derived metrics: POST \"https://" +
                                              service.address() + kSearch +
                                              "\": no whole answer from the service within 1 s\n");
  }
  {
    FakeService service;
    // The search is answered without a stall, so the time runs out later, in the read the plug-in
    // makes for the import. That read stalls for 8 seconds against a limit of 3.
    service.enqueue("POST", kSearch, {.body = page("[" + metric("m1") + "]", false)});
    service.enqueue("GET", "/api/v2/derivedmetric/m1",
                    {.body = R"({"response":)" + metric("m1") + "}", .stallMidBody = std::chrono::seconds(8)});
    sandbox_test::TempFolder folder;
    auto exported = exportMetrics(service, folder / "out", {"-call-timeout", "3s"});
    EXPECT_EQ(exported.run.status, 1);
    EXPECT_EQ(exported.run.standardError,
              "orvant-query: export: the plug-in did not answer ImportResourceState of orvant_derived_metric m1 within "
              "3s; it was stopped\n");
    EXPECT_FALSE(std::filesystem::exists(folder / "out" / "main.json"));
  }
}

}  // namespace
}  // namespace query_test
