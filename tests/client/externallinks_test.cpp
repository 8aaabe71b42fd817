/*
 * Checks how external links are written and read, and how the link service treats incomplete and
 * deleted records. The JSON tests compare exact text, including the spelling of the filter keys.
 * The service tests start from dashboardLink, which fills just the fields that Create requires,
 * and read what a RecordingOrvanter was asked to send.
 */
#include "client/externallinks.hpp"

#include <gtest/gtest.h>

#include "exchange_fake.hpp"

namespace {

using exchange_test::RecordingOrvanter;
using orvant::ExternalLink;
using orvant::ExternalLinks;

constexpr const char* kEmpty = R"({"response":null})";
constexpr const char* kRefusal = "externa link name, description, and template must be specified";

ExternalLink dashboardLink() {
  return ExternalLink{.Name = "n", .Description = "d", .Template = "https://t/{{source}}"};
}

TEST(ExternalLinkJson, WritesEveryAlwaysFieldAndTheFiltersOnlyWhenSet) {
  const std::pair<ExternalLink, const char*> cases[] = {
      {ExternalLink{}, R"({"id":null,"name":"","description":"","creatorId":"","updaterId":"","updatedEpochMillis":0,)"
                       R"("createdEpochMillis":0,"template":""})"},
      {ExternalLink{.ID = "", .Name = "n", .Template = "t"},
       R"({"id":"","name":"n","description":"","creatorId":"","updaterId":"","updatedEpochMillis":0,)"
       R"("createdEpochMillis":0,"template":"t"})"},
      {ExternalLink{.ID = "l1", .SourceFilterRegex = "web-.*"},
       R"({"id":"l1","name":"","description":"","creatorId":"","updaterId":"","updatedEpochMillis":0,)"
       R"("createdEpochMillis":0,"template":"","SourceFilterRegex":"web-.*"})"},
      {ExternalLink{.MetricFilterRegex = "cpu\\..*", .PointTagFilterRegexes = {{"z", "1"}, {"env", "pr<od"}}},
       R"({"id":null,"name":"","description":"","creatorId":"","updaterId":"","updatedEpochMillis":0,)"
       R"("createdEpochMillis":0,"template":"","metricFilterRegex":"cpu\\..*",)"
       R"("PointTagFilterRegexes":{"env":"pr\u003cod","z":"1"}})"},
  };
  for (const auto& [link, text] : cases) EXPECT_EQ(json::encode(link).value(), text);
}

TEST(ExternalLinkJson, ReadsTheFilterKeysWhateverTheirCaseAndNullEmptiesTheTagFilters) {
  // The answer has no id or description, so the "kept" values must survive. The tag filters are
  // replaced as a whole and not merged: "old" is gone once "env" has been read.
  ExternalLink link{.ID = "kept", .Description = "kept", .PointTagFilterRegexes = {{"old", "x"}}};
  ASSERT_TRUE(json::decode(R"({"name":"n","sourceFilterRegex":"s","pointTagFilterRegexes":{"env":"p"},)"
                           R"("creatorId":"c","createdEpochMillis":7,"unknown":1})",
                           link));
  EXPECT_EQ(link.ID, "kept");
  EXPECT_EQ(link.Description, "kept");
  EXPECT_EQ(link.Name, "n");
  EXPECT_EQ(link.SourceFilterRegex, "s");
  EXPECT_EQ(link.PointTagFilterRegexes, (std::map<std::string, std::string>{{"env", "p"}}));
  EXPECT_EQ(link.CreatorId, "c");
  EXPECT_EQ(link.CreatedEpochMillis, 7);

  // An explicit null does what a missing member does not: it makes the identifier absent and
  // empties the map.
  ASSERT_TRUE(json::decode(R"({"id":null,"PointTagFilterRegexes":null})", link));
  EXPECT_EQ(link.ID, std::nullopt);
  EXPECT_TRUE(link.PointTagFilterRegexes.empty());
}

// Identifiers and paths: object_service_test.cpp.
TEST(ExternalLinks, RefuseIncompleteCreatesWithoutSending) {
  RecordingOrvanter service({});
  ExternalLinks links(service);
  // Pointers to members let one loop blank each required field in turn. The link is built anew
  // each time, so every refusal has a single cause.
  for (auto missing : {&ExternalLink::Name, &ExternalLink::Description, &ExternalLink::Template}) {
    ExternalLink link = dashboardLink();
    link.*missing = "";
    EXPECT_EQ(links.Create(link).error().message, kRefusal);
  }
  EXPECT_TRUE(service.sent.empty());
}

TEST(ExternalLinks, AnswersFillTheRecordAndADeletedOneCannotBeFetched) {
  // The answers serve Create, Delete and Find. The Get between the last two is refused before a
  // request is built and uses none of them, which the count of three requests at the end confirms.
  RecordingOrvanter service({R"({"response":{"id":"l/1","creatorId":"me"}})", kEmpty,
                             R"({"response":{"items":[{"id":"l/1"}],"moreItems":false}})"});
  ExternalLinks links(service);
  ExternalLink link = dashboardLink();
  ASSERT_TRUE(links.Create(link));
  EXPECT_EQ(link.ID, "l/1");
  EXPECT_EQ(link.CreatorId, "me");
  ASSERT_TRUE(links.Delete(link));
  EXPECT_EQ(link.ID, "");
  // The identifier is gone, so the record cannot be fetched again.
  EXPECT_EQ(links.Get(link).error().message, "id must be specified");
  auto found = links.Find({{"name", "n", "EXACT"}});
  ASSERT_TRUE(found) << found.error().message;
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ((*found)[0].ID, "l/1");

  ASSERT_EQ(service.sent.size(), 3u);
  // The answers have changed `link` since it was sent, so the body is compared with a fresh
  // dashboardLink.
  EXPECT_EQ(service.sent[0].body, json::encode(dashboardLink()).value());
  EXPECT_EQ(service.sent[2].method + " " + service.sent[2].path, "POST /api/v2/search/extlink");
}

}  // namespace
