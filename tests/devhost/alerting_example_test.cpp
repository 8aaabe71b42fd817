// The alerting example through the real plug-in against the local sandbox: an alert target
// with routes and headers, and an alert that notifies it.
#include <cstdio>

#include <gtest/gtest.h>

#include "devhost_fixture.hpp"

namespace devhost_test {
namespace {

TEST(AlertingExample, ApplyRefreshUpdateImportAndDestroy) {
  Sandbox sandbox;
  Workspace workspace;
  Devhost devhost{workspace, kProviderPlugin, sandbox.environment()};
  json config = exampleAt(ORVANT_ALERTING_EXAMPLE);
  workspace.writeJson("main.json", config);

  Output applied = devhost.run({"apply"});
  ASSERT_EQ(applied.status, 0) << applied.all();
  EXPECT_EQ(applied.outLines().back(), "Apply complete! Resources: 2 added, 0 changed, 0 destroyed.");
  json state = workspace.readJson("state.json");
  std::string targetId = statesOf(state, "orvant_alert_target")["ops"].value("id", "");
  std::string alertId = statesOf(state, "orvant_alert")["cpu"].value("id", "");
  ASSERT_FALSE(targetId.empty());
  EXPECT_EQ(statesOf(state, "orvant_alert")["cpu"]["target"], targetId) << "the alert notifies the target";
  EXPECT_EQ(sandbox.statusOf("/api/v2/notificant/" + targetId), 200);

  Output refreshed = devhost.run({"refresh"});
  ASSERT_EQ(refreshed.status, 0) << refreshed.all();
  json routes = statesOf(workspace.readJson("state.json"), "orvant_alert_target")["ops"]["route"];
  EXPECT_EQ(routes.size(), 2u) << routes.dump();
  Output again = devhost.run({"plan", "-detailed-exitcode"});
  EXPECT_EQ(again.status, 0) << again.all();

  config["resource"]["orvant_alert_target"]["ops"]["route"][0]["filter"]["value"] = "staging";
  workspace.writeJson("main.json", config);
  Output changes = devhost.run({"plan", "-detailed-exitcode"});
  EXPECT_EQ(changes.status, 2) << changes.all();
  EXPECT_EQ(changes.outLines().back(), "Plan: 0 to add, 1 to change, 0 to destroy.") << changes.out;
  ASSERT_EQ(devhost.run({"apply"}).status, 0);
  ASSERT_EQ(devhost.run({"refresh"}).status, 0);
  EXPECT_EQ(devhost.run({"plan", "-detailed-exitcode"}).status, 0) << "the changed route settles";

  std::remove(workspace.path("state.json").c_str());
  for (const auto& [address, id] : {std::pair{"orvant_alert_target.ops", targetId}, {"orvant_alert.cpu", alertId}}) {
    Output imported = devhost.run({"import", address, id});
    EXPECT_EQ(imported.status, 0) << imported.all();
  }
  Output afterImport = devhost.run({"plan", "-detailed-exitcode"});
  EXPECT_EQ(afterImport.status, 0) << afterImport.all();

  Output destroyed = devhost.run({"destroy"});
  ASSERT_EQ(destroyed.status, 0) << destroyed.all();
  EXPECT_EQ(destroyed.outLines().back(), "Destroy complete! Resources: 0 added, 0 changed, 2 destroyed.");
  EXPECT_EQ(sandbox.statusOf("/api/v2/notificant/" + targetId), 404);
  EXPECT_EQ(sandbox.statusOf("/api/v2/alert/" + alertId), 404);
}

}  // namespace
}  // namespace devhost_test
