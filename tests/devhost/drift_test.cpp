// What changed outside the configuration shows before the plan, through the test plug-in,
// whose reads find the hand changes DEVHOST_TEST_OUTSIDE describes.
#include <gtest/gtest.h>

#include "devhost_fixture.hpp"

namespace devhost_test {
namespace {

// Applies a configuration, changes objects behind the host's back and checks how plan, refresh and
// exit status report it. The first three tests use the test plug-in and hand the outside changes
// to a second Devhost on the same workspace through an environment variable; the last one edits
// and deletes objects in the sandbox. Each test applies first, because drift is the difference
// between the state file and what a later read finds. Most output is compared as whole lists of
// lines, which fixes order, indentation and blank lines along with the wording.
constexpr const char* kHeading = "Objects changed outside the configuration";

// Wraps the objects in a complete configuration: an entry "a" becomes the resource with the
// address test_thing.a.
json things(const json& objects) {
  return {{"provider", {{"test", json::object()}}}, {"resource", {{"test_thing", objects}}}};
}

// One object for each kind of outside change in the first test: a has its note edited, b its
// secret, c goes to the trash and d disappears. The variable calls them thing-a to thing-d.
const json kApplied = things({{"a", {{"name", "a"}, {"note", "n"}}},
                              {"b", {{"name", "b"}, {"secret", "TOPSECRET-1"}}},
                              {"c", {{"name", "c"}}},
                              {"d", {{"name", "d"}}}});

TEST(Drift, IsNamedBeforeThePlanAndTheExitCodeKeepsItsMeaning) {
  Workspace workspace;
  workspace.writeJson("main.json", kApplied);
  ASSERT_EQ(Devhost(workspace, kTestPlugin).run({"apply"}).status, 0);

  // The same plan without outside changes comes first, so whatever the later one prints is due to
  // them.
  Output quiet = Devhost(workspace, kTestPlugin).run({"plan", "-detailed-exitcode"});
  EXPECT_EQ(quiet.status, 0) << quiet.all();
  EXPECT_EQ(quiet.outLines(), std::vector<std::string>{"No changes."});

  // Entries are separated by ";". Each names an object and what befell it: "note:by hand" gives an
  // attribute a new value, "trash" and "gone" are the two ways of being deleted.
  Devhost outside(workspace, kTestPlugin,
                  {{"DEVHOST_TEST_OUTSIDE",
                    "thing-a=note:by hand;thing-b=secret:TOPSECRET-2;thing-c=trash;thing-d=gone"}});
  Output planned = outside.run({"plan", "-detailed-exitcode"});
  EXPECT_EQ(planned.status, 2) << planned.all();
  // The two halves run in opposite directions. Under the heading the note goes from the state's
  // "n" to the "by hand" that was found; in the plan it goes from "by hand" back to the configured
  // "n". The deleted c and d have to be created again, which with a and b makes 2 to add and 2 to
  // change.
  EXPECT_EQ(planned.outLines(), (std::vector<std::string>{
                                    kHeading,
                                    "",
                                    "  ~ test_thing.a",
                                    "      note: \"n\" \u2192 \"by hand\"",
                                    "  ~ test_thing.b",
                                    "      secret: (sensitive) \u2192 (sensitive)",
                                    "  - test_thing.c was deleted outside the configuration: it is in the "
                                    "service's trash",
                                    "  - test_thing.d was deleted outside the configuration",
                                    "",
                                    "  ~ test_thing.a",
                                    "      note: \"by hand\" \u2192 \"n\"",
                                    "      # 3 unchanged attributes hidden",
                                    "  ~ test_thing.b",
                                    "      secret: (sensitive) \u2192 (sensitive)",
                                    "      # 3 unchanged attributes hidden",
                                    "  + test_thing.c",
                                    "      id: (known after apply)",
                                    "      name: \"c\"",
                                    "      serial: (known after apply)",
                                    "  + test_thing.d",
                                    "      id: (known after apply)",
                                    "      name: \"d\"",
                                    "      serial: (known after apply)",
                                    "",
                                    "Plan: 2 to add, 2 to change, 0 to destroy.",
                                }))
      << planned.out;
  // The trash is said once, beside the object, not as a warning of its own; no secret shows.
  EXPECT_EQ(planned.err, "");
  EXPECT_EQ(planned.all().find("TOPSECRET"), std::string::npos);
}

TEST(Drift, ThatThePlanDoesNotActOnIsLeftOut) {
  Workspace workspace;
  workspace.writeJson("main.json", kApplied);
  ASSERT_EQ(Devhost(workspace, kTestPlugin).run({"apply"}).status, 0);
  // The configuration took the hand change up, and d is no longer declared: only d, gone, is news.
  json config = kApplied;
  // Now the configuration asks for what the plug-in reads, so nothing is left to change on a and
  // its drift is not mentioned.
  config["resource"]["test_thing"]["a"]["note"] = "by hand";
  // Still in the state but no longer declared; as it is already gone, the plan has nothing to
  // destroy either.
  config["resource"]["test_thing"].erase("d");
  workspace.writeJson("main.json", config);
  Devhost outside(workspace, kTestPlugin, {{"DEVHOST_TEST_OUTSIDE", "thing-a=note:by hand;thing-d=gone"}});
  Output planned = outside.run({"plan", "-detailed-exitcode"});
  // Drift alone does not make the status 2: d is reported, yet there is nothing to apply.
  EXPECT_EQ(planned.status, 0) << planned.all();
  EXPECT_EQ(planned.outLines(), (std::vector<std::string>{kHeading, "",
                                                          "  - test_thing.d was deleted outside the "
                                                          "configuration",
                                                          "", "No changes."}))
      << planned.out;
}

TEST(Drift, ARefreshSaysWhyAnObjectIsRemovedFromTheState) {
  Workspace workspace;
  workspace.writeJson("main.json", kApplied);
  ASSERT_EQ(Devhost(workspace, kTestPlugin).run({"apply"}).status, 0);
  Devhost outside(workspace, kTestPlugin, {{"DEVHOST_TEST_OUTSIDE", "thing-c=trash;thing-d=gone"}});
  Output refreshed = outside.run({"refresh"});
  // Objects that have disappeared are news, not errors, so the refresh succeeds and says so on
  // standard output.
  EXPECT_EQ(refreshed.status, 0) << refreshed.all();
  EXPECT_EQ(refreshed.outLines(),
            (std::vector<std::string>{"test_thing.a: Refresh complete", "test_thing.b: Refresh complete",
                                      "test_thing.c: no longer exists (it is in the service's trash); it is removed "
                                      "from the state",
                                      "test_thing.d: no longer exists; it is removed from the state"}))
      << refreshed.all();
  EXPECT_EQ(refreshed.err, "");
}

TEST(Drift, AHandEditAndAMoveToTheTrashThroughTheRestApiAreShownUnderTheHeading) {
  Sandbox sandbox;
  Workspace workspace;
  Devhost devhost(workspace, kProviderPlugin, sandbox.environment());
  workspace.writeJson("main.json", exampleAt(ORVANT_QUICKSTART));
  ASSERT_EQ(devhost.run({"apply"}).status, 0);
  json state = workspace.readJson("state.json");
  std::string alertPath = "/api/v2/alert/" + stateOf(state, "orvant_alert.cpu").value("id", "");
  // The PUT replaces the whole object, so it is fetched complete and only its condition altered;
  // the plan can then show that one attribute as drift.
  json alert = sandbox.objectAt(alertPath);
  // objectAt gives null on failure, and assigning a member to null would quietly make a new object
  // holding nothing but the condition.
  ASSERT_TRUE(alert.is_object());
  alert["condition"] = "ts(quickstart.cpu.rate) > 40";
  ASSERT_EQ(sandbox.replace(alertPath, alert), 200);
  // This DELETE moves the metric to the trash, which is why its line below mentions the trash.
  ASSERT_EQ(sandbox.remove("/api/v2/derivedmetric/" + stateOf(state, "orvant_derived_metric.cpu_rate").value("id", "")),
            200);

  Output planned = devhost.run({"plan", "-detailed-exitcode"});
  EXPECT_EQ(planned.status, 2) << planned.all();
  std::vector<std::string> lines = planned.outLines();
  // Has to be fatal: the range of seven lines taken next would otherwise run past the end of a
  // shorter output.
  ASSERT_GE(lines.size(), 7u) << planned.out;
  // Covers the drift and the first line of the plan after it. What follows is left open except for
  // the summary: the metric to add, the alert to change.
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 7),
            (std::vector<std::string>{
                kHeading, "", "  ~ orvant_alert.cpu",
                "      condition: \"ts(quickstart.cpu.rate) > 80\" \u2192 \"ts(quickstart.cpu.rate) > 40\"",
                "  - orvant_derived_metric.cpu_rate was deleted outside the configuration: it is in the service's "
                "trash",
                "", "  ~ orvant_alert.cpu"}))
      << planned.out;
  EXPECT_EQ(planned.err, "");
  EXPECT_EQ(planned.lastLine(), "Plan: 1 to add, 1 to change, 0 to destroy.");

  // Applying puts the condition back and creates the metric anew, after which state, service and
  // configuration must agree.
  ASSERT_EQ(devhost.run({"apply"}).status, 0);
  Output settled = devhost.run({"plan", "-detailed-exitcode"});
  EXPECT_EQ(settled.status, 0) << settled.all();
  EXPECT_EQ(settled.outLines(), std::vector<std::string>{"No changes."}) << settled.out;
}

}  // namespace
}  // namespace devhost_test
