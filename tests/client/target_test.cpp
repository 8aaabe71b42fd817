/*
 * Checks how targets and their routes are written and read as JSON, and which requests Targets
 * makes to create, read, update, delete and find them. The JSON tests encode and decode directly,
 * while the others script answers through RecordingOrvanter and compare the recorded requests. The
 * identifier ties the operations together: Create takes it from the answer, Get, Update and Delete
 * put it in their path, and Delete then clears it.
 */
#include "client/target.hpp"

#include <gtest/gtest.h>

#include "exchange_fake.hpp"
#include "identifier_checks.hpp"

namespace {

using exchange_test::RecordingOrvanter;
using orvant::AlertRoute;
using orvant::Target;
using orvant::Targets;

// An answer that brings no target. Update gets it below and must leave the target's identifier in
// place, since Delete needs it for its path.
constexpr const char* kEmpty = R"({"response":null})";

// Returns the error as text, so that a failed encoding shows up in the comparison.
std::string encoded(const auto& value) {
  auto text = json::encode(value);
  return text ? *text : "error: " + text.error().message;
}

// Members are written even when they have nothing to say: empty texts as "", and an absent
// identifier, absent headers and empty lists as null.
TEST(TargetJson, ANewTargetWritesEveryMemberWithNullForWhatItLacks) {
  EXPECT_EQ(encoded(Target{}),
            R"({"description":"","id":null,"template":"","title":"","method":"","routes":null,"recipient":"",)"
            R"("emailSubject":"","isHtmlContent":false,"contentType":"","customHttpHeaders":null,"triggers":null})");

  // The identifier and the headers are present here but empty, so they are written as "" and {}
  // where the default target has null. The second route sets only its target, and its other
  // members are left out.
  Target full{.Description = "d",
              .ID = "",
              .Template = "{{x}}",
              .Title = "ops",
              .Method = "WEBHOOK",
              .Routes = {{.Method = "EMAIL", .Target = "a@x", .Filter = "env prod"}, {.Target = "b@x"}},
              .Recipient = "https://hook",
              .EmailSubject = "s",
              .IsHtmlContent = true,
              .ContentType = "application/json",
              .CustomHeaders = std::map<std::string, std::string>{},
              .Triggers = {"ALERT_OPENED", "ALERT_RESOLVED"}};
  EXPECT_EQ(encoded(full),
            R"({"description":"d","id":"","template":"{{x}}","title":"ops","method":"WEBHOOK",)"
            R"("routes":[{"method":"EMAIL","target":"a@x","filter":"env prod"},{"target":"b@x"}],)"
            R"("recipient":"https://hook","emailSubject":"s","isHtmlContent":true,"contentType":"application/json",)"
            R"("customHttpHeaders":{},"triggers":["ALERT_OPENED","ALERT_RESOLVED"]})");
}

// Unlike a target, a route leaves out what is empty, down to "{}" for a route with nothing set.
TEST(TargetJson, RoutesWriteOnlyTheirNonEmptyMembers) {
  const std::pair<AlertRoute, std::string> cases[] = {
      {{.Method = "WEBHOOK", .Target = "t", .Filter = "env prod"},
       R"({"method":"WEBHOOK","target":"t","filter":"env prod"})"},
      {{.Target = "t"}, R"({"target":"t"})"},
      {{.Filter = "env prod"}, R"({"filter":"env prod"})"},
      {{}, "{}"},
  };
  for (const auto& [route, text] : cases) EXPECT_EQ(encoded(route), text);
}

TEST(TargetJson, AnAnswerReadsBackWholeAndNullEmptiesItsListsAndMap) {
  const std::string answer =
      R"({"description":"d","id":"t1","template":"tpl","title":"ops","method":"PAGERDUTY",)"
      R"("routes":[{"method":"EMAIL","target":"a@x","filter":"env prod"}],"recipient":"key","emailSubject":"s",)"
      R"("isHtmlContent":true,"contentType":"text/plain","customHttpHeaders":{"X-A":"1"},"triggers":["ALERT_OPENED"]})";
  Target target;
  ASSERT_TRUE(json::decode(answer, target));
  // Comparing the whole text also fixes the order of the members, and it fails if one is lost on
  // reading or on writing.
  EXPECT_EQ(encoded(target), answer);

  // Decodes into the target filled above, so that null is seen to clear values which were there
  // before.
  ASSERT_TRUE(json::decode(R"({"routes":null,"customHttpHeaders":null,"triggers":null,"id":null})", target));
  EXPECT_TRUE(target.Routes.empty());
  EXPECT_EQ(target.CustomHeaders, std::nullopt);
  EXPECT_TRUE(target.Triggers.empty());
  EXPECT_EQ(target.ID, std::nullopt);
  EXPECT_EQ(target.Title, "ops");  // absent members keep what the target had
}

TEST(TargetJson, MembersOfTheWrongKindAreErrorsThatNameThem) {
  // The second key has no closing quote, so that it also matches a longer path that begins with
  // "routes", as the fault lies inside a list element.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"routes":"x"})", "\"routes\""},
      {R"({"routes":[{"filter":1}]})", "\"routes"},
      {R"({"triggers":[1]})", "\"triggers\""},
      {R"({"customHttpHeaders":[]})", "\"customHttpHeaders\""},
      {R"({"isHtmlContent":"yes"})", "\"isHtmlContent\""},
  };
  for (const auto& [answer, key] : cases) {
    SCOPED_TRACE(answer);
    Target target;
    auto read = json::decode(answer, target);
    ASSERT_FALSE(read);
    EXPECT_NE(read.error().message.find(key), std::string::npos) << read.error().message;
  }
}

TEST(Targets, CheckIdentifiersBeforeSending) {
  // The two messages differ only by the word "is", so each has to stay in its place.
  exchange_test::expectOnlyAbsentIdentifiersRefusedOnChange<Targets>("target id field is not set",
                                                                     "target id field not set", "/api/v2/notificant",
                                                                     [](const Targets& targets, Target& target) {
                                                                       return targets.Delete(target);
                                                                     });
}

TEST(Targets, OperationsUseTheirPathsCarryTheTargetAndDeleteMakesTheIdentifierAbsent) {
  // The answers are used up in the order of the calls: Create, Get, Update, Delete. The identifier
  // holds a slash on purpose; in the paths below it must appear as %2F, or it would split into two
  // segments.
  RecordingOrvanter service(
      {R"({"response":{"id":"t/1","title":"ops"}})", R"({"response":{"id":"t/1","title":"ops"}})", kEmpty, kEmpty});
  Targets targets(service);
  Target target{.Title = "ops"};
  ASSERT_TRUE(targets.Create(target));
  // The target had no identifier before the call; this one comes from the answer.
  EXPECT_EQ(target.ID, "t/1");
  ASSERT_TRUE(targets.Get(target));
  ASSERT_TRUE(targets.Update(target));
  ASSERT_TRUE(targets.Delete(target));
  EXPECT_EQ(target.ID, std::nullopt);

  const std::pair<std::string, std::string> expected[] = {
      {"POST", "/api/v2/notificant"},
      {"GET", "/api/v2/notificant/t%2F1"},
      {"PUT", "/api/v2/notificant/t%2F1"},
      {"DELETE", "/api/v2/notificant/t%2F1"},
  };
  // The loop indexes `expected` by the number of requests, so the counts must agree before it
  // starts.
  ASSERT_EQ(service.sent.size(), std::size(expected));
  for (std::size_t i = 0; i < service.sent.size(); ++i) {
    EXPECT_EQ(service.sent[i].method, expected[i].first) << i;
    EXPECT_EQ(service.sent[i].path, expected[i].second) << i;
    EXPECT_EQ(service.sent[i].params, std::nullopt) << i;
  }
  EXPECT_EQ(service.sent[0].body, encoded(Target{.Title = "ops"}));
  // The identifier is still in the DELETE body although the target has lost it by now, so it is
  // cleared only after the request has been made up.
  EXPECT_EQ(service.sent[3].body, encoded(Target{.ID = "t/1", .Title = "ops"}));
}

TEST(Targets, FindSearchesNotificantsAcrossPages) {
  // The first page says that more items follow, which makes Find send a second request. That one
  // repeats the conditions and moves the offset from 0 to 100, a full limit, although only one
  // item came.
  RecordingOrvanter service({R"({"response":{"items":[{"id":"t1","routes":[{"target":"a"}]}],"moreItems":true}})",
                             R"({"response":{"items":[{"id":"t2"}],"moreItems":false}})"});
  auto found = Targets(service).Find({{"id", "t1", "EXACT"}});
  ASSERT_TRUE(found) << found.error().message;
  ASSERT_EQ(found->size(), 2u);
  // The routes inside a found item are decoded too; at(0) throws if they are missing, where [0]
  // would read past the end.
  EXPECT_EQ((*found)[0].Routes.at(0).Target, "a");
  EXPECT_EQ((*found)[1].ID, "t2");
  ASSERT_EQ(service.sent.size(), 2u);
  EXPECT_EQ(service.sent[0].path, "/api/v2/search/notificant");
  EXPECT_EQ(service.sent[0].body,
            R"({"query":[{"key":"id","value":"t1","matchingMethod":"EXACT"}],"limit":100,"offset":0})");
  EXPECT_EQ(service.sent[1].body,
            R"({"query":[{"key":"id","value":"t1","matchingMethod":"EXACT"}],"limit":100,"offset":100})");
}

}  // namespace
