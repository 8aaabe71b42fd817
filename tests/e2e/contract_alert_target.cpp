/*
 * Builds one Contract for the alert target resource and hands it to the shared ResourceContract
 * suite. alertTarget() writes the same target as a configuration, as the record the service stores
 * and as the state expected from them. Nothing is read back after a create, so the state right
 * after creation follows the configuration, while the state after a refresh follows the stored
 * record, and the two are spelled out separately. A second configuration with its own change
 * serves the sandbox fields.
 */
#include "contract.hpp"

namespace e2e {
namespace {

using namespace nlohmann::literals;

Contract alertTarget() {
  // Shared by the read and by the lookup before an update, which are expected to fail with the
  // same text; the lookup before a delete has its own wording, without "Alert".
  const std::string readFailure = "error finding Orvant Alert Target t1. ";
  // Leaves out method, routes, headers and the email settings, so createdState expects null for
  // them even though the stored record has values.
  const json config = R"({"name": "ops", "description": "the ops team", "triggers": ["ALERT_OPENED"],
               "template": "{{alert}}", "recipient": "ops@example.com"})"_json;
  // The record uses other names than the state: title becomes name, customHttpHeaders becomes
  // custom_headers, and the route filter text "env prod" is split into key env and value prod.
  // createdEpochMillis has no place in the state.
  const json stored = R"({"id": "t1", "title": "ops", "description": "the ops team", "triggers": ["ALERT_OPENED"],
               "template": "{{alert}}", "method": "EMAIL", "recipient": "ops@example.com",
               "routes": [{"method": "WEBHOOK", "target": "https://hooks.example/ops", "filter": "env prod"}],
               "emailSubject": "alert", "isHtmlContent": true, "contentType": "text/html",
               "customHttpHeaders": {"X-Team": "ops"}, "createdEpochMillis": 1})"_json;
  const json sandboxConfig =
      R"({"name": "ops hook", "description": "pages ops", "triggers": ["ALERT_OPENED", "ALERT_RESOLVED"],
               "template": "{{alert}}", "method": "WEBHOOK", "recipient": "https://hooks.example/ops",
               "content_type": "application/json", "custom_headers": {"X-Team": "ops"},
               "route": [{"method": "EMAIL", "target": "oncall@example.com",
                          "filter": {"key": "env", "value": "prod"}}]})"_json;
  return {
      .type = "orvant_alert_target",
      .path = "/api/v2/notificant",
      .id = "t1",
      // No read-back after create or update: the planned values stay until the next refresh.
      .readsBack = false,
      // Update and delete find the target by a search on its identifier; there is no trash.
      .searchPath = "/api/v2/search/notificant",
      .deleteQuery = "",
      .vanishedUpdateFailure = "error finding Orvant Alert Target t1",
      .deleteOfVanishedSucceeds = true,
      .createFailure = "error Creating Target ops. ",
      .readFailure = readFailure,
      .updateFailure = "error Updating Target ops. ",
      .updateLookupFailure = readFailure,
      .deleteFailure = "failed to delete Target t1. ",
      .deleteLookupFailure = "error finding Orvant Target t1. ",
      .changedAttribute = "recipient",
      .changedMember = R"("recipient":"oncall@example.com")",
      .config = config,
      .changed = with(config, {{"recipient", "oncall@example.com"}}),
      .stored = stored,
      .storedChanged = with(stored, {{"recipient", "oncall@example.com"}}),
      .state = R"({"id": "t1", "name": "ops", "description": "the ops team", "triggers": ["ALERT_OPENED"],
               "template": "{{alert}}", "method": "EMAIL", "recipient": "ops@example.com",
               "route": [{"method": "WEBHOOK", "target": "https://hooks.example/ops",
                          "filter": {"key": "env", "value": "prod"}}],
               "email_subject": "alert", "is_html_content": true, "content_type": "text/html",
               "custom_headers": {"X-Team": "ops"}})"_json,
      .createdState = R"({"id": "t1", "name": "ops", "description": "the ops team", "triggers": ["ALERT_OPENED"],
               "template": "{{alert}}", "method": null, "recipient": "ops@example.com", "route": null,
               "email_subject": null, "is_html_content": null, "content_type": null, "custom_headers": null})"_json,
      .sandboxConfig = sandboxConfig,
      .sandboxChanged = with(sandboxConfig, {{"recipient", "https://hooks.example/oncall"}}),
      .sandboxChangedAttribute = "recipient",
  };
}

}  // namespace

// Instantiated for ResourceContract alone, since a target has no trash.
INSTANTIATE_TEST_SUITE_P(AlertTarget, ResourceContract, testing::Values(alertTarget()), contractName);

}  // namespace e2e
