/*
 * Describes how orvant_alert behaves as one Contract value and runs the shared ResourceContract
 * and TrashContract suites on it. The configuration, the service's record and the expected states
 * all picture the same alert, a1 named cpu, so a value changed in one has to be changed in the
 * others. The changed versions are derived from the originals by replacing a single member,
 * minutes from 5 to 10.
 */
#include "contract.hpp"

namespace e2e {
namespace {

using namespace nlohmann::literals;

Contract alert() {
  // Also serves as the delete's lookup failure, because the delete fetches the alert first. This
  // message names the identifier, a1, while the update's names the alert, cpu.
  const std::string readFailure = "error finding Orvant Alert a1. ";
  const std::string updateFailure = "error Updating Alert cpu. ";
  const json config =
      R"({"name": "cpu", "condition": "ts(cpu) > 1", "severity": "warn", "minutes": 5, "tags": ["t"]})"_json;
  // The service keeps the severity in capitals. The state after a read therefore has WARN, while
  // the state after a create still has the configured warn.
  const json stored =
      R"({"id": "a1", "name": "cpu", "alertType": "CLASSIC", "additionalInformation": "", "targets": null,
               "condition": "ts(cpu) > 1", "conditions": null, "minutes": 5,
               "notificationResendFrequencyMinutes": 0, "severity": "WARN", "tags": {"customerTags": ["t"]},
               "status": ["CHECKING"], "acl": {}})"_json;
  const json sandboxConfig = R"({"name": "cpu high", "condition": "ts(cpu) > 80\n", "severity": "warn", "minutes": 5,
               "tags": ["web"], "can_view": ["ops-group"]})"_json;
  // Members not named here keep their defaults. With no search path, lookups and reads are fetches
  // of /api/v2/alert/a1.
  return {
      .type = "orvant_alert",
      .path = "/api/v2/alert",
      .id = "a1",
      .readsBack = false,
      .searchPath = nullptr,
      .deleteQuery = "skipTrash=true",
      .vanishedUpdateFailure = nullptr,
      // The alert's delete looks the alert up first and reports one that is gone.
      .deleteOfVanishedSucceeds = false,
      .createFailure = "error creating Alert cpu. ",
      .readFailure = readFailure,
      .updateFailure = updateFailure,
      .updateLookupFailure = updateFailure,
      .deleteFailure = "failed to delete Alert a1. ",
      .deleteLookupFailure = readFailure,
      .changedAttribute = "minutes",
      .changedMember = R"("minutes":10)",
      .config = config,
      .changed = with(config, {{"minutes", 10}}),
      .stored = stored,
      .storedChanged = with(stored, {{"minutes", 10}}),
      .state = R"({"id": "a1", "name": "cpu", "alert_type": "CLASSIC", "target": "", "condition": "ts(cpu) > 1",
               "conditions": {}, "threshold_targets": {}, "additional_information": "", "display_expression": "",
               "minutes": 5, "resolve_after_minutes": 0, "notification_resend_frequency_minutes": 0,
               "severity": "WARN", "tags": ["t"], "can_view": [], "can_modify": []})"_json,
      // No read-back: the planned values stay until the next refresh.
      .createdState =
          R"({"id": "a1", "name": "cpu", "alert_type": "CLASSIC", "target": null, "condition": "ts(cpu) > 1",
               "conditions": null, "threshold_targets": null, "additional_information": null,
               "display_expression": null, "minutes": 5, "resolve_after_minutes": null,
               "notification_resend_frequency_minutes": null, "severity": "warn", "tags": ["t"],
               "can_view": null, "can_modify": null})"_json,
      .sandboxConfig = sandboxConfig,
      .sandboxChanged = with(sandboxConfig, {{"condition", "ts(cpu) > 90"}}),
      .sandboxChangedAttribute = "condition",
  };
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Alert, ResourceContract, testing::Values(alert()), contractName);
// Deriving from ResourceContract gives TrashContract its helpers but not its tests, so each suite
// needs its own instantiation.
INSTANTIATE_TEST_SUITE_P(Alert, TrashContract, testing::Values(alert()), contractName);

}  // namespace e2e
