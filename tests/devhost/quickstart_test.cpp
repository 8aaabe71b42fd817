// The quickstart's configuration through the real plug-in against the local sandbox: the
// whole life of a derived metric and an alert that refers to it.
#include <fstream>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "devhost_fixture.hpp"

namespace devhost_test {
namespace {

class Quickstart : public testing::Test {
 protected:
  Sandbox sandbox;
  Workspace workspace;
  Devhost devhost{workspace, kProviderPlugin, sandbox.environment()};

  std::string idOf(const std::string& type, const std::string& name) {
    return statesOf(workspace.readJson("state.json"), type)[name].value("id", "");
  }
};

TEST_F(Quickstart, PlanApplyRefreshUpdateImportAndDestroy) {
  json config = exampleAt(ORVANT_QUICKSTART);
  workspace.writeJson("main.json", config);
  std::string metricName = config["resource"]["orvant_derived_metric"]["cpu_rate"]["name"];

  Output planned = devhost.run({"plan"});
  ASSERT_EQ(planned.status, 0) << planned.all();
  EXPECT_TRUE(planned.holdsLine("  + orvant_alert.cpu")) << planned.out;
  EXPECT_TRUE(planned.holdsLine("  + orvant_derived_metric.cpu_rate")) << planned.out;
  EXPECT_TRUE(planned.holdsLine("      condition: (known after apply)")) << "the metric does not exist yet\n"
                                                                          << planned.out;
  EXPECT_EQ(planned.outLines().back(), "Plan: 2 to add, 0 to change, 0 to destroy.");
  EXPECT_FALSE(workspace.exists("state.json")) << "a plan writes no state";

  Output applied = devhost.run({"apply"});
  ASSERT_EQ(applied.status, 0) << applied.all();
  EXPECT_TRUE(std::regex_search(applied.out, std::regex("orvant_derived_metric.cpu_rate: Creation complete after "
                                                        "[0-9.]+s \\[id=[^\\]]+\\]\n[^]*orvant_alert.cpu: Creating")))
      << "the alert is created after the metric it refers to\n"
      << applied.out;
  EXPECT_EQ(applied.outLines().back(), "Apply complete! Resources: 2 added, 0 changed, 0 destroyed.");
  json alerts = statesOf(workspace.readJson("state.json"), "orvant_alert");
  EXPECT_EQ(alerts["cpu"]["condition"], "ts(" + metricName + ") > 80");
  std::string alertId = idOf("orvant_alert", "cpu");
  std::string metricId = idOf("orvant_derived_metric", "cpu_rate");
  EXPECT_EQ(sandbox.statusOf("/api/v2/alert/" + alertId), 200);
  EXPECT_EQ(sandbox.statusOf("/api/v2/derivedmetric/" + metricId), 200);

  Output again = devhost.run({"plan", "-detailed-exitcode"});
  EXPECT_EQ(again.status, 0) << again.all();
  EXPECT_EQ(again.outLines(), std::vector<std::string>{"No changes."});

  Output refreshed = devhost.run({"refresh"});
  EXPECT_EQ(refreshed.status, 0) << refreshed.all();
  EXPECT_TRUE(refreshed.holdsLine("orvant_alert.cpu: Refresh complete")) << refreshed.out;

  config["resource"]["orvant_alert"]["cpu"]["minutes"] = 10;
  config["resource"]["orvant_derived_metric"]["cpu_rate"]["name"] = "quickstart.cpu.renamed";
  workspace.writeJson("main.json", config);
  Output changes = devhost.run({"plan", "-detailed-exitcode"});
  EXPECT_EQ(changes.status, 2) << changes.all();
  EXPECT_TRUE(changes.holdsLine("      minutes: 5 \u2192 10")) << changes.out;
  EXPECT_TRUE(changes.holdsLine("      name: \"" + metricName + "\" \u2192 \"quickstart.cpu.renamed\""))
      << changes.out;
  EXPECT_EQ(changes.outLines().back(), "Plan: 0 to add, 2 to change, 0 to destroy.");
  Output updated = devhost.run({"apply"});
  ASSERT_EQ(updated.status, 0) << updated.all();
  alerts = statesOf(workspace.readJson("state.json"), "orvant_alert");
  EXPECT_EQ(alerts["cpu"]["condition"], "ts(quickstart.cpu.renamed) > 80") << "the reference follows the new name";
  EXPECT_EQ(devhost.run({"plan", "-detailed-exitcode"}).status, 0);

  // The same objects imported into a new state plan no change either.
  std::string kept = workspace.read("state.json");
  std::remove(workspace.path("state.json").c_str());
  for (const auto& [address, id] :
       {std::pair{"orvant_alert.cpu", alertId}, {"orvant_derived_metric.cpu_rate", metricId}}) {
    Output imported = devhost.run({"import", address, id});
    EXPECT_EQ(imported.status, 0) << imported.all();
    EXPECT_TRUE(imported.holdsLine(std::string(address) + ": Import complete [id=" + id + "]")) << imported.out;
  }
  Output afterImport = devhost.run({"plan", "-detailed-exitcode"});
  EXPECT_EQ(afterImport.status, 0) << afterImport.all();
  EXPECT_EQ(devhost.run({"import", "orvant_alert.cpu", alertId}).status, 1) << "already in the state";

  Output destroyed = devhost.run({"destroy"});
  ASSERT_EQ(destroyed.status, 0) << destroyed.all();
  EXPECT_TRUE(std::regex_search(destroyed.out, std::regex("orvant_alert.cpu: Destruction complete[^]*"
                                                          "orvant_derived_metric.cpu_rate: Destroying")))
      << "the alert goes before the metric it refers to\n"
      << destroyed.out;
  EXPECT_EQ(destroyed.outLines().back(), "Destroy complete! Resources: 0 added, 0 changed, 2 destroyed.");
  EXPECT_EQ(workspace.readJson("state.json")["resources"], json::array());
  EXPECT_EQ(sandbox.statusOf("/api/v2/alert/" + alertId), 404);
  EXPECT_EQ(sandbox.statusOf("/api/v2/derivedmetric/" + metricId), 404);

  Output shown = devhost.run({"show"});
  EXPECT_EQ(shown.status, 0) << shown.all();
  EXPECT_NE(shown.out.find("holds no objects"), std::string::npos) << shown.out;
}

TEST_F(Quickstart, IndependentObjectsAreAppliedInParallelAndAllExist) {
  json metrics = json::object();
  for (int i = 0; i < 8; ++i) {
    metrics[numbered("m", i)] = {{"name", numbered("parallel.", i)}, {"query", "ts(x)"}, {"minutes", 1}};
  }
  workspace.writeJson("main.json", {{"resource", {{"orvant_derived_metric", metrics}}}});

  Output applied = devhost.run({"apply", "-parallelism", "4"});
  ASSERT_EQ(applied.status, 0) << applied.all();
  EXPECT_EQ(applied.outLines().back(), "Apply complete! Resources: 8 added, 0 changed, 0 destroyed.");
  json states = statesOf(workspace.readJson("state.json"), "orvant_derived_metric");
  ASSERT_EQ(states.size(), 8u);
  for (const auto& [name, state] : states.items()) {
    EXPECT_EQ(sandbox.statusOf("/api/v2/derivedmetric/" + state["id"].get<std::string>()), 200) << name;
  }
  EXPECT_EQ(devhost.run({"plan", "-detailed-exitcode"}).status, 0);
}

}  // namespace
}  // namespace devhost_test
