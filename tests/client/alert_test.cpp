/*
 * Pins down the JSON form of an Alert and the requests that the Alerts operations send. The
 * encoding tests compare whole strings, so field order and the choice between leaving a field out,
 * writing null and writing an empty value are all checked. The operation tests give a
 * RecordingOrvanter its answers in the order of the calls, run Alerts against it and then read the
 * recorded requests from `sent`. State passes between calls through the one Alert object: the id
 * that Create reads from its answer forms the paths of the calls after it.
 */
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

// Stands in for the answers to Update and Delete. Update leaves the alert's id alone on such an
// answer, since the Delete after it still addresses "a/1".
constexpr const char* kEmpty = R"({"response":null})";

// A failed encoding comes back as text starting with "error: ", so the comparison in the test
// fails and shows the reason instead of reading a result that is not there.
std::string encoded(const Alert& alert) {
  auto text = json::encode(alert);
  return text ? *text : "error: " + text.error().message;
}

// An unset field takes one of three forms here: left out ("id", "alertType", "severity"), written
// as null ("targets", "conditions", "severityList", "status") or written as its empty value
// ("additionalInformation", "minutes").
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

  // Without tags the wrapper is still written, holding null, and still comes before the name.
  Alert untagged{.Name = "cpu"};
  EXPECT_EQ(encoded(untagged),
            R"({"tags":{"customerTags":null},"name":"cpu","additionalInformation":"","targets":null,"condition":"",)"
            R"("conditions":null,"minutes":0,"notificationResendFrequencyMinutes":0,"severityList":null,)"
            R"("status":null,"acl":{}})");
}

TEST(AlertJson, WritesAnIdentifierOnlyWhenPresentEvenIfEmpty) {
  Alert alert{.Name = "n"};
  EXPECT_EQ(encoded(alert).find(R"("id")"), std::string::npos);
  // An empty string counts as present. The id goes between the name and "alertType", which is
  // unset here, so "additionalInformation" follows it directly.
  alert.ID = "";
  EXPECT_NE(encoded(alert).find(R"("name":"n","id":"","additionalInformation")"), std::string::npos) << encoded(alert);
}

TEST(AlertJson, WritesEachKindWithoutTheOtherKindsFields) {
  Alert classic{
      .Name = "n", .AlertType = "CLASSIC", .Target = "t@x", .Condition = "ts(a)", .Minutes = 5, .Severity = "severe"};
  EXPECT_EQ(
      encoded(classic),
      R"({"tags":{"customerTags":null},"name":"n","alertType":"CLASSIC","additionalInformation":"",)"
      R"x("target":"t@x","targets":null,"condition":"ts(a)","conditions":null,"minutes":5,)x"
      R"("notificationResendFrequencyMinutes":0,"severity":"severe","severityList":null,"status":null,"acl":{}})");

  // The conditions are given with "warn" first but written with "severe" first, because a std::map
  // iterates in key order. "condition" stays as an empty string, while the unset "target" and
  // "severity" vanish.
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
  // The fields stand in the order the encoder writes them, which is what lets the round trip be
  // checked by comparing text. The numbers 5, 6, 7 and 2 differ, so two of these fields swapped in
  // decoding or encoding would show.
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
  const Case cases[] = {
      {R"({"name":"n"})", std::nullopt},
      {R"({"name":"n","tags":{}})", std::nullopt},
      {R"({"name":"n","tags":{"customerTags":null}})", std::nullopt},
      {R"({"name":"n","tags":{"customerTags":["x"]}})", Texts{"x"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    // The alert starts out filled to tell two rules apart. Old tags must go even when the answer
    // has no "tags" key, whereas Minutes, also missing from the answers, keeps its 3.
    Alert alert{.Tags = Texts{"old"}, .Name = "before", .Minutes = 3};
    ASSERT_TRUE(json::decode(c.answer, alert));
    EXPECT_EQ(alert.Tags, c.tags);
    EXPECT_EQ(alert.Name, "n");
    EXPECT_EQ(alert.Minutes, 3);
  }
}

TEST(Alerts, CheckIdentifiersBeforeSending) {
  exchange_test::expectOnlyAbsentIdentifiersRefusedOnChange<Alerts>(
      "alert id field is not set", "alert id field not set", "/api/v2/alert",
      [](const Alerts& alerts, Alert& alert) { return alerts.Delete(alert, true); });
  // SetACL takes the identifier as a plain string, so it has an emptiness check and a message of
  // its own. The empty `sent` shows that the refusal came before a request went out.
  RecordingOrvanter service({""});
  EXPECT_EQ(Alerts(service).SetACL("", {"u"}, {}).error().message, "id must not be empty");
  EXPECT_TRUE(service.sent.empty());
}

// The slash in "a/1" is deliberate: it must arrive as %2F in a path, or it would split the
// identifier into two segments, but unescaped in the JSON body of SetACL.
TEST(Alerts, OperationsUseTheirPathsAndDeleteMakesTheIdentifierAbsent) {
  RecordingOrvanter service({R"({"response":{"id":"a/1","tags":{"customerTags":["t"]}}})",
                             R"({"response":{"id":"a/1"}})", kEmpty, kEmpty, kEmpty, ""});
  Alerts alerts(service);
  Alert alert{.Name = "n"};
  ASSERT_TRUE(alerts.Create(alert));
  EXPECT_EQ(alert.ID, "a/1");
  ASSERT_TRUE(alerts.Get(alert));
  EXPECT_EQ(alert.Tags, std::nullopt);  // the answer to the GET carried none
  ASSERT_TRUE(alerts.Update(alert));
  ASSERT_TRUE(alerts.Delete(alert, true));
  EXPECT_EQ(alert.ID, std::nullopt);
  // The Delete before this cleared the id, so it is set again for the second call, which passes
  // false for skipTrash.
  alert.ID = "a/1";
  ASSERT_TRUE(alerts.Delete(alert, false));
  EXPECT_EQ(alert.ID, std::nullopt);
  ASSERT_TRUE(alerts.SetACL("a/1", {"u1"}, {"g1"}));

  const std::pair<std::string, std::string> expected[] = {
      {"POST", "/api/v2/alert"},
      {"GET", "/api/v2/alert/a%2F1"},
      {"PUT", "/api/v2/alert/a%2F1"},
      {"DELETE", "/api/v2/alert/a%2F1"},
      {"DELETE", "/api/v2/alert/a%2F1"},
      {"PUT", "/api/v2/alert/acl/set"},
  };
  // Stops the test on a wrong count, because the loop indexes `expected` by the number of requests
  // sent.
  ASSERT_EQ(service.sent.size(), std::size(expected));
  for (std::size_t i = 0; i < service.sent.size(); ++i) {
    EXPECT_EQ(service.sent[i].method, expected[i].first) << i;
    EXPECT_EQ(service.sent[i].path, expected[i].second) << i;
  }
  EXPECT_EQ(service.sent[0].params, std::nullopt);
  // The flag is sent for both values: false goes out as "skipTrash=false" and is not left out.
  EXPECT_EQ(service.sent[3].params, (orvant::QueryParams{{"skipTrash", "true"}}));
  EXPECT_EQ(service.sent[4].params, (orvant::QueryParams{{"skipTrash", "false"}}));
  EXPECT_EQ(service.sent[5].body, R"([{"entityId":"a/1","viewAcl":["u1"],"modifyAcl":["g1"]}])");
}

TEST(Alerts, FindReadsWrappedTagsOfEveryItem) {
  // The second item has no tags, so it also shows that the tags of the first do not carry over.
  // "moreItems" is false, and one request is then all that Find may send.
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
