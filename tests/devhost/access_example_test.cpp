// The access example through the real plug-in against the local sandbox: a group, a user in
// it, a role assigned to it, and an alert that everyone may view, by the default group's
// identifier from the data source.
#include <fstream>

#include <gtest/gtest.h>

#include "devhost_fixture.hpp"

namespace devhost_test {
namespace {

json accessExample() {
  std::ifstream in(ORVANT_ACCESS_EXAMPLE);
  return json::parse(in);
}

TEST(AccessExample, ApplyRefreshUpdateImportAndDestroy) {
  Sandbox sandbox;
  Workspace workspace;
  Devhost devhost{workspace, kProviderPlugin, sandbox.environment()};
  json config = accessExample();
  workspace.writeJson("main.json", config);

  Output applied = devhost.run({"apply"});
  ASSERT_EQ(applied.status, 0) << applied.all();
  EXPECT_EQ(applied.outLines().back(), "Apply complete! Resources: 4 added, 0 changed, 0 destroyed.");
  json state = workspace.readJson("state.json");
  std::string groupId = statesOf(state, "orvant_user_group")["ops"].value("id", "");
  std::string roleId = statesOf(state, "orvant_role")["operators"].value("id", "");
  std::string alertId = statesOf(state, "orvant_alert")["cpu"].value("id", "");
  std::string email = config["resource"]["orvant_user"]["dev"]["email"];
  ASSERT_FALSE(groupId.empty());
  EXPECT_EQ(statesOf(state, "orvant_user")["dev"]["id"], email);
  EXPECT_EQ(statesOf(state, "orvant_user")["dev"]["user_groups"], json::array({groupId}));
  EXPECT_EQ(statesOf(state, "orvant_role")["operators"]["assignees"], json::array({groupId}));
  std::string everyone = statesOf(state, "orvant_default_user_group", "data")["everyone"].value("group_id", "");
  ASSERT_FALSE(everyone.empty());
  EXPECT_NE(everyone, groupId);
  EXPECT_EQ(statesOf(state, "orvant_alert")["cpu"]["can_view"], json::array({everyone}));
  EXPECT_EQ(sandbox.statusOf("/api/v2/role/" + roleId), 200);

  Output refreshed = devhost.run({"refresh"});
  ASSERT_EQ(refreshed.status, 0) << refreshed.all();
  Output again = devhost.run({"plan", "-detailed-exitcode"});
  EXPECT_EQ(again.status, 0) << again.all();

  config["resource"]["orvant_role"]["operators"]["permissions"] = {"alerts_management"};
  config["resource"]["orvant_user_group"]["ops"]["description"] = "The people on call.";
  workspace.writeJson("main.json", config);
  Output changes = devhost.run({"plan", "-detailed-exitcode"});
  EXPECT_EQ(changes.status, 2) << changes.all();
  EXPECT_EQ(changes.outLines().back(), "Plan: 0 to add, 2 to change, 0 to destroy.") << changes.out;
  ASSERT_EQ(devhost.run({"apply"}).status, 0);
  ASSERT_EQ(devhost.run({"refresh"}).status, 0);
  EXPECT_EQ(devhost.run({"plan", "-detailed-exitcode"}).status, 0) << "the changes settle";

  std::remove(workspace.path("state.json").c_str());
  for (const auto& [address, id] : {std::pair{"orvant_user_group.ops", groupId}, {"orvant_user.dev", email},
                                    {"orvant_role.operators", roleId}, {"orvant_alert.cpu", alertId}}) {
    Output imported = devhost.run({"import", address, id});
    EXPECT_EQ(imported.status, 0) << imported.all();
  }
  // A role's assignees are not read back: an imported role takes them at the next apply.
  Output afterImport = devhost.run({"plan", "-detailed-exitcode"});
  EXPECT_EQ(afterImport.status, 2) << afterImport.all();
  EXPECT_EQ(afterImport.outLines().back(), "Plan: 0 to add, 1 to change, 0 to destroy.") << afterImport.out;
  ASSERT_EQ(devhost.run({"apply"}).status, 0);
  EXPECT_EQ(devhost.run({"plan", "-detailed-exitcode"}).status, 0);

  Output destroyed = devhost.run({"destroy"});
  ASSERT_EQ(destroyed.status, 0) << destroyed.all();
  EXPECT_EQ(destroyed.outLines().back(), "Destroy complete! Resources: 0 added, 0 changed, 4 destroyed.");
  for (const std::string& path : {"/api/v2/usergroup/" + groupId, "/api/v2/role/" + roleId, "/api/v2/alert/" + alertId}) {
    EXPECT_EQ(sandbox.statusOf(path), 404) << path;
  }
}

}  // namespace
}  // namespace devhost_test
