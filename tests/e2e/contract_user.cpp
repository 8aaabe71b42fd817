/*
 * Builds the contract for orvant_user, whose service answers use other names than its state does.
 * The answer's identifier supplies both id and email, and groups supplies permissions, so a change
 * is configured under one name and looked for in the request under the other. The result feeds the
 * resource suite only.
 */
#include "contract.hpp"

namespace e2e {
namespace {

using namespace nlohmann::literals;

// A user is named by the e-mail address and found by a search, for the read as for the
// update and delete; the create mails the new user.
Contract user() {
  // Shared by the read and by the lookups ahead of update and delete, which must all fail with the
  // same words.
  const std::string readFailure = "error finding Orvant User a@x. ";
  const json config = {{"email", "a@x"}, {"permissions", {"p1"}}};
  // userGroups holds objects, of which the state keeps only the ids: [{"id": "g1", "name": "ops"}]
  // becomes ["g1"]. lastSuccessfulLogin does not reach the state.
  const json stored = R"({"identifier": "a@x", "customer": "c", "lastSuccessfulLogin": 7, "groups": ["p1"],
               "userGroups": [{"id": "g1", "name": "ops"}]})"_json;
  const json state = {
      {"id", "a@x"}, {"email", "a@x"}, {"permissions", {"p1"}}, {"user_groups", {"g1"}}, {"customer", "c"}};
  const json sandboxConfig = {{"email", "dev@example.com"}, {"permissions", {"dashboard_management"}}};
  return {
      .type = "orvant_user",
      .path = "/api/v2/user",
      .id = "a@x",
      .idKey = "identifier",
      .readsBack = true,
      .readSearchPath = "/api/v2/search/user",
      .searchPath = "/api/v2/search/user",
      .deleteQuery = "",
      .vanishedUpdateFailure = nullptr,
      .deleteOfVanishedSucceeds = true,
      .createFailure = "failed to create new user, ",
      .createWithoutIdFailure = "failed to create new user, the service's answer for a@x carries no id",
      .readFailure = readFailure,
      .updateFailure = "error updating Orvant User a@x. ",
      .updateLookupFailure = readFailure,
      .deleteFailure = "error deleting Orvant User a@x. ",
      .deleteLookupFailure = readFailure,
      .changedAttribute = "permissions",
      .changedMember = R"("groups":["p2"])",
      .config = config,
      .changed = with(config, {{"permissions", {"p2"}}}),
      .stored = stored,
      .storedChanged = with(stored, {{"groups", {"p2"}}}),
      .state = state,
      .createdState = state,
      .sandboxConfig = sandboxConfig,
      .sandboxChanged = with(sandboxConfig, {{"permissions", {"alerts_management", "dashboard_management"}}}),
      .sandboxChangedAttribute = "permissions",
  };
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(User, ResourceContract, testing::Values(user()), contractName);

}  // namespace e2e
