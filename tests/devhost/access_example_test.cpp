// The access example through the real plug-in against the local sandbox: a group, a user in
// it, a role assigned to it, and an alert that everyone may view, by the default group's
// identifier from the data source.
#include <gtest/gtest.h>

#include "devhost_fixture.hpp"

namespace devhost_test {
namespace {

TEST(AccessExample, ApplyRefreshUpdateImportAndDestroy) {
  Sandbox sandbox;
  Workspace workspace;
  Devhost devhost{workspace, kProviderPlugin, sandbox.environment()};
  json config = exampleAt(ORVANT_ACCESS_EXAMPLE);
  liveThrough(
      {
          .config = config,
          .objects = {{"orvant_user_group.ops", "/api/v2/usergroup/"},
                      {"orvant_user.dev", "/api/v2/user/"},
                      {"orvant_role.operators", "/api/v2/role/"},
                      {"orvant_alert.cpu", "/api/v2/alert/"}},
          .applied =
              [&](const Output&, const json& state) {
                json groupId = stateOf(state, "orvant_user_group.ops")["id"];
                EXPECT_EQ(stateOf(state, "orvant_user.dev")["id"], config["resource"]["orvant_user"]["dev"]["email"]);
                EXPECT_EQ(stateOf(state, "orvant_user.dev")["user_groups"], json::array({groupId}));
                EXPECT_EQ(stateOf(state, "orvant_role.operators")["assignees"], json::array({groupId}));
                std::string everyone = stateOf(state, "data.orvant_default_user_group.everyone").value("group_id", "");
                ASSERT_FALSE(everyone.empty());
                EXPECT_NE(everyone, groupId);
                EXPECT_EQ(stateOf(state, "orvant_alert.cpu")["can_view"], json::array({everyone}));
              },
          .change =
              [](json& config) {
                config["resource"]["orvant_role"]["operators"]["permissions"] = {"alerts_management"};
                config["resource"]["orvant_user_group"]["ops"]["description"] = "The people on call.";
              },
          .changed = 2,
          // A role's assignees are not read back: an imported role takes them at the next apply.
          .changedAfterImport = 1,
      },
      sandbox, workspace, devhost);
}

}  // namespace
}  // namespace devhost_test
