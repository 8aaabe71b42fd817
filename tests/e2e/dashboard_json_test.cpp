/*
 * Drives a dashboard resource whose whole content is one JSON text through a provider session with
 * a scripted service behind it. States hold that text in one normal form, so whatever the service
 * adds or reorders has to be gone before two states can compare equal. The same small dashboard
 * serves as configuration, as answer and, normalised, as both the prior state and the expected
 * one. Answers are queued before the call that uses them, and the recorded requests are looked at
 * afterwards.
 */
#include <gtest/gtest.h>

#include "provider_session.hpp"

namespace e2e {
namespace {

constexpr const char* kType = "orvant_dashboard_json";

// Holds only what a user would write: no id and none of the defaulted members. sections is spelled
// json::array() because empty braces would not give an empty array.
json dashboard(const std::string& url) {
  return {{"name", "Web"}, {"url", url}, {"tags", {{"customerTags", {"web"}}}}, {"sections", json::array()}};
}

// Compared as a string, both in the state and as a request body, so member order, spacing and each
// default count. The url goes in twice: "web-2" gives "id":"web-2" and "url":"web-2".
std::string normalForm(const std::string& url) {
  return R"({"tags":{"customerTags":["web"]},"name":"Web","id":")" + url + R"(","description":"","url":")" + url +
         R"(","sections":[],"acl":{},"defaultTimeWindow":"","displayDescription":false,)"
         R"("displayQueryParameters":false,"displaySectionTableOfContents":false,"eventFilterType":"",)"
         R"("eventQuery":"","favorite":false,"parameters":{},"parameterDetails":null})";
}

// dashboard_json is a string inside the state, not a nested object, so comparing two states
// compares the texts byte for byte.
json stateOf(const std::string& url) { return {{"id", url}, {"dashboard_json", normalForm(url)}}; }

// The log comes on its own stream, so a line may still be on its way when the answer is in.
bool logged(ProviderSession& session, const std::string& line) { return session.host().waitForLog(line); }

TEST(DashboardJson, NoChangeIsPlannedForWhatTheServiceAddsReordersOrCounts) {
  // Indented, without an id and without defaults, this text differs from the one in the state
  // although it describes the same dashboard; the plan has to see through that.
  const json config = {{"dashboard_json", dashboard("web").dump(2)}};
  // The service's answers, each as the service might keep the same dashboard.
  const json answers[] = {
      dashboard("web"),
      // Counters, owners and dates that it keeps up by itself, and a favourite.
      [] {
        json counted = dashboard("web");
        // Besides id, favorite is the one member here that the normal form has too. The answer
        // says true and the expected state still says false.
        counted.update({{"id", "web"},
                        {"favorite", true},
                        {"numCharts", 3},
                        {"numFavorites", 1},
                        {"viewsLastDay", 10},
                        {"viewsLastWeek", 20},
                        {"viewsLastMonth", 30},
                        {"creatorId", "someone"},
                        {"updaterId", "someone else"},
                        {"customer", "acme"},
                        {"createdEpochMillis", 1700000000000},
                        {"updatedEpochMillis", 1700000000001}});
        return counted;
      }(),
      // Members in another order, and members the model does not know.
      json::parse(R"({"sections": [], "modifyAclAccess": true, "tags": {"customerTags": ["web"]}, "url": "web",
                      "orphan": false, "name": "Web", "parameters": {"env": "prod"}})"),
  };
  for (const json& answer : answers) {
    SCOPED_TRACE(answer.dump());
    ProviderSession session;
    session.service.enqueue("GET", "/api/v2/dashboard/web", ok(answer));
    json refreshed = session.read(kType, stateOf("web"));
    ASSERT_EQ(errors(refreshed), std::vector<std::string>{});
    // The last answer carries parameters {"env": "prod"}, and even then the state must come out
    // with "parameters":{}.
    EXPECT_EQ(refreshed["new_state"], stateOf("web"));
    json planned = session.plan(kType, refreshed["new_state"], config);
    EXPECT_EQ(planned["planned_state"], refreshed["new_state"]);
    EXPECT_EQ(planned["requires_replace"], json::array());
  }
}

// The stored identifier is web while the text says web-2. Request paths and the new identifier
// follow the text.
TEST(DashboardJson, AChangedUrlIsPutToTheNewPathAndReadFromThere) {
  ProviderSession session;
  session.service.enqueue("PUT", "/api/v2/dashboard/web-2", ok(dashboard("web-2")));
  session.service.enqueue("GET", "/api/v2/dashboard/web-2", ok(dashboard("web-2")));

  json updated = session.update(kType, stateOf("web"), {{"dashboard_json", dashboard("web-2").dump()}});
  ASSERT_EQ(errors(updated), std::vector<std::string>{});
  EXPECT_EQ(updated["new_state"], stateOf("web-2"));
  auto sent = session.requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].method, "PUT");
  EXPECT_EQ(sent[0].path, "/api/v2/dashboard/web-2");
  EXPECT_EQ(sent[0].body, normalForm("web-2"));
  EXPECT_EQ(sent[1].path, "/api/v2/dashboard/web-2");
  // Both log lines still name web, the identifier the update started from, even after the
  // dashboard has moved.
  EXPECT_TRUE(logged(session, "[INFO] Update Orvant Dashboard web"));
  EXPECT_TRUE(logged(session, "[INFO] Orvant Dashboard web Updated"));
}

TEST(DashboardJson, CreateSendsTheTextNamedByItsUrlAndLogsBothSteps) {
  ProviderSession session;
  session.service.enqueue("POST", "/api/v2/dashboard", ok(dashboard("web")));
  session.service.enqueue("GET", "/api/v2/dashboard/web", ok(dashboard("web")));
  json text = dashboard("web");
  // An id written in the text gives way to the url: the body expected below has "id":"web".
  text["id"] = "ignored";
  json created = session.create(kType, {{"dashboard_json", text.dump(4)}});
  ASSERT_EQ(errors(created), std::vector<std::string>{});
  EXPECT_EQ(created["new_state"], stateOf("web"));
  EXPECT_EQ(session.requests()[0].body, normalForm("web"));
  EXPECT_TRUE(logged(session, "[INFO] Create Orvant Dashboard "));
  EXPECT_TRUE(logged(session, "[INFO] Orvant Dashboard web Created"));
}

TEST(DashboardJson, AnAnswerThatDoesNotReadFailsTheReadAndKeepsTheDashboard) {
  ProviderSession session;
  // The status is a success and the body is valid JSON; the read fails only when the number 5 is
  // decoded as the list of sections.
  session.service.enqueue("GET", "/api/v2/dashboard/web", ok({{"url", "web"}, {"sections", 5}}));
  json failed = session.read(kType, stateOf("web"));
  EXPECT_EQ(errors(failed),
            std::vector<std::string>{
                R"(error finding Orvant Dashboard web. json: "sections": expected an array, got number)"});
  EXPECT_EQ(failed["new_state"], stateOf("web"));
}

// A host may plan, and apply, without validating: each refuses the text in validation's
// words, at the attribute, and nothing reaches the service.
TEST(DashboardJson, ATextThatValidationRefusesIsRefusedAtPlanAndApplyBeforeAnythingIsSent) {
  // One session serves all cases. No answer is queued, and the check for an empty request list at
  // the end covers every plan and apply in the loops.
  ProviderSession session;
  const json existing = stateOf("web");
  // The unfinished text has 14 characters, so its error points to column 15, just past the end.
  // Paths in the messages carry no list indexes, and 50.0 is refused although its value is whole,
  // because of how it is written.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"url": "web", "sections": 5})", R"(json: "sections": expected an array, got number)"},
      {R"({"url": "web", "tags": ["web"]})", R"(json: "tags": expected an object, got array)"},
      {"{\"url\": \"web\",", "json: parse error at line 1, column 15: expected a member name"},
      {R"({"url": "web", "sections": [{"name": "s", "rows": [{"heightFactor": 50.0, "charts": []}]}]})",
       R"(json: "sections.rows.heightFactor": expected a whole number, got 50.0)"},
      {R"({"url": "web", "sections": [{"rows": [{"charts": [{"chartSettings": {"type": "line", "ymax": 1e39}}]}]}]})",
       R"(json: "sections.rows.charts.chartSettings.ymax": number 1e39 is beyond the range of a 32-bit float, )"
       "-3.4028235e38 to 3.4028235e38"},
      {R"({"name": "Web", "sections": []})",
       R"(the dashboard has no "url": its URL name is its identifier at the service)"},
  };
  for (const auto& [text, error] : cases) {
    SCOPED_TRACE(text);
    const json config = {{"dashboard_json", text}};
    const json refusal = {{"severity", "error"}, {"summary", error}, {"detail", ""}, {"attribute", {"dashboard_json"}}};
    json validated = session.call("ValidateResourceConfig", {{"type", kType}, {"config", config}});
    EXPECT_EQ(validated["diagnostics"], json::array({refusal}));
    // A null prior state makes the plan a create, the existing one makes it an update. Either way
    // the refused call hands back the prior state it was given.
    for (const json& prior : {json(), existing}) {
      json planned = session.plan(kType, prior, config);
      EXPECT_EQ(planned["diagnostics"], validated["diagnostics"]);
      EXPECT_EQ(planned["planned_state"], prior);
      // As a host that planned elsewhere would hand it over.
      json applied = session.apply(kType, prior,
                                   {{"planned_state",
                                     {{"id", prior.is_null() ? json() : json("web")}, {"dashboard_json", text}}},
                                    {"planned_unknown", prior.is_null() ? json{{"id"}} : json::array()}},
                                   config);
      EXPECT_EQ(applied["diagnostics"], validated["diagnostics"]);
      EXPECT_EQ(applied["new_state"], prior);
    }
  }
  EXPECT_TRUE(session.requests().empty());
}

}  // namespace
}  // namespace e2e
