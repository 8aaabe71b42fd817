#include <gtest/gtest.h>

#include "provider_session.hpp"

namespace e2e {
namespace {

using namespace nlohmann::literals;

constexpr const char* kType = "orvant_alert";
constexpr const char* kPath = "/api/v2/alert";
constexpr const char* kAlertPath = "/api/v2/alert/a1";
constexpr const char* kAclPath = "/api/v2/alert/acl/set";

const json kClassic = R"({"name": "cpu", "condition": "ts(cpu) > 1", "severity": "warn", "minutes": 5,
                          "tags": ["t"]})"_json;
const json kThreshold = R"({"name": "cpu", "alert_type": "threshold", "conditions": {"severe": "ts(a) > 2"},
                            "minutes": 5, "tags": ["t"]})"_json;

// The configuration with the given attributes replaced; null leaves one out.
json with(json config, const json& changes) {
  for (const auto& [name, value] : changes.items()) {
    if (value.is_null()) {
      config.erase(name);
    } else {
      config[name] = value;
    }
  }
  return config;
}

// The classic alert as the service keeps it: the kind's name and severity in capitals,
// and bookkeeping of its own.
json stored(const json& changes = json::object()) {
  json alert = R"({"id": "a1", "name": "cpu", "alertType": "CLASSIC", "additionalInformation": "",
                   "targets": null, "condition": "ts(cpu) > 1", "conditions": null, "minutes": 5,
                   "notificationResendFrequencyMinutes": 0, "severity": "WARN", "tags": {"customerTags": ["t"]},
                   "status": ["CHECKING"], "acl": {}})"_json;
  alert.merge_patch(changes);
  return alert;
}

const json kThresholdStored = stored(R"({"alertType": "THRESHOLD", "condition": "", "severity": null,
                                         "conditions": {"severe": "ts(a) > 2"}})"_json);

// Refreshes the state, checks that planning the configuration again changes nothing, and
// returns the refreshed state.
json planAfterRefresh(ProviderSession& session, const json& state, const json& config) {
  json refreshed = session.read(kType, state);
  EXPECT_EQ(errors(refreshed), std::vector<std::string>{});
  json again = session.plan(kType, refreshed["new_state"], config);
  EXPECT_EQ(errors(again), std::vector<std::string>{});
  EXPECT_EQ(again["planned_state"], refreshed["new_state"]);
  return refreshed["new_state"];
}

TEST(Alert, ClassicConditionIsSentTrimmedAndARefreshRaisesNoChange) {
  ProviderSession session;
  session.service.enqueue("POST", kPath, ok(stored()));
  session.service.enqueue("GET", kAlertPath, ok(stored()));
  json config = with(kClassic, {{"condition", "ts(cpu) > 1\n"}});

  json created = session.create(kType, config);
  ASSERT_EQ(errors(created), std::vector<std::string>{});
  EXPECT_EQ(created["new_state"]["id"], "a1");
  EXPECT_EQ(created["new_state"]["condition"], "ts(cpu) > 1");

  auto sent = session.requests();
  ASSERT_EQ(sent.size(), 1u);  // no read-back and, with no access lists, no ACL request
  EXPECT_EQ(sent[0].body,
            R"({"tags":{"customerTags":["t"]},"name":"cpu","alertType":"CLASSIC","additionalInformation":"",)"
            R"("targets":null,"condition":"ts(cpu) \u003e 1","conditions":null,"minutes":5,)"
            R"("notificationResendFrequencyMinutes":0,"severity":"warn","severityList":null,"status":null,"acl":{}})");

  json refreshed = planAfterRefresh(session, created["new_state"], config);
  EXPECT_EQ(refreshed["severity"], "WARN");
}

TEST(Alert, ThresholdInLowerCaseIsSentInCapitalsAndTheServicesSpellingRaisesNoChange) {
  ProviderSession session;
  session.service.enqueue("POST", kPath, ok(kThresholdStored));
  session.service.enqueue("GET", kAlertPath, ok(kThresholdStored));

  json created = session.create(kType, kThreshold);
  ASSERT_EQ(errors(created), std::vector<std::string>{});
  EXPECT_EQ(session.requests()[0].body,
            R"({"tags":{"customerTags":["t"]},"name":"cpu","alertType":"THRESHOLD","additionalInformation":"",)"
            R"("targets":null,"condition":"","conditions":{"severe":"ts(a) \u003e 2"},"minutes":5,)"
            R"("notificationResendFrequencyMinutes":0,"severityList":null,"status":null,"acl":{}})");

  json refreshed = planAfterRefresh(session, created["new_state"], kThreshold);
  EXPECT_EQ(refreshed["alert_type"], "THRESHOLD");
}

TEST(Alert, ThresholdValuesAreSentTrimmedAndARefreshRaisesNoChange) {
  ProviderSession session;
  json trimmed = R"({"conditions": {"severe": "ts(a) > 2", "warn": "ts(a) > 1"},
                     "targets": {"warn": "ops@example.com"}})"_json;
  session.service.enqueue("POST", kPath, ok(kThresholdStored));
  session.service.enqueue("GET", kAlertPath, ok(with(kThresholdStored, trimmed)));
  json config = with(kThreshold, R"({"conditions": {"severe": " ts(a) > 2 ", "warn": "ts(a) > 1\n"},
                                     "threshold_targets": {"warn": "  ops@example.com"}})"_json);

  json created = session.create(kType, config);
  ASSERT_EQ(errors(created), std::vector<std::string>{});
  auto sent = json::parse(session.requests()[0].body);
  EXPECT_EQ(sent["conditions"], trimmed["conditions"]);
  EXPECT_EQ(sent["targets"], trimmed["targets"]);
  EXPECT_EQ(created["new_state"]["conditions"], trimmed["conditions"]);

  planAfterRefresh(session, created["new_state"], config);
}

TEST(Alert, KindErrorsAreReportedBeforeAnythingIsSent) {
  struct Case {
    json config;
    std::string error;
  };
  const Case cases[] = {
      {with(kClassic, {{"alert_type", "metric"}}), "alert_type must be CLASSIC or THRESHOLD"},
      {with(kClassic, {{"condition", nullptr}}), "condition must be supplied for classic alerts"},
      {with(kClassic, {{"condition", " \n"}}), "condition must be supplied for classic alerts"},
      {with(kClassic, {{"severity", nullptr}}), "severity must be supplied for classic alerts"},
      {with(kThreshold, {{"conditions", nullptr}}), "conditions must be supplied for threshold alerts"},
      {with(kThreshold, {{"conditions", json::object()}}), "conditions must be supplied for threshold alerts"},
      {with(kThreshold, {{"conditions", {{"warn", "a"}, {"critical", "b"}}}}), "invalid severity: critical"},
      {with(kThreshold, {{"threshold_targets", {{"critical", "x"}}}}), "invalid severity: critical"},
  };
  ProviderSession session;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.config.dump());
    json refused = session.create(kType, c.config);
    EXPECT_EQ(errors(refused), std::vector<std::string>{c.error});
    EXPECT_TRUE(refused["new_state"].is_null());
  }
  EXPECT_TRUE(session.requests().empty());
}

TEST(Alert, CreateSetsTheAccessListsOnlyWhenGiven) {
  ProviderSession session;
  session.service.enqueue("POST", kPath, ok(stored()));

  json created = session.create(kType, with(kClassic, {{"can_view", {"u1", "g1"}}}));
  ASSERT_EQ(errors(created), std::vector<std::string>{});
  auto sent = session.requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(sent[1].method, "PUT");
  EXPECT_EQ(sent[1].path, kAclPath);
  EXPECT_EQ(sent[1].body, R"([{"entityId":"a1","viewAcl":["g1","u1"]}])");
}

TEST(Alert, ACLFailureAfterCreateKeepsTheIdentifier) {
  ProviderSession session;
  session.service.enqueue("POST", kPath, ok(stored()));
  session.service.enqueue("PUT", kAclPath, failure(403, "Forbidden"));

  json created = session.create(kType, with(kClassic, {{"can_modify", {"g1"}}}));
  auto failed = errors(created);
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_TRUE(failed[0].starts_with("error setting ACL on Alert cpu. server returned 403 Forbidden")) << failed[0];
  EXPECT_EQ(created["new_state"]["id"], "a1");
}

TEST(Alert, CreateAnswersWithoutAnIdentifierRecordNothing) {
  ProviderSession session;
  session.service.enqueue("POST", kPath, failure(400, "Bad Request"));
  session.service.enqueue("POST", kPath, ok(stored({{"id", nullptr}})));

  json refused = session.create(kType, kClassic);
  ASSERT_EQ(errors(refused).size(), 1u);
  EXPECT_TRUE(errors(refused)[0].starts_with("error creating Alert cpu. server returned 400 Bad Request"))
      << errors(refused)[0];
  EXPECT_TRUE(refused["new_state"].is_null());

  json withoutId = session.create(kType, kClassic);
  EXPECT_EQ(errors(withoutId),
            std::vector<std::string>{"error creating Alert cpu. the service's answer carries no id"});
  EXPECT_TRUE(withoutId["new_state"].is_null());
}

TEST(Alert, UpdateForgetsOnlyAnAlertTheServiceNoLongerKnows) {
  ProviderSession session;
  session.service.enqueue("GET", kAlertPath, ok(stored()));
  json prior = planAfterRefresh(session, {{"id", "a1"}}, kClassic);
  ASSERT_EQ(prior["id"], "a1");
  json config = with(kClassic, {{"minutes", 10}});
  std::size_t before = session.requests().size();

  session.service.enqueue("GET", kAlertPath, failure(404, "Not Found"));
  json gone = session.update(kType, prior, config);
  EXPECT_EQ(errors(gone), std::vector<std::string>{});
  EXPECT_TRUE(gone["new_state"].is_null());

  session.service.enqueue("GET", kAlertPath, failure(500, "Internal Server Error"));
  json failedFetch = session.update(kType, prior, config);
  ASSERT_EQ(errors(failedFetch).size(), 1u);
  EXPECT_TRUE(errors(failedFetch)[0].starts_with("error Updating Alert cpu. server returned 500 Internal Server Error"))
      << errors(failedFetch)[0];
  EXPECT_EQ(failedFetch["new_state"]["id"], "a1");

  auto sent = session.requests(before);
  ASSERT_EQ(sent.size(), 2u);  // the two fetches, and no PUT after either
  EXPECT_EQ(sent[0].method, "GET");
  EXPECT_EQ(sent[1].method, "GET");
}

TEST(Alert, ClassicToThresholdKeepsTheFetchedClassicFields) {
  ProviderSession session;
  session.service.enqueue("GET", kAlertPath, ok(stored({{"target", "ops"}})));
  json prior = planAfterRefresh(session, {{"id", "a1"}}, with(kClassic, {{"target", "ops"}}));
  std::size_t before = session.requests().size();
  session.service.enqueue("GET", kAlertPath, ok(stored({{"target", "ops"}})));
  session.service.enqueue("PUT", kAlertPath, ok(stored()));

  json updated = session.update(kType, prior, with(kThreshold, {{"conditions", {{"warn", "ts(b)"}}}}));
  ASSERT_EQ(errors(updated), std::vector<std::string>{});
  auto sent = session.requests(before);
  ASSERT_EQ(sent.size(), 2u);  // no read-back
  EXPECT_EQ(sent[1].method, "PUT");
  EXPECT_EQ(sent[1].path, kAlertPath);
  EXPECT_EQ(
      sent[1].body,
      R"({"tags":{"customerTags":["t"]},"name":"cpu","id":"a1","alertType":"THRESHOLD","additionalInformation":"",)"
      R"x("target":"ops","targets":null,"condition":"ts(cpu) \u003e 1","conditions":{"warn":"ts(b)"},"minutes":5,)x"
      R"("notificationResendFrequencyMinutes":0,"severity":"WARN","severityList":null,"status":["CHECKING"],)"
      R"("acl":{}})");
}

TEST(Alert, DeleteOfAVanishedAlertFailsAndKeepsTheState) {
  ProviderSession session;
  session.service.enqueue("GET", kAlertPath, ok(stored()));
  json state = planAfterRefresh(session, {{"id", "a1"}}, kClassic);
  session.service.enqueue("GET", kAlertPath, failure(404, "Not Found"));

  json destroyed = session.destroy(kType, state);
  auto failed = errors(destroyed);
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_TRUE(failed[0].starts_with("error finding Orvant Alert a1. server returned 404 Not Found")) << failed[0];
  EXPECT_EQ(destroyed["new_state"], state);
}

TEST(Alert, AWholeLifeThroughTheHost) {
  ProviderSession session;
  session.service.enqueue("POST", kPath, ok(stored()));
  session.service.setDefaultAnswer(ok(stored()));

  json created = session.create(kType, kClassic);
  ASSERT_EQ(errors(created), std::vector<std::string>{});
  json refreshed = planAfterRefresh(session, created["new_state"], kClassic);

  json config = with(kClassic, {{"minutes", 10}, {"tags", {"t", "u"}}});
  session.service.enqueue("PUT", kAlertPath, ok(stored({{"minutes", 10}})));
  json updated = session.update(kType, refreshed, config);
  ASSERT_EQ(errors(updated), std::vector<std::string>{});
  EXPECT_EQ(updated["new_state"]["minutes"], 10);

  session.service.setDefaultAnswer(ok(stored({{"minutes", 10}, {"tags", {{"customerTags", {"t", "u"}}}}})));
  json imported = session.importState(kType, "a1");
  ASSERT_EQ(errors(imported), std::vector<std::string>{});
  EXPECT_EQ(imported["state"], updated["new_state"]);

  json destroyed = session.destroy(kType, imported["state"]);
  EXPECT_EQ(errors(destroyed), std::vector<std::string>{});
  EXPECT_TRUE(destroyed["new_state"].is_null());

  auto sent = session.requests();
  std::vector<std::string> methods;
  for (const auto& request : sent) methods.push_back(request.method);
  EXPECT_EQ(methods, (std::vector<std::string>{"POST", "GET", "GET", "PUT", "GET", "GET", "DELETE"}));
  EXPECT_EQ(sent[3].body.find(R"({"tags":{"customerTags":["t","u"]},"name":"cpu","id":"a1")"), 0u) << sent[3].body;
  EXPECT_EQ(sent.back().path, kAlertPath);
  EXPECT_EQ(sent.back().query, "skipTrash=true");
}

}  // namespace
}  // namespace e2e
