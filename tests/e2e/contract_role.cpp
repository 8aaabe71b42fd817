#include "contract.hpp"

namespace e2e {
namespace {

using namespace nlohmann::literals;

// A role is found by a search, which answers 406 for one that is gone; its update looks
// nothing up first, its delete reads the role again after deleting it, and its failures
// are the service's own, unwrapped. Assignees are never read back.
Contract role() {
  const json config = {{"name", "admin"}, {"description", "runs things"}};
  const json stored = R"({"id": "r1", "name": "admin", "description": "runs things", "customer": "c",
               "createdEpochMillis": 1, "linkedGroupsCount": 1, "sampleLinkedGroups": [{"id": "g1"}]})"_json;
  const json state = {{"id", "r1"},
                      {"name", "admin"},
                      {"description", "runs things"},
                      {"permissions", json::array()},
                      {"assignees", nullptr}};
  const json sandboxConfig = {{"name", "operators"},
                              {"description", "runs things"},
                              {"permissions", {"alerts_management"}}};
  return {
      .type = "orvant_role",
      .path = "/api/v2/role",
      .id = "r1",
      .readsBack = true,
      .readSearchPath = "/api/v2/search/role",
      .searchPath = "/api/v2/search/role",
      .updateLooksUp = false,
      .deleteReadsBack = true,
      .deleteQuery = "",
      .vanishedUpdateFailure = nullptr,
      .deleteOfVanishedSucceeds = true,
      .failuresNameTheObject = false,
      .createFailure = "error trying to create role admin. ",
      .readFailure = "",
      .updateFailure = "",
      .updateLookupFailure = "",
      .deleteFailure = "",
      .deleteLookupFailure = "",
      .changedAttribute = "description",
      .changedMember = R"("description":"runs more")",
      .unreadAttributes = {"assignees"},
      .config = config,
      .changed = with(config, {{"description", "runs more"}}),
      .stored = stored,
      .storedChanged = with(stored, {{"description", "runs more"}}),
      .state = state,
      .createdState = state,
      .sandboxConfig = sandboxConfig,
      .sandboxChanged = with(sandboxConfig, {{"description", "runs more"}}),
      .sandboxChangedAttribute = "description",
  };
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Role, ResourceContract, testing::Values(role()), contractName);

}  // namespace e2e
