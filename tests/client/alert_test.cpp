#include "client/alert.hpp"

#include <gtest/gtest.h>

#include "exchange_fake.hpp"
#include "identifier_checks.hpp"

namespace {

using exchange_test::RecordingOrvanter;
using orvant::Alert;
using orvant::Alerts;
using Texts = std::vector<std::string>;
using TextMap = std::map<std::string, std::string>;

constexpr const char* kEmpty = R"({"response":null})";

// A failed encode comes back as text beginning with "error: ", so a comparison with the expected
// JSON fails and shows the message.
std::string encoded(const Alert& alert) {
  auto text = json::encode(alert);
  return text ? *text : "error: " + text.error().message;
}

TEST(AlertJson, WritesTheTagsWrapperFirstAndNowhereElse) {
  Alert tagged{.Tags = Texts{"a", "b"},
               .Name = "cpu",
               .AlertType = "CLASSIC",
               .Condition = "c",
               .Minutes = 5,
               .Severity = "warn"};
  EXPECT_EQ(encoded(tagged),
            R"({"tags":{"customerTags":["a","b"]},"name":"cpu","alertType":"CLASSIC","additionalInformation":"",)"
            R"("targets":null,"condition":"c","conditions":null,"minutes":5,"notificationResendFrequencyMinutes":0,)"
            R"("severity":"warn","severityList":null,"status":null,"acl":{}})");

  // Without tags the wrapper is still written, holding null. The alert type and severity vanish
  // when unset, whereas the empty texts, the zero numbers and the null lists stay in the output.
  Alert untagged{.Name = "cpu"};
  EXPECT_EQ(encoded(untagged),
            R"({"tags":{"customerTags":null},"name":"cpu","additionalInformation":"","targets":null,"condition":"",)"
            R"("conditions":null,"minutes":0,"notificationResendFrequencyMinutes":0,"severityList":null,)"
            R"("status":null,"acl":{}})");
}

TEST(AlertJson, WritesAnIdentifierOnlyWhenPresentEvenIfEmpty) {
  Alert alert{.Name = "n"};
  EXPECT_EQ(encoded(alert).find(R"("id")"), std::string::npos);
  // Presence decides, not content: an empty identifier is still written, and its place is right
  // after the name.
  alert.ID = "";
  EXPECT_NE(encoded(alert).find(R"("name":"n","id":"","additionalInformation")"), std::string::npos) << encoded(alert);
}

TEST(AlertJson, WritesEachKindWithoutTheOtherKindsFields) {
  Alert classic{
      .Name = "n", .AlertType = "CLASSIC", .Target = "t@x", .Condition = "ts(a)", .Minutes = 5, .Severity = "severe"};
  // The pieces containing ts(a) need the delimiter x, because the )" inside them would end a plain
  // raw string early.
  EXPECT_EQ(
      encoded(classic),
      R"({"tags":{"customerTags":null},"name":"n","alertType":"CLASSIC","additionalInformation":"",)"
      R"x("target":"t@x","targets":null,"condition":"ts(a)","conditions":null,"minutes":5,)x"
      R"("notificationResendFrequencyMinutes":0,"severity":"severe","severityList":null,"status":null,"acl":{}})");

  // The conditions go in as warn, severe but come out as severe, warn, since std::map orders its
  // keys. The single condition is still written, as an empty text, while target and severity are
  // left out.
  Alert threshold{.Name = "n",
                  .AlertType = "THRESHOLD",
                  .Conditions = TextMap{{"warn", "ts(b)"}, {"severe", "ts(a)"}},
                  .Minutes = 5};
  EXPECT_EQ(encoded(threshold),
            R"({"tags":{"customerTags":null},"name":"n","alertType":"THRESHOLD","additionalInformation":"",)"
            R"x("targets":null,"condition":"","conditions":{"severe":"ts(a)","warn":"ts(b)"},"minutes":5,)x"
            R"("notificationResendFrequencyMinutes":0,"severityList":null,"status":null,"acl":{}})");
}

TEST(AlertJson, AnswerWithEveryFieldTravelsBackUnchanged) {
  // The keys must stand in the order the encoder writes them, because the round trip is compared
  // as text and not as parsed JSON.
  const std::string answer =
      R"({"tags":{"customerTags":["a","b"]},"name":"n","id":"a1","alertType":"CLASSIC","additionalInformation":"i",)"
      R"("target":"t","targets":{"warn":"w"},"condition":"c","conditions":{"severe":"s"},"displayExpression":"d",)"
      R"("minutes":5,"resolveAfterMinutes":6,"notificationResendFrequencyMinutes":7,"severity":"warn",)"
      R"("severityList":["warn"],"status":["FIRING"],"acl":{"canView":["u"],"canModify":["g"]},)"
      R"("failingHostLabelPairs":[{"host":"h1","firing":1}],"inMaintenanceHostLabelPairs":[{"host":"h2","firing":0}],)"
      R"("processRateMinutes":2,"evaluateRealtimeData":true,"includeObsoleteMetrics":true})";
  Alert alert;
  ASSERT_TRUE(json::decode(answer, alert));
  EXPECT_EQ(encoded(alert), answer);
}

TEST(AlertJson, AnAnswerWithoutWrappedTagsLeavesNoTags) {
  struct Case {
    std::string answer;
    std::optional<Texts> tags;
  };
  // Tags can be missing at three depths: no tags key, a wrapper without customerTags, or
  // customerTags set to null. All three must give nullopt rather than an empty list.
  const Case cases[] = {
      {R"({"name":"n"})", std::nullopt},
      {R"({"name":"n","tags":{}})", std::nullopt},
      {R"({"name":"n","tags":{"customerTags":null}})", std::nullopt},
      {R"({"name":"n","tags":{"customerTags":["x"]}})", Texts{"x"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    // The alert is filled beforehand to tell resetting from keeping. The old tags must go even
    // when the answer has no tags key, yet Minutes stays 3 because no answer mentions it.
    Alert alert{.Tags = Texts{"old"}, .Name = "before", .Minutes = 3};
    ASSERT_TRUE(json::decode(c.answer, alert));
    EXPECT_EQ(alert.Tags, c.tags);
    EXPECT_EQ(alert.Name, "n");
    EXPECT_EQ(alert.Minutes, 3);
  }
}

TEST(Alerts, CheckIdentifiersBeforeSending) {
  exchange_test::expectOnlyAbsentIdentifiersRefusedOnChange<Alerts>("alert id field is not set",
                                                                    "alert id field not set", "/api/v2/alert",
                                                                    [](const Alerts& alerts, Alert& alert) {
                                                                      return alerts.Delete(alert, true);
                                                                    });
  RecordingOrvanter service({""});
  EXPECT_EQ(Alerts(service).SetACL("", {"u"}, {}).error().message, "id must not be empty");
  // An empty record shows that the refusal came before anything was sent, not from the service's
  // answer.
  EXPECT_TRUE(service.sent.empty());
}

// Paths and the trash flag: object_service_test.cpp.
TEST(Alerts, AnAnswerWithoutTagsLeavesNoneAndTheAccessListsArePutTogether) {
  // Answers are listed in call order: Create, Get, SetACL. The first carries the tag t and the
  // second none, so a Get that merely kept earlier tags would be noticed.
  RecordingOrvanter service(
      {R"({"response":{"id":"a/1","tags":{"customerTags":["t"]}}})", R"({"response":{"id":"a/1"}})", ""});
  Alerts alerts(service);
  Alert alert{.Name = "n"};
  ASSERT_TRUE(alerts.Create(alert));
  ASSERT_TRUE(alerts.Get(alert));
  EXPECT_EQ(alert.Tags, std::nullopt);  // the answer to the GET carried none
  ASSERT_TRUE(alerts.SetACL("a/1", {"u1"}, {"g1"}));

  ASSERT_EQ(service.sent.size(), 3u);
  // The identifier a/1 travels in the body, so its slash needs no escaping and the path stays the
  // same for any alert.
  EXPECT_EQ(service.sent[2].method + " " + service.sent[2].path, "PUT /api/v2/alert/acl/set");
  EXPECT_EQ(service.sent[2].body, R"([{"entityId":"a/1","viewAcl":["u1"],"modifyAcl":["g1"]}])");
}

TEST(Alerts, FindReadsWrappedTagsOfEveryItem) {
  // The second item has no tags, which shows that those of the first do not carry over to it. With
  // moreItems false, one request has to be enough.
  RecordingOrvanter service({R"({"response":{"items":[{"id":"a1","tags":{"customerTags":["x"]}},{"id":"a2"}],)"
                             R"("moreItems":false}})"});
  auto found = Alerts(service).Find({{"name", "cpu", "EXACT"}});
  ASSERT_TRUE(found) << found.error().message;
  ASSERT_EQ(found->size(), 2u);
  EXPECT_EQ((*found)[0].Tags, Texts{"x"});
  EXPECT_EQ((*found)[1].ID, "a2");
  EXPECT_EQ((*found)[1].Tags, std::nullopt);
  ASSERT_EQ(service.sent.size(), 1u);
  EXPECT_EQ(service.sent[0].path, "/api/v2/search/alert");
}

}  // namespace
