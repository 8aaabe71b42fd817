/*
 * Runs the alert resource through validation, plan, create, read and update, and checks the
 * requests that leave, the state that comes back and the diagnostics raised. Most tests script the
 * service: answers are queued by method and path before the call that needs them, and the recorded
 * requests are compared afterwards. A classic and a threshold configuration serve as bases that
 * each case patches, while stored() builds the service's own spelling of the same alert.
 * planAfterRefresh() ties the two together by demanding that a refreshed state and the unchanged
 * configuration plan to no difference. The last two tests run against a sandbox and queue no
 * answers.
 */
#include <gtest/gtest.h>

#include "provider_session.hpp"
#include "sandbox_session.hpp"

namespace e2e {
namespace {

using namespace nlohmann::literals;

constexpr const char* kType = "orvant_alert";
constexpr const char* kPath = "/api/v2/alert";
constexpr const char* kAlertPath = "/api/v2/alert/a1";
// Access lists travel apart from the alert itself: a PUT here carries an array of entries, each
// naming its alert by entityId.
constexpr const char* kAclPath = "/api/v2/alert/acl/set";

// No alert_type is given, yet the request is expected to say CLASSIC, so classic is the default
// kind. The lower-case severity is deliberate: the service answers "WARN", and the tests need that
// difference.
const json kClassic = R"({"name": "cpu", "condition": "ts(cpu) > 1", "severity": "warn", "minutes": 5,
                          "tags": ["t"]})"_json;
// The kind is in lower case on purpose, since the request must carry THRESHOLD and the state must
// still match this spelling.
const json kThreshold = R"({"name": "cpu", "alert_type": "threshold", "conditions": {"severe": "ts(a) > 2"},
                            "minutes": 5, "tags": ["t"]})"_json;

// The classic alert as the service keeps it: the kind's name and severity in capitals,
// and bookkeeping of its own.
json stored(const json& changes = json::object()) {
  json alert = R"({"id": "a1", "name": "cpu", "alertType": "CLASSIC", "additionalInformation": "",
                   "targets": null, "condition": "ts(cpu) > 1", "conditions": null, "minutes": 5,
                   "notificationResendFrequencyMinutes": 0, "severity": "WARN", "tags": {"customerTags": ["t"]},
                   "status": ["CHECKING"], "acl": {}})"_json;
  // In a merge patch a null deletes the member instead of storing null. A change of {"severity":
  // null} therefore yields an alert with no severity member at all, while {"condition": ""} keeps
  // the member with an empty value.
  alert.merge_patch(changes);
  return alert;
}

// The null takes the classic "WARN" out of the answer, and the conditions object replaces the null
// that stored() starts with.
const json kThresholdStored = stored(R"({"alertType": "THRESHOLD", "condition": "", "severity": null,
                                         "conditions": {"severe": "ts(a) > 2"}})"_json);

// Refreshes the state, checks that planning the configuration again changes nothing, and
// returns the refreshed state.
json planAfterRefresh(ProviderSession& session, const json& state, const json& config) {
  // This read uses up one queued GET when the service is scripted, so the caller must queue it
  // first. The checks here are EXPECT and not ASSERT because a fatal assertion can only be used in
  // a function returning void.
  json refreshed = session.read(kType, state);
  EXPECT_EQ(errors(refreshed), std::vector<std::string>{});
  json again = session.plan(kType, refreshed["new_state"], config);
  EXPECT_EQ(errors(again), std::vector<std::string>{});
  // A planned state equal to the prior state is what "no change" means. Any difference in spelling
  // or white space that the plan does not forgive shows up here as a permanent diff.
  EXPECT_EQ(again["planned_state"], refreshed["new_state"]);
  return refreshed["new_state"];
}

TEST(Alert, ClassicConditionIsSentTrimmedAndARefreshRaisesNoChange) {
  ProviderSession session;
  session.service.enqueue("POST", kPath, ok(stored()));
  session.service.enqueue("GET", kAlertPath, ok(stored()));
  // The trailing newline is what a heredoc would leave. It must be gone from both the request and
  // the state, and yet the same untrimmed configuration must not plan a change later.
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
  // The state now has the service's "WARN" while the configuration still says "warn". The helper
  // has just shown that the plan treats the two as equal.
  EXPECT_EQ(refreshed["severity"], "WARN");
}

TEST(Alert, ThresholdInLowerCaseIsSentInCapitalsAndTheServicesSpellingRaisesNoChange) {
  ProviderSession session;
  session.service.enqueue("POST", kPath, ok(kThresholdStored));
  session.service.enqueue("GET", kAlertPath, ok(kThresholdStored));

  json created = session.create(kType, kThreshold);
  ASSERT_EQ(errors(created), std::vector<std::string>{});
  // Compared with the classic body, condition is empty, conditions is an object and the severity
  // member is missing altogether, not null.
  EXPECT_EQ(session.requests()[0].body,
            R"({"tags":{"customerTags":["t"]},"name":"cpu","alertType":"THRESHOLD","additionalInformation":"",)"
            R"("targets":null,"condition":"","conditions":{"severe":"ts(a) \u003e 2"},"minutes":5,)"
            R"("notificationResendFrequencyMinutes":0,"severityList":null,"status":null,"acl":{}})");

  json refreshed = planAfterRefresh(session, created["new_state"], kThreshold);
  EXPECT_EQ(refreshed["alert_type"], "THRESHOLD");
}

TEST(Alert, ThresholdValuesAreSentTrimmedAndARefreshRaisesNoChange) {
  ProviderSession session;
  // Serves twice: patched over the stored alert it is what the refresh returns, and its two
  // members are what the request must contain.
  json trimmed = R"({"conditions": {"severe": "ts(a) > 2", "warn": "ts(a) > 1"},
                     "targets": {"warn": "ops@example.com"}})"_json;
  // This answer has only the severe condition and no targets. The created state must still hold
  // the warn condition, so it has to come from the trimmed plan and not from the answer to the
  // POST.
  session.service.enqueue("POST", kPath, ok(kThresholdStored));
  session.service.enqueue("GET", kAlertPath, ok(with(kThresholdStored, trimmed)));
  json config = with(kThreshold, R"({"conditions": {"severe": " ts(a) > 2 ", "warn": "ts(a) > 1\n"},
                                     "threshold_targets": {"warn": "  ops@example.com"}})"_json);

  json created = session.create(kType, config);
  ASSERT_EQ(errors(created), std::vector<std::string>{});
  auto sent = json::parse(session.requests()[0].body);
  EXPECT_EQ(sent["conditions"], trimmed["conditions"]);
  // The attribute threshold_targets goes out under the name targets, the same member that the read
  // takes it from.
  EXPECT_EQ(sent["targets"], trimmed["targets"]);
  EXPECT_EQ(created["new_state"]["conditions"], trimmed["conditions"]);

  planAfterRefresh(session, created["new_state"], config);
}

// What each warns of, with its path: "validate" from validation, "plan" from the plan's check.
std::vector<std::string> warningsOf(const json& answer, const char* from) {
  std::vector<std::string> warnings;
  for (const auto& diagnostic : answer["diagnostics"]) {
    if (diagnostic["severity"] != "warning") continue;
    // dump() writes the attribute path as compact JSON, which gives a line such as: plan
    // ["condition"] condition must be supplied for classic alerts.
    warnings.push_back(std::string(from) + " " + diagnostic["attribute"].dump() + " " +
                       diagnostic["summary"].get<std::string>());
  }
  return warnings;
}

TEST(Alert, KindErrorsAreReportedBeforeAnythingIsSent) {
  struct Case {
    json config;
    std::string error;
    std::string warning;  // where it is told first, and its place
  };
  // A null in a patch removes the attribute, so those cases test a missing value. The condition "
  // \n" counts as missing too, because nothing is left of it once trimmed. In the severity case
  // "severe" is removed and "warn" and "critical" remain, so only "critical" may be complained
  // about.
  const Case cases[] = {
      {with(kClassic, {{"alert_type", "metric"}}), "alert_type must be CLASSIC or THRESHOLD",
       R"(validate ["alert_type"] alert_type "metric" is not one of CLASSIC, THRESHOLD; the service will refuse it)"},
      {with(kClassic, {{"condition", nullptr}}), "condition must be supplied for classic alerts",
       R"(plan ["condition"] condition must be supplied for classic alerts)"},
      {with(kClassic, {{"condition", " \n"}}), "condition must be supplied for classic alerts",
       R"(plan ["condition"] condition must be supplied for classic alerts)"},
      {with(kClassic, {{"severity", nullptr}}), "severity must be supplied for classic alerts",
       R"(plan ["severity"] severity must be supplied for classic alerts)"},
      {with(kThreshold, {{"conditions", nullptr}}), "conditions must be supplied for threshold alerts",
       R"(plan ["conditions"] conditions must be supplied for threshold alerts)"},
      // A merge patch cannot empty an object; the conditions go and come back empty.
      {with(with(kThreshold, {{"conditions", nullptr}}), {{"conditions", json::object()}}),
       "conditions must be supplied for threshold alerts",
       R"(plan ["conditions"] conditions must be supplied for threshold alerts)"},
      {with(kThreshold, {{"conditions", {{"severe", nullptr}, {"warn", "a"}, {"critical", "b"}}}}),
       "invalid severity: critical",
       R"(validate ["conditions","critical"] conditions key "critical" is not one of info, smoke, warn, severe; )"
       "the service will refuse it"},
      {with(kThreshold, {{"threshold_targets", {{"critical", "x"}}}}), "invalid severity: critical",
       R"(validate ["threshold_targets","critical"] threshold_targets key "critical" is not one of info, smoke, )"
       "warn, severe; the service will refuse it"},
  };
  ProviderSession session;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.config.dump());
    // Validation or the plan warns already, so that the mistake shows before anything is created.
    json validated = session.call("ValidateResourceConfig", {{"type", kType}, {"config", c.config}});
    json planned = session.plan(kType, nullptr, c.config);
    // Before the create these mistakes are warnings only; neither validation nor the plan may fail
    // on them.
    EXPECT_EQ(errors(validated), std::vector<std::string>{});
    EXPECT_EQ(errors(planned), std::vector<std::string>{});
    std::vector<std::string> warnings = warningsOf(validated, "validate");
    for (auto& warning : warningsOf(planned, "plan")) warnings.push_back(std::move(warning));
    // Both lists are joined before comparing, so each mistake must be told exactly once, by the
    // stage named at the start of the text. A second warning from the other stage would fail the
    // case.
    EXPECT_EQ(warnings, std::vector<std::string>{c.warning});
    json refused = session.create(kType, c.config);
    EXPECT_EQ(errors(refused), std::vector<std::string>{c.error});
    // A refused create leaves no state behind, as nothing exists at the service.
    EXPECT_TRUE(refused["new_state"].is_null());
  }
  EXPECT_TRUE(session.requests().empty());
  // The unpatched configurations must raise no diagnostics, which shows that the warnings above
  // come from the patches.
  for (const json& whole : {kClassic, kThreshold}) {
    EXPECT_EQ(session.plan(kType, nullptr, whole)["diagnostics"], json::array()) << whole.dump();
  }
}

// What only the other kind keeps is never sent: no plan would settle, so none is made.
TEST(Alert, WhatOnlyTheOtherKindKeepsIsRefusedAtPlan) {
  struct Case {
    json config;
    std::vector<std::string> errors;
    json paths;
  };
  // The third case breaks the rule twice and expects two errors, condition before target; the
  // paths must come in the same order.
  const Case cases[] = {
      {with(kClassic, {{"conditions", {{"severe", "x"}}}}),
       {"conditions is for threshold alerts only; a classic alert takes condition, severity and target"},
       R"([["conditions"]])"_json},
      {with(kClassic, {{"threshold_targets", {{"warn", "t"}}}}),
       {"threshold_targets is for threshold alerts only; a classic alert takes condition, severity and target"},
       R"([["threshold_targets"]])"_json},
      {with(kThreshold, {{"condition", "ts(a) > 1"}, {"target", "t"}}),
       {"condition is for classic alerts only; a threshold alert takes conditions and threshold_targets",
        "target is for classic alerts only; a threshold alert takes conditions and threshold_targets"},
       R"([["condition"], ["target"]])"_json},
      {with(kThreshold, {{"severity", "warn"}}),
       {"severity is for classic alerts only; a threshold alert takes conditions and threshold_targets"},
       R"([["severity"]])"_json},
  };
  ProviderSession session;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.config.dump());
    json planned = session.plan(kType, nullptr, c.config);
    EXPECT_EQ(errors(planned), c.errors);
    json paths = json::array();
    // Paths are gathered from every diagnostic, whatever its severity, so an additional warning
    // would fail the comparison too.
    for (const auto& diagnostic : planned["diagnostics"]) paths.push_back(diagnostic["attribute"]);
    EXPECT_EQ(paths, c.paths);
    EXPECT_TRUE(planned["planned_state"].is_null());
  }
  // Empty, they are as good as left out.
  EXPECT_EQ(errors(session.plan(kType, nullptr, with(kClassic, {{"conditions", json::object()}}))),
            std::vector<std::string>{});
  // An empty condition has to pass, since the service's own threshold alert carries "condition":
  // "".
  EXPECT_EQ(errors(session.plan(kType, nullptr, with(kThreshold, {{"condition", ""}}))), std::vector<std::string>{});
  EXPECT_TRUE(session.requests().empty());
}

TEST(Alert, CreateSetsTheAccessListsOnlyWhenGiven) {
  ProviderSession session;
  session.service.enqueue("POST", kPath, ok(stored()));

  // The members are given as u1, g1 and expected as g1, u1, so the request orders them itself.
  // can_modify is left out, and the entry then has no member for it.
  json created = session.create(kType, with(kClassic, {{"can_view", {"u1", "g1"}}}));
  ASSERT_EQ(errors(created), std::vector<std::string>{});
  auto sent = session.requests();
  ASSERT_EQ(sent.size(), 2u);
  // The order is fixed by the data: the ACL entry needs the id "a1", which only the answer to the
  // POST supplies.
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(sent[1].method, "PUT");
  EXPECT_EQ(sent[1].path, kAclPath);
  EXPECT_EQ(sent[1].body, R"([{"entityId":"a1","viewAcl":["g1","u1"]}])");
}

TEST(Alert, ACLFailureAfterCreateKeepsTheIdentifier) {
  ProviderSession session;
  session.service.enqueue("POST", kPath, ok(stored()));
  // By the time this PUT is refused the alert already exists. If the state lost its id, the alert
  // would live on at the service with nothing managing it.
  session.service.enqueue("PUT", kAclPath, failure(403, "Forbidden"));

  json created = session.create(kType, with(kClassic, {{"can_modify", {"g1"}}}));
  auto failed = errors(created);
  ASSERT_EQ(failed.size(), 1u);
  // Only the start of the message is pinned, with the alert's name and the status; what follows is
  // free to change.
  EXPECT_TRUE(failed[0].starts_with("error setting ACL on Alert cpu. server returned 403 Forbidden")) << failed[0];
  EXPECT_EQ(created["new_state"]["id"], "a1");
}

TEST(Alert, ClassicToThresholdKeepsTheFetchedClassicFields) {
  ProviderSession session;
  session.service.enqueue("GET", kAlertPath, ok(stored({{"target", "ops"}})));
  // The prior state starts as a bare id, as after an import, and the first queued GET fills in the
  // rest, target "ops" included.
  json prior = planAfterRefresh(session, {{"id", "a1"}}, with(kClassic, {{"target", "ops"}}));
  // Remembers how many requests the refresh made, so that the checks below see the update's
  // requests alone.
  std::size_t before = session.requests().size();
  // The update fetches the alert itself before it writes, so it needs a GET of its own. This is
  // where the fields that the new configuration does not mention come from.
  session.service.enqueue("GET", kAlertPath, ok(stored({{"target", "ops"}})));
  session.service.enqueue("PUT", kAlertPath, ok(stored()));

  json updated = session.update(kType, prior,
                                with(kThreshold, {{"conditions", {{"severe", nullptr}, {"warn", "ts(b)"}}}}));
  ASSERT_EQ(errors(updated), std::vector<std::string>{});
  auto sent = session.requests(before);
  ASSERT_EQ(sent.size(), 2u);  // no read-back
  EXPECT_EQ(sent[1].method, "PUT");
  EXPECT_EQ(sent[1].path, kAlertPath);
  // The target, condition, severity and status come from the fetched alert, while the kind and
  // conditions come from the configuration. The second piece needs the delimiter x because its
  // text contains )" after ts(b), which would end a plain raw string early.
  EXPECT_EQ(
      sent[1].body,
      R"({"tags":{"customerTags":["t"]},"name":"cpu","id":"a1","alertType":"THRESHOLD","additionalInformation":"",)"
      R"x("target":"ops","targets":null,"condition":"ts(cpu) \u003e 1","conditions":{"warn":"ts(b)"},"minutes":5,)x"
      R"("notificationResendFrequencyMinutes":0,"severity":"WARN","severityList":null,"status":["CHECKING"],)"
      R"("acl":{}})");
}

TEST(Alert, ThresholdAlertLivesAWholeLifeAgainstTheSandbox) {
  json config = R"({"name": "cpu levels", "alert_type": "threshold",
                    "conditions": {"severe": "ts(cpu) > 95", "warn": "ts(cpu) > 80"},
                    "threshold_targets": {"severe": "pager@example.com"}, "minutes": 5, "tags": ["web"]})"_json;
  SandboxSession sandbox;
  // The second configuration differs from the first only in minutes, 15 in place of 5.
  sandbox.liveThrough(kType, config, with(config, {{"minutes", 15}}), "minutes");
}

TEST(Alert, RemovingThresholdTargetsReachesTheServiceAndSettles) {
  json config = R"({"name": "cpu levels", "alert_type": "THRESHOLD", "conditions": {"warn": "ts(cpu) > 80"},
                    "threshold_targets": {"warn": "ops@example.com"}, "minutes": 5, "tags": ["web"]})"_json;
  SandboxSession sandbox;
  ProviderSession& s = sandbox.plugin();
  json created = s.create(kType, config);
  ASSERT_EQ(errors(created), std::vector<std::string>{});
  json state = s.read(kType, created["new_state"])["new_state"];
  // Without targets in the state at this point, their removal below would prove nothing, hence the
  // fatal check.
  ASSERT_EQ(state["threshold_targets"], json({{"warn", "ops@example.com"}}));

  // The null drops the attribute from the configuration; it does not set it to an empty map.
  json withoutTargets = with(config, {{"threshold_targets", nullptr}});
  json updated = s.update(kType, state, withoutTargets);
  ASSERT_EQ(errors(updated), std::vector<std::string>{});
  json refreshed = s.read(kType, updated["new_state"])["new_state"];
  // Removed targets read back as an empty map, although the configuration leaves the attribute
  // out. The plan below must take the two as equal, or the resource would show a change after each
  // refresh.
  EXPECT_EQ(refreshed["threshold_targets"], json::object());
  EXPECT_EQ(s.plan(kType, refreshed, withoutTargets)["planned_state"], refreshed);
}

}  // namespace
}  // namespace e2e
