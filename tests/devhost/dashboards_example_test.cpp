// The dashboards example through the real plug-in against the local sandbox: a dashboard of
// two sections with line, table, sparkline and markdown charts, parameters, tags and viewers,
// through its whole life with no change in any plan that should have none.
#include <cstdio>
#include <fstream>

#include <gtest/gtest.h>

#include "devhost_fixture.hpp"

namespace devhost_test {
namespace {

json dashboardsExample() {
  std::ifstream in(ORVANT_DASHBOARDS_EXAMPLE);
  return json::parse(in);
}

TEST(DashboardsExample, ApplyRefreshUpdateImportAndDestroyWithoutSpuriousChanges) {
  Sandbox sandbox;
  Workspace workspace;
  Devhost devhost{workspace, kProviderPlugin, sandbox.environment()};
  json config = dashboardsExample();
  workspace.writeJson("main.json", config);
  const std::string path = "/api/v2/dashboard/web-tier";

  Output applied = devhost.run({"apply"});
  ASSERT_EQ(applied.status, 0) << applied.all();
  EXPECT_EQ(applied.outLines().back(), "Apply complete! Resources: 1 added, 0 changed, 0 destroyed.");
  json web = statesOf(workspace.readJson("state.json"), "orvant_dashboard")["web"];
  EXPECT_EQ(web["id"], "web-tier");
  EXPECT_EQ(web["can_view"], json::array({"everyone-in-engineering"}));
  EXPECT_EQ(web["section"].size(), 2u);
  EXPECT_EQ(sandbox.statusOf(path), 200);
  Output planned = devhost.run({"plan", "-detailed-exitcode"});
  EXPECT_EQ(planned.status, 0) << planned.all();

  Output refreshed = devhost.run({"refresh"});
  ASSERT_EQ(refreshed.status, 0) << refreshed.all();
  Output afterRefresh = devhost.run({"plan", "-detailed-exitcode"});
  EXPECT_EQ(afterRefresh.status, 0) << afterRefresh.all();

  auto& dashboard = config["resource"]["orvant_dashboard"]["web"];
  dashboard["tags"].push_back("beta");
  dashboard["section"][0]["row"][1]["chart"][0]["chart_setting"][0]["ymax"] = 2000.1;
  workspace.writeJson("main.json", config);
  Output changes = devhost.run({"plan", "-detailed-exitcode"});
  EXPECT_EQ(changes.status, 2) << changes.all();
  EXPECT_EQ(changes.outLines().back(), "Plan: 0 to add, 1 to change, 0 to destroy.") << changes.out;
  Output updated = devhost.run({"apply"});
  ASSERT_EQ(updated.status, 0) << updated.all();
  ASSERT_EQ(devhost.run({"refresh"}).status, 0);
  json after = statesOf(workspace.readJson("state.json"), "orvant_dashboard")["web"];
  EXPECT_EQ(after["tags"], json::array({"beta", "team-frontend", "web"}));
  EXPECT_EQ(after["can_view"], json::array({"everyone-in-engineering"})) << "an update keeps the viewers";
  Output settled = devhost.run({"plan", "-detailed-exitcode"});
  EXPECT_EQ(settled.status, 0) << settled.all();

  std::remove(workspace.path("state.json").c_str());
  Output imported = devhost.run({"import", "orvant_dashboard.web", "web-tier"});
  ASSERT_EQ(imported.status, 0) << imported.all();
  Output afterImport = devhost.run({"plan", "-detailed-exitcode"});
  EXPECT_EQ(afterImport.status, 0) << afterImport.all();

  Output destroyed = devhost.run({"destroy"});
  ASSERT_EQ(destroyed.status, 0) << destroyed.all();
  EXPECT_EQ(destroyed.outLines().back(), "Destroy complete! Resources: 0 added, 0 changed, 1 destroyed.");
  EXPECT_EQ(sandbox.statusOf(path), 404);
}

}  // namespace
}  // namespace devhost_test
