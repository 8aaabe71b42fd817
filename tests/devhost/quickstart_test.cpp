// The quickstart's configuration through the real plug-in against the local sandbox: the
// whole life of a derived metric and an alert that refers to it.
#include <regex>

#include <gtest/gtest.h>

#include "devhost_fixture.hpp"

namespace devhost_test {
namespace {

// Applies configurations with the provider plug-in against a sandbox and checks both the recorded
// state and what the service holds. One test hands liveThrough a configuration with a callback for
// each stage, from the first plan to the destroy; the other applies eight unrelated metrics at
// once. Googletest builds the fixture anew for each test, so neither sees the other's objects or
// state.
class Quickstart : public testing::Test {
 protected:
  Sandbox sandbox;
  Workspace workspace;
  // Comes after the other two because members are built in the order they are declared, and this
  // initializer uses both the workspace and the sandbox's environment.
  Devhost devhost{workspace, kProviderPlugin, sandbox.environment()};
};

TEST_F(Quickstart, PlanApplyRefreshUpdateImportAndDestroy) {
  json config = exampleAt(ORVANT_QUICKSTART);
  // A copy of the name before the change. The callbacks compare with it after the first apply, and
  // again as the old side of the arrow once the configuration says something else.
  std::string metricName = config["resource"]["orvant_derived_metric"]["cpu_rate"]["name"];
  liveThrough(
      {
          .config = config,
          .objects = {{"orvant_alert.cpu", "/api/v2/alert/"},
                      {"orvant_derived_metric.cpu_rate", "/api/v2/derivedmetric/"}},
          .planned =
              [](const Output& planned) {
                EXPECT_TRUE(planned.holdsLine("  + orvant_alert.cpu")) << planned.out;
                EXPECT_TRUE(planned.holdsLine("  + orvant_derived_metric.cpu_rate")) << planned.out;
                EXPECT_TRUE(planned.holdsLine("      condition: \"ts(quickstart.cpu.rate) > 80\""))
                    << "the metric's name is configured, so known before the metric exists\n"
                    << planned.out;
              },
          .applied =
              [&](const Output& applied, const json& state) {
                // In this regular expression [^]* also runs across line ends, which a dot does
                // not, so other output may stand between the two events while their order is still
                // checked.
                EXPECT_TRUE(std::regex_search(applied.out,
                                              std::regex("orvant_derived_metric.cpu_rate: Creation complete after "
                                                         "[0-9.]+s \\[id=[^\\]]+\\]\n[^]*orvant_alert.cpu: Creating")))
                    << "the alert is created after the metric it refers to\n"
                    << applied.out;
                EXPECT_EQ(stateOf(state, "orvant_alert.cpu")["condition"], "ts(" + metricName + ") > 80");
              },
          .change =
              [](json& config) {
                // One edit to each object makes the two changes expected below. The alert's
                // condition is not edited, so its new text after the update has to come from the
                // reference to the metric.
                config["resource"]["orvant_alert"]["cpu"]["minutes"] = 10;
                config["resource"]["orvant_derived_metric"]["cpu_rate"]["name"] = "quickstart.cpu.renamed";
              },
          .changed = 2,
          .changePlanned =
              [&](const Output& changes) {
                EXPECT_TRUE(changes.holdsLine("      minutes: 5 \u2192 10")) << changes.out;
                EXPECT_TRUE(changes.holdsLine("      name: \"" + metricName + "\" \u2192 \"quickstart.cpu.renamed\""))
                    << changes.out;
              },
          .updated =
              [](const json& state) {
                EXPECT_EQ(stateOf(state, "orvant_alert.cpu")["condition"], "ts(quickstart.cpu.renamed) > 80")
                    << "the reference follows the new name";
              },
          .destroyed =
              [](const Output& destroyed) {
                // The reverse of the order of creation: a metric may not go while an alert still
                // refers to it.
                EXPECT_TRUE(std::regex_search(destroyed.out, std::regex("orvant_alert.cpu: Destruction complete[^]*"
                                                                        "orvant_derived_metric.cpu_rate: Destroying")))
                    << "the alert goes before the metric it refers to\n"
                    << destroyed.out;
              },
      },
      sandbox, workspace, devhost);
}

TEST_F(Quickstart, IndependentObjectsAreAppliedInParallelAndAllExist) {
  json metrics = json::object();
  for (int i = 0; i < 8; ++i) {
    // No metric refers to another, so nothing but the limit of 4 holds them back, and with 8 of
    // them the limit is exceeded.
    metrics[numbered("m", i)] = {{"name", numbered("parallel.", i)}, {"query", "ts(x)"}, {"minutes", 1}};
  }
  workspace.writeJson("main.json", {{"resource", {{"orvant_derived_metric", metrics}}}});

  Output applied = devhost.run({"apply", "-parallelism", "4"});
  ASSERT_EQ(applied.status, 0) << applied.all();
  EXPECT_EQ(applied.outLines().back(), "Apply complete! Resources: 8 added, 0 changed, 0 destroyed.");
  json states = statesOf(workspace.readJson("state.json"), "orvant_derived_metric");
  // Checked before the loop, which would pass without testing anything if the state held no
  // metrics.
  ASSERT_EQ(states.size(), 8u);
  for (const auto& [name, state] : states.items()) {
    // The state shows what was recorded; asking the sandbox by identifier shows that the object
    // was really created.
    EXPECT_EQ(sandbox.statusOf("/api/v2/derivedmetric/" + state["id"].get<std::string>()), 200) << name;
  }
  // With -detailed-exitcode a plan that has changes ends with 2, so 0 means that the eight objects
  // match their configuration.
  EXPECT_EQ(devhost.run({"plan", "-detailed-exitcode"}).status, 0);
}

}  // namespace
}  // namespace devhost_test
