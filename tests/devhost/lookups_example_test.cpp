// The lookups example through the real plug-in against the local sandbox: objects that
// someone made through the REST API are looked up by name, by identifier and by tag, and
// their identifiers flow into an alert's target and access lists and a role's assignees.
#include <gtest/gtest.h>

#include "devhost_fixture.hpp"

namespace devhost_test {
namespace {

// Checks data lookups against objects that the configuration did not make. makeOthers creates a
// target, a user group and two dashboards through the sandbox's REST API and hands back the two
// identifiers that the service chose, which the first test then expects in the plan, in the alert
// and in the role. That test passes its configuration and its checks to liveThrough, which calls
// them back with the plan's output and the applied state. The second test reuses the same objects
// and adds a second group of the same name, so that a lookup by name becomes ambiguous.
struct Made {
  std::string target;
  std::string group;
};

// What other configurations, or people, made: the objects the example looks up.
Made makeOthers(const Sandbox& sandbox) {
  Made made;
  // An answer without an "id" leaves the text empty; the caller has to check for that before it
  // relies on the value.
  made.target = sandbox
                    .create("/api/v2/notificant", {{"title", "Alerting example: ops webhook"},
                                                   {"method", "WEBHOOK"},
                                                   {"recipient", "https://hooks.example.com/ops"},
                                                   {"triggers", {"ALERT_OPENED"}},
                                                   {"template", "{}"}})
                    .value("id", "");
  made.group =
      sandbox.create("/api/v2/usergroup", {{"name", "Access example: ops"}, {"description", "Ops."}}).value("id", "");
  // The order matters: the example's test expects web-tier before api-tier in the list, and "API
  // tier" at index 1. The shared tag is what lets one lookup find both.
  for (const auto& [url, name] : {std::pair{"web-tier", "Web tier"}, std::pair{"api-tier", "API tier"}}) {
    sandbox.create("/api/v2/dashboard", {{"url", url},
                                         {"name", name},
                                         {"tags", {{"customerTags", {"team-frontend"}}}},
                                         {"sections", json::array()},
                                         {"parameters", json::object()}});
  }
  return made;
}

TEST(LookupsExample, LooksUpWhatOthersMadeAndUsesIt) {
  Sandbox sandbox;
  Workspace workspace;
  Devhost devhost{workspace, kProviderPlugin, sandbox.environment()};
  Made made = makeOthers(sandbox);
  // An empty identifier would make the checks on the plan worthless, because searching for an
  // empty text succeeds at position 0.
  ASSERT_FALSE(made.target.empty());
  ASSERT_FALSE(made.group.empty());
  json config = exampleAt(ORVANT_LOOKUPS_EXAMPLE);
  liveThrough(
      {
          .config = config,
          .objects = {{"orvant_alert.latency", "/api/v2/alert/"}, {"orvant_role.frontend_readers", "/api/v2/role/"}},
          // Known before apply: the lookups' arguments are.
          .planned =
              [&](const Output& plan) {
                // The real identifiers must already stand in the plan, which shows that the
                // lookups ran while planning and that their results were filled in.
                EXPECT_NE(plan.out.find(made.target), std::string::npos) << plan.out;
                EXPECT_NE(plan.out.find(made.group), std::string::npos) << plan.out;
                // The lookups themselves are not listed in the plan, only the resources that use
                // them.
                EXPECT_EQ(plan.out.find("data.orvant"), std::string::npos) << plan.out;
              },
          .applied =
              [&](const Output&, const json& state) {
                json alert = stateOf(state, "orvant_alert.latency");
                EXPECT_EQ(alert["target"], made.target);
                EXPECT_EQ(alert["can_view"], json::array({made.group}));
                // Two results of one lookup, the url and the name, are put into the middle of a
                // longer text.
                EXPECT_EQ(alert["additional_information"], "See the dashboard web-tier (Web tier).");
                EXPECT_EQ(stateOf(state, "orvant_role.frontend_readers")["assignees"], json::array({made.group}));
                json listed = stateOf(state, "data.orvant_dashboards.frontend");
                EXPECT_EQ(listed["ids"], json::array({"web-tier", "api-tier"}));
                EXPECT_EQ(listed["dashboards"][1]["name"], "API tier");
                EXPECT_EQ(stateOf(state, "data.orvant_alert_target.ops")["recipient"], "https://hooks.example.com/ops");
              },
          .change = [](json& config) { config["resource"]["orvant_alert"]["latency"]["minutes"] = 10; },
          // A role's assignees are not read back: an imported role takes them at the next apply.
          .changedAfterImport = 1,
      },
      sandbox, workspace, devhost);
}

// Each lookup that cannot name one object fails the plan at its place in the file.
TEST(Lookups, ThatFindNoneOrSeveralOrAreGivenWrongFailAtTheirPlace) {
  Sandbox sandbox;
  makeOthers(sandbox);
  // makeOthers has already made a group of this name, so the lookup by name now finds 2 and must
  // not pick one.
  sandbox.create("/api/v2/usergroup", {{"name", "Access example: ops"}, {"description", "A second."}});
  struct Case {
    json lookup;
    // Searched for within the error output, with FILE in place of the configuration's path, so an
    // entry may give only part of the message.
    std::string error;
  };
  const Case cases[] = {
      {{{"orvant_alert_target", {{"x", {{"name", "ops hook"}}}}}},
       "Error: FILE:4:12: data.orvant_alert_target.x: no orvant_alert_target named \"ops hook\""},
      {{{"orvant_user_group", {{"x", {{"name", "Access example: ops"}}}}}},
       "Error: FILE:4:12: data.orvant_user_group.x: 2 objects of orvant_user_group are named \"Access example: ops\"; "
       "look the "
       "one meant up by its id"},
      {{{"orvant_dashboard", {{"x", {{"url", "nowhere"}}}}}}, "no orvant_dashboard with url \"nowhere\""},
      {{{"orvant_role", {{"x", json::object()}}}},
       "Error: FILE:4:12: data.orvant_role.x: one of \"id\" or \"name\" must be given"},
      {{{"orvant_alert", {{"x", {{"id", "1"}, {"name", "a"}}}}}},
       "Error: FILE:6:17: data.orvant_alert.x: only one of \"id\" or \"name\" may be given"},
      {{{"orvant_alerts", {{"x", {{"name_regex", "("}}}}}}, "name_regex is not a valid regular expression"},
  };
  for (const Case& c : cases) {
    // A fresh workspace for each case keeps state and files from carrying over, while the sandbox
    // and its objects are shared.
    Workspace workspace;
    workspace.write("main.json", json{{"provider", {{"orvant", json::object()}}}, {"data", c.lookup}}.dump(2));
    Output plan = Devhost(workspace, kProviderPlugin, sandbox.environment()).run({"plan"});
    std::string err = plan.err;
    // Replaces every occurrence of the path. The loop ends because each round removes one and the
    // replacement does not bring it back.
    for (std::size_t at; (at = err.find(workspace.path("main.json"))) != std::string::npos;) {
      err.replace(at, workspace.path("main.json").size(), "FILE");
    }
    EXPECT_EQ(plan.status, 1) << c.lookup;
    EXPECT_NE(err.find(c.error), std::string::npos) << err;
  }
}

}  // namespace
}  // namespace devhost_test
