/*
 * Builds the contract for orvant_user_group, the one that sets readKeepsVanished. A refresh that
 * meets a 404 must report it and keep the state, and the sandbox run expects the same. With both
 * lookups switched off, the update and delete cases end after the refused request.
 */
#include "contract.hpp"

namespace e2e {
namespace {

using namespace nlohmann::literals;

// A group's refresh fails on a group the service no longer has; its update and delete look
// nothing up first.
Contract userGroup() {
  const std::string updateFailure = "unable to update user group g1, ";
  const std::string deleteFailure = "unable to delete user group g1, ";
  const json config = {{"name", "ops"}, {"description", "the ops team"}};
  // The same pair of configurations serves the scripted service and the sandbox, so an edit here
  // affects both.
  const json changed = with(config, {{"description", "on call"}});
  // Carries users, roles and properties on purpose beyond the expected state below: an import must
  // leave them out, or the comparison with the state fails.
  const json stored = R"({"id": "g1", "name": "ops", "description": "the ops team", "customer": "c", "userCount": 2,
               "users": ["a@x", "b@x"], "roles": [{"id": "r1", "name": "admin"}],
               "properties": {"nameEditable": true, "permissionsEditable": true, "usersEditable": true,
                              "rolesEditable": true}})"_json;
  const json state = {{"id", "g1"}, {"name", "ops"}, {"description", "the ops team"}};
  return {
      .type = "orvant_user_group",
      .path = "/api/v2/usergroup",
      .id = "g1",
      .readsBack = true,
      .searchPath = nullptr,
      .readKeepsVanished = true,
      .updateLooksUp = false,
      .deleteLooksUp = false,
      .deleteQuery = "",
      .vanishedUpdateFailure = nullptr,
      .deleteOfVanishedSucceeds = false,
      .createFailure = "failed to create user group, ",
      .createWithoutIdFailure = "failed to create user group, the service's answer for ops carries no id",
      .readFailure = "unable to find user group g1, ",
      .updateFailure = updateFailure,
      .updateLookupFailure = updateFailure,
      .deleteFailure = deleteFailure,
      .deleteLookupFailure = deleteFailure,
      .changedAttribute = "description",
      .changedMember = R"("description":"on call")",
      .config = config,
      .changed = changed,
      .stored = stored,
      .storedChanged = with(stored, {{"description", "on call"}}),
      .state = state,
      .createdState = state,
      .sandboxConfig = config,
      .sandboxChanged = changed,
      .sandboxChangedAttribute = "description",
  };
}

}  // namespace

// Only the resource suite runs for groups; the trash cases are not instantiated here.
INSTANTIATE_TEST_SUITE_P(UserGroup, ResourceContract, testing::Values(userGroup()), contractName);

}  // namespace e2e
