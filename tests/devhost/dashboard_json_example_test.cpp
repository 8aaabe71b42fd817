// The exported dashboard example through the real plug-in against the local sandbox: a
// dashboard pasted as the service's own JSON text, with members the model does not know,
// the service's counters and an exporter's white space, settles at once and stays settled.
#include <fstream>

#include <gtest/gtest.h>

#include "devhost_fixture.hpp"

namespace devhost_test {
namespace {

constexpr const char* kDashboardPath = "/api/v2/dashboard/web-tier-from-json";

json exportedExample() {
  std::ifstream in(ORVANT_DASHBOARD_JSON_EXAMPLE);
  return json::parse(in);
}

TEST(DashboardJsonExample, ApplyRefreshUpdateImportAndDestroy) {
  Sandbox sandbox;
  Workspace workspace;
  Devhost devhost{workspace, kProviderPlugin, sandbox.environment()};
  json config = exportedExample();
  workspace.writeJson("main.json", config);

  Output applied = devhost.run({"apply"});
  ASSERT_EQ(applied.status, 0) << applied.all();
  EXPECT_EQ(applied.outLines().back(), "Apply complete! Resources: 1 added, 0 changed, 0 destroyed.");
  std::string id = statesOf(workspace.readJson("state.json"), "orvant_dashboard_json")["web"].value("id", "");
  EXPECT_EQ(id, "web-tier-from-json") << "the URL name is the identifier, not the exported id";
  EXPECT_EQ(sandbox.statusOf(kDashboardPath), 200);

  ASSERT_EQ(devhost.run({"refresh"}).status, 0);
  Output again = devhost.run({"plan", "-detailed-exitcode"});
  EXPECT_EQ(again.status, 0) << "the service's counters and owners show as a change:\n" << again.all();

  json& text = config["resource"]["orvant_dashboard_json"]["web"]["dashboard_json"];
  std::string changed = text.get<std::string>();
  changed.replace(changed.find("Traffic, latency"), 16, "Traffic and latency");
  text = changed;
  workspace.writeJson("main.json", config);
  Output changes = devhost.run({"plan", "-detailed-exitcode"});
  EXPECT_EQ(changes.status, 2) << changes.all();
  EXPECT_EQ(changes.outLines().back(), "Plan: 0 to add, 1 to change, 0 to destroy.") << changes.out;
  ASSERT_EQ(devhost.run({"apply"}).status, 0);
  ASSERT_EQ(devhost.run({"refresh"}).status, 0);
  EXPECT_EQ(devhost.run({"plan", "-detailed-exitcode"}).status, 0) << "the changed text settles";

  std::remove(workspace.path("state.json").c_str());
  Output imported = devhost.run({"import", "orvant_dashboard_json.web", id});
  EXPECT_EQ(imported.status, 0) << imported.all();
  Output afterImport = devhost.run({"plan", "-detailed-exitcode"});
  EXPECT_EQ(afterImport.status, 0) << afterImport.all();

  Output destroyed = devhost.run({"destroy"});
  ASSERT_EQ(destroyed.status, 0) << destroyed.all();
  EXPECT_EQ(destroyed.outLines().back(), "Destroy complete! Resources: 0 added, 0 changed, 1 destroyed.");
  EXPECT_EQ(sandbox.statusOf(kDashboardPath), 404);
}

}  // namespace
}  // namespace devhost_test
