// What every resource type owes its users, through the built plug-in: create with the
// answer recorded, an answer without an identifier recorded as nothing, a vanished object
// forgotten and any other failure reported with the state kept, update, delete, import, every
// declared attribute stored, and a whole life against the sandbox. One fixture per type says
// what differs: paths, a minimal configuration, a stored answer, the state and the messages.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "provider_session.hpp"
#include "sandbox_session.hpp"
#include "support/refusing_port.hpp"

namespace e2e {
namespace {

using namespace nlohmann::literals;

struct DerivedMetricContract {
  static constexpr const char* type = "orvant_derived_metric";
  static constexpr const char* path = "/api/v2/derivedmetric";
  static constexpr const char* id = "m1";
  static constexpr bool readsBack = true;
  // Update and delete fetch the object by its identifier.
  static constexpr const char* searchPath = nullptr;
  static constexpr const char* deleteQuery = "skipTrash=true";
  static constexpr const char* vanishedUpdateFailure = nullptr;  // the update forgets it
  static constexpr bool deleteOfVanishedSucceeds = true;
  static constexpr const char* createFailure = "error creating Derived Metric cpu. ";
  static constexpr const char* readFailure = "unable to find Orvant Derived Metric m1. ";
  static constexpr const char* updateFailure = "unable to update Orvant Derived Metric m1, ";
  static constexpr const char* updateLookupFailure = updateFailure;
  static constexpr const char* deleteFailure = "error trying to delete Orvant Derived Metric m1. ";
  static constexpr const char* deleteLookupFailure = readFailure;
  static constexpr const char* changedAttribute = "minutes";
  static constexpr const char* changedMember = R"("minutes":10)";
  static constexpr const char* sandboxChangedAttribute = "minutes";

  static json config() { return {{"name", "cpu"}, {"query", "ts(cpu)"}, {"minutes", 5}}; }
  static json changed() { return with(config(), {{"minutes", 10}}); }
  // The metric as the service keeps it, bookkeeping included.
  static json stored() {
    return R"x({"id": "m1", "name": "cpu", "query": "ts(cpu)", "minutes": 5, "tags": {"customerTags": ["t"]},
                "additionalInformation": "info", "status": ["ACTIVE"], "createUserId": "someone"})x"_json;
  }
  static json storedChanged() { return with(stored(), {{"minutes", 10}}); }
  static json state() {
    return {{"id", "m1"},    {"name", "cpu"}, {"query", "ts(cpu)"}, {"minutes", 5}, {"additional_information", "info"},
            {"tags", {"t"}}};
  }
  static json createdState() { return state(); }

  static json sandboxConfig() {
    return {{"name", "cpu-rate"}, {"query", "rate(ts(cpu))"}, {"minutes", 5}, {"tags", {"team", "web"}}};
  }
  static json sandboxChanged() { return with(sandboxConfig(), {{"minutes", 10}}); }
};

struct AlertContract {
  static constexpr const char* type = "orvant_alert";
  static constexpr const char* path = "/api/v2/alert";
  static constexpr const char* id = "a1";
  static constexpr bool readsBack = false;
  static constexpr const char* searchPath = nullptr;
  static constexpr const char* deleteQuery = "skipTrash=true";
  static constexpr const char* vanishedUpdateFailure = nullptr;
  // The alert's delete looks the alert up first and reports one that is gone.
  static constexpr bool deleteOfVanishedSucceeds = false;
  static constexpr const char* createFailure = "error creating Alert cpu. ";
  static constexpr const char* readFailure = "error finding Orvant Alert a1. ";
  static constexpr const char* updateFailure = "error Updating Alert cpu. ";
  static constexpr const char* updateLookupFailure = updateFailure;
  static constexpr const char* deleteFailure = "failed to delete Alert a1. ";
  static constexpr const char* deleteLookupFailure = readFailure;
  static constexpr const char* changedAttribute = "minutes";
  static constexpr const char* changedMember = R"("minutes":10)";
  static constexpr const char* sandboxChangedAttribute = "condition";

  static json config() {
    return R"({"name": "cpu", "condition": "ts(cpu) > 1", "severity": "warn", "minutes": 5, "tags": ["t"]})"_json;
  }
  static json changed() { return with(config(), {{"minutes", 10}}); }
  static json stored() {
    return R"({"id": "a1", "name": "cpu", "alertType": "CLASSIC", "additionalInformation": "", "targets": null,
               "condition": "ts(cpu) > 1", "conditions": null, "minutes": 5,
               "notificationResendFrequencyMinutes": 0, "severity": "WARN", "tags": {"customerTags": ["t"]},
               "status": ["CHECKING"], "acl": {}})"_json;
  }
  static json storedChanged() { return with(stored(), {{"minutes", 10}}); }
  static json state() {
    return R"({"id": "a1", "name": "cpu", "alert_type": "CLASSIC", "target": "", "condition": "ts(cpu) > 1",
               "conditions": {}, "threshold_targets": {}, "additional_information": "", "display_expression": "",
               "minutes": 5, "resolve_after_minutes": 0, "notification_resend_frequency_minutes": 0,
               "severity": "WARN", "tags": ["t"], "can_view": [], "can_modify": []})"_json;
  }
  // No read-back: the planned values stay until the next refresh.
  static json createdState() {
    return R"({"id": "a1", "name": "cpu", "alert_type": "CLASSIC", "target": null, "condition": "ts(cpu) > 1",
               "conditions": null, "threshold_targets": null, "additional_information": null,
               "display_expression": null, "minutes": 5, "resolve_after_minutes": null,
               "notification_resend_frequency_minutes": null, "severity": "warn", "tags": ["t"],
               "can_view": null, "can_modify": null})"_json;
  }

  static json sandboxConfig() {
    return R"({"name": "cpu high", "condition": "ts(cpu) > 80\n", "severity": "warn", "minutes": 5,
               "tags": ["web"], "can_view": ["ops-group"]})"_json;
  }
  static json sandboxChanged() { return with(sandboxConfig(), {{"condition", "ts(cpu) > 90"}}); }
};

struct AlertTargetContract {
  static constexpr const char* type = "orvant_alert_target";
  static constexpr const char* path = "/api/v2/notificant";
  static constexpr const char* id = "t1";
  // No read-back after create or update: the planned values stay until the next refresh.
  static constexpr bool readsBack = false;
  // Update and delete find the target by a search on its identifier; there is no trash.
  static constexpr const char* searchPath = "/api/v2/search/notificant";
  static constexpr const char* deleteQuery = "";
  static constexpr const char* vanishedUpdateFailure = "error finding Orvant Alert Target t1";
  static constexpr bool deleteOfVanishedSucceeds = true;
  static constexpr const char* createFailure = "error Creating Target ops. ";
  static constexpr const char* readFailure = "error finding Orvant Alert Target t1. ";
  static constexpr const char* updateFailure = "error Updating Target ops. ";
  static constexpr const char* updateLookupFailure = readFailure;
  static constexpr const char* deleteFailure = "failed to delete Target t1. ";
  static constexpr const char* deleteLookupFailure = "error finding Orvant Target t1. ";
  static constexpr const char* changedAttribute = "recipient";
  static constexpr const char* changedMember = R"("recipient":"oncall@example.com")";
  static constexpr const char* sandboxChangedAttribute = "recipient";

  static json config() {
    return R"({"name": "ops", "description": "the ops team", "triggers": ["ALERT_OPENED"],
               "template": "{{alert}}", "recipient": "ops@example.com"})"_json;
  }
  static json changed() { return with(config(), {{"recipient", "oncall@example.com"}}); }
  static json stored() {
    return R"({"id": "t1", "title": "ops", "description": "the ops team", "triggers": ["ALERT_OPENED"],
               "template": "{{alert}}", "method": "EMAIL", "recipient": "ops@example.com",
               "routes": [{"method": "WEBHOOK", "target": "https://hooks.example/ops", "filter": "env prod"}],
               "emailSubject": "alert", "isHtmlContent": true, "contentType": "text/html",
               "customHttpHeaders": {"X-Team": "ops"}, "createdEpochMillis": 1})"_json;
  }
  static json storedChanged() { return with(stored(), {{"recipient", "oncall@example.com"}}); }
  static json state() {
    return R"({"id": "t1", "name": "ops", "description": "the ops team", "triggers": ["ALERT_OPENED"],
               "template": "{{alert}}", "method": "EMAIL", "recipient": "ops@example.com",
               "route": [{"method": "WEBHOOK", "target": "https://hooks.example/ops",
                          "filter": {"key": "env", "value": "prod"}}],
               "email_subject": "alert", "is_html_content": true, "content_type": "text/html",
               "custom_headers": {"X-Team": "ops"}})"_json;
  }
  static json createdState() {
    return R"({"id": "t1", "name": "ops", "description": "the ops team", "triggers": ["ALERT_OPENED"],
               "template": "{{alert}}", "method": null, "recipient": "ops@example.com", "route": null,
               "email_subject": null, "is_html_content": null, "content_type": null, "custom_headers": null})"_json;
  }

  static json sandboxConfig() {
    return R"({"name": "ops hook", "description": "pages ops", "triggers": ["ALERT_OPENED", "ALERT_RESOLVED"],
               "template": "{{alert}}", "method": "WEBHOOK", "recipient": "https://hooks.example/ops",
               "content_type": "application/json", "custom_headers": {"X-Team": "ops"},
               "route": [{"method": "EMAIL", "target": "oncall@example.com",
                          "filter": {"key": "env", "value": "prod"}}]})"_json;
  }
  static json sandboxChanged() { return with(sandboxConfig(), {{"recipient", "https://hooks.example/oncall"}}); }
};

// A user is named by the e-mail address and found by a search, for the read as for the
// update and delete; the create mails the new user.
struct UserContract {
  static constexpr const char* type = "orvant_user";
  static constexpr const char* path = "/api/v2/user";
  static constexpr const char* id = "a@x";
  static constexpr const char* idKey = "identifier";
  static constexpr bool readsBack = true;
  static constexpr const char* readSearchPath = "/api/v2/search/user";
  static constexpr const char* searchPath = "/api/v2/search/user";
  static constexpr const char* deleteQuery = "";
  static constexpr const char* vanishedUpdateFailure = nullptr;
  static constexpr bool deleteOfVanishedSucceeds = true;
  static constexpr const char* createFailure = "failed to create new user, ";
  static constexpr const char* createWithoutIdFailure =
      "failed to create new user, the service's answer for a@x carries no id";
  static constexpr const char* readFailure = "error finding Orvant User a@x. ";
  static constexpr const char* updateFailure = "error updating Orvant User a@x. ";
  static constexpr const char* updateLookupFailure = readFailure;
  static constexpr const char* deleteFailure = "error deleting Orvant User a@x. ";
  static constexpr const char* deleteLookupFailure = readFailure;
  static constexpr const char* changedAttribute = "permissions";
  static constexpr const char* changedMember = R"("groups":["p2"])";
  static constexpr const char* sandboxChangedAttribute = "permissions";

  static json config() { return {{"email", "a@x"}, {"permissions", {"p1"}}}; }
  static json changed() { return with(config(), {{"permissions", {"p2"}}}); }
  static json stored() {
    return R"({"identifier": "a@x", "customer": "c", "lastSuccessfulLogin": 7, "groups": ["p1"],
               "userGroups": [{"id": "g1", "name": "ops"}]})"_json;
  }
  static json storedChanged() { return with(stored(), {{"groups", {"p2"}}}); }
  static json state() {
    return {{"id", "a@x"}, {"email", "a@x"}, {"permissions", {"p1"}}, {"user_groups", {"g1"}}, {"customer", "c"}};
  }
  static json createdState() { return state(); }

  static json sandboxConfig() { return {{"email", "dev@example.com"}, {"permissions", {"dashboard_management"}}}; }
  static json sandboxChanged() {
    return with(sandboxConfig(), {{"permissions", {"alerts_management", "dashboard_management"}}});
  }
};

// A group's refresh fails on a group the service no longer has; its update and delete look
// nothing up first.
struct UserGroupContract {
  static constexpr const char* type = "orvant_user_group";
  static constexpr const char* path = "/api/v2/usergroup";
  static constexpr const char* id = "g1";
  static constexpr bool readsBack = true;
  static constexpr bool readKeepsVanished = true;
  static constexpr bool updateLooksUp = false;
  static constexpr bool deleteLooksUp = false;
  static constexpr const char* searchPath = nullptr;
  static constexpr const char* deleteQuery = "";
  static constexpr const char* vanishedUpdateFailure = nullptr;
  static constexpr bool deleteOfVanishedSucceeds = false;
  static constexpr const char* createFailure = "failed to create user group, ";
  static constexpr const char* createWithoutIdFailure =
      "failed to create user group, the service's answer for ops carries no id";
  static constexpr const char* readFailure = "unable to find user group g1, ";
  static constexpr const char* updateFailure = "unable to update user group g1, ";
  static constexpr const char* updateLookupFailure = updateFailure;
  static constexpr const char* deleteFailure = "unable to delete user group g1, ";
  static constexpr const char* deleteLookupFailure = deleteFailure;
  static constexpr const char* changedAttribute = "description";
  static constexpr const char* changedMember = R"("description":"on call")";
  static constexpr const char* sandboxChangedAttribute = "description";

  static json config() { return {{"name", "ops"}, {"description", "the ops team"}}; }
  static json changed() { return with(config(), {{"description", "on call"}}); }
  static json stored() {
    return R"({"id": "g1", "name": "ops", "description": "the ops team", "customer": "c", "userCount": 2,
               "users": ["a@x", "b@x"], "roles": [{"id": "r1", "name": "admin"}],
               "properties": {"nameEditable": true, "permissionsEditable": true, "usersEditable": true,
                              "rolesEditable": true}})"_json;
  }
  static json storedChanged() { return with(stored(), {{"description", "on call"}}); }
  static json state() { return {{"id", "g1"}, {"name", "ops"}, {"description", "the ops team"}}; }
  static json createdState() { return state(); }

  static json sandboxConfig() { return config(); }
  static json sandboxChanged() { return changed(); }
};

// A role is found by a search, which answers 406 for one that is gone; its update looks
// nothing up first, its delete reads the role again after deleting it, and its failures
// are the service's own, unwrapped. Assignees are never read back.
struct RoleContract {
  static constexpr const char* type = "orvant_role";
  static constexpr const char* path = "/api/v2/role";
  static constexpr const char* id = "r1";
  static constexpr bool readsBack = true;
  static constexpr const char* readSearchPath = "/api/v2/search/role";
  static constexpr bool updateLooksUp = false;
  static constexpr bool deleteReadsBack = true;
  static constexpr bool failuresNameTheObject = false;
  static std::set<std::string> unreadAttributes() { return {"assignees"}; }
  static constexpr const char* searchPath = "/api/v2/search/role";
  static constexpr const char* deleteQuery = "";
  static constexpr const char* vanishedUpdateFailure = nullptr;
  static constexpr bool deleteOfVanishedSucceeds = true;
  static constexpr const char* createFailure = "error trying to create role admin. ";
  static constexpr const char* readFailure = "";
  static constexpr const char* updateFailure = "";
  static constexpr const char* updateLookupFailure = "";
  static constexpr const char* deleteFailure = "";
  static constexpr const char* deleteLookupFailure = "";
  static constexpr const char* changedAttribute = "description";
  static constexpr const char* changedMember = R"("description":"runs more")";
  static constexpr const char* sandboxChangedAttribute = "description";

  static json config() { return {{"name", "admin"}, {"description", "runs things"}}; }
  static json changed() { return with(config(), {{"description", "runs more"}}); }
  static json stored() {
    return R"({"id": "r1", "name": "admin", "description": "runs things", "customer": "c",
               "createdEpochMillis": 1, "linkedGroupsCount": 1, "sampleLinkedGroups": [{"id": "g1"}]})"_json;
  }
  static json storedChanged() { return with(stored(), {{"description", "runs more"}}); }
  static json state() {
    return {{"id", "r1"}, {"name", "admin"}, {"description", "runs things"}, {"permissions", json::array()},
            {"assignees", nullptr}};
  }
  static json createdState() { return state(); }

  static json sandboxConfig() {
    return {{"name", "operators"}, {"description", "runs things"}, {"permissions", {"alerts_management"}}};
  }
  static json sandboxChanged() { return with(sandboxConfig(), {{"description", "runs more"}}); }
};

// A cloud integration is found by a search on its identifier, for the read as for the update
// and delete; a refused update names the integration only.
// What the cloud integration frame gives every kind; a kind's fixture adds its own members.
struct CloudIntegrationContract {
  static constexpr const char* path = "/api/v2/cloudintegration";
  static constexpr const char* id = "i1";
  static constexpr bool readsBack = true;
  // Read, update and delete all find the integration by a search on its identifier.
  static constexpr const char* readSearchPath = "/api/v2/search/cloudintegration";
  static constexpr const char* searchPath = "/api/v2/search/cloudintegration";
  static constexpr const char* deleteQuery = "skipTrash=true";
  static constexpr const char* vanishedUpdateFailure = nullptr;
  static constexpr bool deleteOfVanishedSucceeds = true;
  static constexpr const char* readFailure = "unable to find CloudIntegration with ID i1. ";
  // The refusal names the integration only.
  static constexpr const char* updateFailure = "unable to update CloudIntegration with id i1";
  static constexpr bool updateFailureCarriesCause = false;
  static constexpr const char* updateLookupFailure = readFailure;
  static constexpr const char* deleteFailure = "error deleting Cloud Integration. ";
  static constexpr const char* deleteLookupFailure = readFailure;

  // An integration as the service keeps it, with the kind's configuration under `member`.
  static json storedWith(const char* service, const char* member, const json& configuration) {
    return {{"id", "i1"},        {"name", "ci"}, {"service", service}, {"additionalTags", {{"team", "data"}}},
            {member, configuration}, {"creatorId", "someone"}, {"lastMetricCount", 3},
            {"serviceRefreshRateInMins", 5}};
  }
  // Its state, with the kind's attributes; those never read back are null.
  static json stateWith(const char* service, const std::set<std::string>& unread, const json& own) {
    json state = {{"id", "i1"},
                  {"name", "ci"},
                  {"service", service},
                  {"additional_tags", {{"team", "data"}}},
                  {"service_refresh_rate_in_minutes", 5}};
    state.update(own);
    for (const auto& name : unread) state[name] = nullptr;
    return state;
  }
};

struct CloudWatchContract : CloudIntegrationContract {
  static constexpr const char* type = "orvant_cloud_integration_cloudwatch";
  static constexpr const char* createFailure = "error creating Cloud Integration for service CLOUDWATCH. got ";
  static constexpr const char* changedAttribute = "metric_filter_regex";
  static constexpr const char* changedMember = R"("metricFilterRegex":"^aws.ec2")";
  static constexpr const char* sandboxChangedAttribute = "namespaces";
  // Sent, and kept in state as configured: the service does not say.
  static std::set<std::string> unreadAttributes() { return {"force_save"}; }

  static json config() { return {{"name", "aws"}, {"role_arn", "arn:aws:iam::1:role/orvant"}, {"external_id", "x1"}}; }
  static json changed() { return with(config(), {{"metric_filter_regex", "^aws.ec2"}}); }
  static json stored() {
    return R"({"id": "i1", "name": "aws", "service": "CLOUDWATCH", "additionalTags": {"env": "prod"},
               "cloudWatch": {"metricFilterRegex": "^aws", "namespaces": ["AWS/EC2"],
                              "baseCredentials": {"roleArn": "arn:aws:iam::1:role/orvant", "externalId": "x1"},
                              "instanceSelectionTags": {"a": "1"}, "volumeSelectionTags": {"b": "2"},
                              "pointTagFilterRegex": "p"},
               "creatorId": "someone", "lastMetricCount": 3, "serviceRefreshRateInMins": 5})"_json;
  }
  static json storedChanged() { return with(stored(), {{"cloudWatch", {{"metricFilterRegex", "^aws.ec2"}}}}); }
  static json state() {
    return R"({"id": "i1", "name": "aws", "service": "CLOUDWATCH", "additional_tags": {"env": "prod"},
               "force_save": null, "service_refresh_rate_in_minutes": 5, "metric_filter_regex": "^aws",
               "namespaces": ["AWS/EC2"], "instance_selection_tags": {"a": "1"}, "volume_selection_tags": {"b": "2"},
               "point_tag_filter_regex": "p", "role_arn": "arn:aws:iam::1:role/orvant", "external_id": "x1"})"_json;
  }
  static json createdState() { return state(); }

  static json sandboxConfig() {
    return R"({"name": "aws metrics", "role_arn": "arn:aws:iam::1:role/orvant", "external_id": "x1",
               "namespaces": ["AWS/EC2"], "additional_tags": {"env": "prod"}})"_json;
  }
  static json sandboxChanged() { return with(sandboxConfig(), {{"namespaces", {"AWS/EC2", "AWS/S3"}}}); }
};

struct GcpContract : CloudIntegrationContract {
  static constexpr const char* type = "orvant_cloud_integration_gcp";
  static constexpr const char* createFailure = "error creating Cloud Integration for service GCP. got ";
  static constexpr const char* changedAttribute = "metric_filter_regex";
  static constexpr const char* changedMember = R"("metricFilterRegex":"^gcp.compute")";
  static constexpr const char* sandboxChangedAttribute = "categories";
  static std::set<std::string> unreadAttributes() { return {"force_save", "json_key"}; }

  static json config() { return {{"name", "ci"}, {"project_id", "p1"}, {"json_key", R"({"key": "k1"})"}}; }
  static json changed() { return with(config(), {{"metric_filter_regex", "^gcp.compute"}}); }
  // The service never gives the key back.
  static json stored() {
    return storedWith("GCP", "gcp",
                      {{"metricFilterRegex", "^gcp"}, {"projectId", "p1"}, {"gcpJsonKey", ""},
                       {"categoriesToFetch", {"COMPUTE"}}});
  }
  static json storedChanged() { return with(stored(), {{"gcp", {{"metricFilterRegex", "^gcp.compute"}}}}); }
  static json state() {
    return stateWith("GCP", unreadAttributes(), {{"metric_filter_regex", "^gcp"}, {"project_id", "p1"}, {"categories", {"COMPUTE"}}});
  }
  static json createdState() { return with(state(), {{"json_key", config()["json_key"]}}); }

  static json sandboxConfig() {
    return {{"name", "gcp metrics"}, {"project_id", "p1"}, {"json_key", " {\"key\": \"k1\"}\n"},
            {"categories", {"COMPUTE", "PUBSUB"}}};
  }
  static json sandboxChanged() { return with(sandboxConfig(), {{"categories", {"PUBSUB"}}}); }
};

struct GcpBillingContract : CloudIntegrationContract {
  static constexpr const char* type = "orvant_cloud_integration_gcp_billing";
  static constexpr const char* createFailure = "error creating Cloud Integration for service GCPBILLING. got ";
  static constexpr const char* changedAttribute = "project_id";
  static constexpr const char* changedMember = R"("projectId":"p2")";
  static constexpr const char* sandboxChangedAttribute = "project_id";
  static std::set<std::string> unreadAttributes() { return {"force_save", "api_key", "json_key"}; }

  static json config() {
    return {{"name", "ci"}, {"project_id", "p1"}, {"api_key", "a1"}, {"json_key", R"({"key": "k1"})"}};
  }
  static json changed() { return with(config(), {{"project_id", "p2"}}); }
  static json stored() {
    return storedWith("GCPBILLING", "gcpBilling", {{"projectId", "p1"}, {"gcpApiKey", ""}, {"gcpJsonKey", ""}});
  }
  static json storedChanged() { return with(stored(), {{"gcpBilling", {{"projectId", "p2"}}}}); }
  static json state() { return stateWith("GCPBILLING", unreadAttributes(), {{"project_id", "p1"}}); }
  static json createdState() {
    return with(state(), {{"api_key", config()["api_key"]}, {"json_key", config()["json_key"]}});
  }

  static json sandboxConfig() {
    return {{"name", "gcp billing"}, {"project_id", "p1"}, {"api_key", "a1"}, {"json_key", R"({"key": "k1"})"}};
  }
  static json sandboxChanged() { return with(sandboxConfig(), {{"project_id", "p2"}}); }
};

// The application's credentials as every Azure kind configures them.
const json kAzureCredentials = {{"client_id", "c1"}, {"client_secret", "s1"}, {"tenant", "t1"}};
// As the service keeps them: the secret is not given back.
const json kStoredAzureCredentials = {{"clientId", "c1"}, {"clientSecret", ""}, {"tenant", "t1"}};

struct AzureContract : CloudIntegrationContract {
  static constexpr const char* type = "orvant_cloud_integration_azure";
  static constexpr const char* createFailure = "error creating Cloud Integration for service AZURE. got ";
  static constexpr const char* changedAttribute = "category_filter";
  static constexpr const char* changedMember = R"("categoryFilter":["COMPUTE"])";
  static constexpr const char* sandboxChangedAttribute = "resource_group_filter";
  static std::set<std::string> unreadAttributes() { return {"force_save", "client_secret"}; }

  static json config() { return with({{"name", "ci"}}, kAzureCredentials); }
  static json changed() { return with(config(), {{"category_filter", {"COMPUTE"}}}); }
  static json stored() {
    return storedWith("AZURE", "azure",
                      {{"metricFilterRegex", "^az"},
                       {"baseCredentials", kStoredAzureCredentials},
                       {"resourceGroupFilter", {"rg"}}});
  }
  static json storedChanged() { return with(stored(), {{"azure", {{"categoryFilter", {"COMPUTE"}}}}}); }
  static json state() {
    return stateWith("AZURE", unreadAttributes(), {{"metric_filter_regex", "^az"},
                               {"category_filter", json::array()},
                               {"resource_group_filter", {"rg"}},
                               {"client_id", "c1"},
                               {"tenant", "t1"}});
  }
  static json createdState() { return with(state(), {{"client_secret", "s1"}}); }

  static json sandboxConfig() {
    return with({{"name", "azure metrics"}, {"category_filter", {"COMPUTE"}}, {"resource_group_filter", {"web"}}},
                   kAzureCredentials);
  }
  static json sandboxChanged() { return with(sandboxConfig(), {{"resource_group_filter", {"web", "db"}}}); }
};

struct AzureActivityLogContract : CloudIntegrationContract {
  static constexpr const char* type = "orvant_cloud_integration_azure_activity_log";
  static constexpr const char* createFailure = "error creating Cloud Integration for service AZUREACTIVITYLOG. got ";
  static constexpr const char* changedAttribute = "category_filter";
  static constexpr const char* changedMember = R"("categoryFilter":["ADMINISTRATIVE"])";
  static constexpr const char* sandboxChangedAttribute = "category_filter";
  static std::set<std::string> unreadAttributes() { return {"force_save", "client_secret"}; }

  static json config() { return with({{"name", "ci"}}, kAzureCredentials); }
  static json changed() { return with(config(), {{"category_filter", {"ADMINISTRATIVE"}}}); }
  static json stored() {
    return storedWith("AZUREACTIVITYLOG", "azureActivityLog",
                      {{"baseCredentials", kStoredAzureCredentials}, {"categoryFilter", {"SECURITY"}}});
  }
  static json storedChanged() {
    return with(stored(), {{"azureActivityLog", {{"categoryFilter", {"ADMINISTRATIVE"}}}}});
  }
  static json state() {
    return stateWith("AZUREACTIVITYLOG", unreadAttributes(), {{"category_filter", {"SECURITY"}}, {"client_id", "c1"}, {"tenant", "t1"}});
  }
  static json createdState() { return with(state(), {{"client_secret", "s1"}}); }

  static json sandboxConfig() { return with({{"name", "azure activity"}}, kAzureCredentials); }
  static json sandboxChanged() { return with(sandboxConfig(), {{"category_filter", {"SECURITY"}}}); }
};

struct NewRelicContract : CloudIntegrationContract {
  static constexpr const char* type = "orvant_cloud_integration_newrelic";
  static constexpr const char* createFailure = "error creating Cloud Integration for service NEWRELIC. got ";
  static constexpr const char* changedAttribute = "host_filter_regex";
  static constexpr const char* changedMember = R"("hostFilterRegex":"^web")";
  static constexpr const char* sandboxChangedAttribute = "metric_filter";
  static std::set<std::string> unreadAttributes() { return {"force_save"}; }

  static json config() { return {{"name", "ci"}, {"api_key", "nr1"}}; }
  static json changed() { return with(config(), {{"host_filter_regex", "^web"}}); }
  // The key is read back as the service gives it.
  static json stored() {
    return storedWith("NEWRELIC", "newRelic",
                      {{"apiKey", "nr1"},
                       {"appFilterRegex", "^app"},
                       {"newRelicMetricFilters", {{{"appName", "shop"}, {"metricFilterRegex", "^shop"}}}}});
  }
  static json storedChanged() { return with(stored(), {{"newRelic", {{"hostFilterRegex", "^web"}}}}); }
  static json state() {
    return stateWith("NEWRELIC", unreadAttributes(), {{"api_key", "nr1"},
                                  {"app_filter_regex", "^app"},
                                  {"host_filter_regex", ""},
                                  {"metric_filter", {{{"app_name", "shop"}, {"metric_filter_regex", "^shop"}}}}});
  }
  static json createdState() { return state(); }

  static json sandboxConfig() {
    return {{"name", "new relic"},
            {"api_key", "nr1"},
            {"metric_filter", {{{"app_name", "shop"}, {"metric_filter_regex", "^shop"}}}}};
  }
  static json sandboxChanged() {
    return with(sandboxConfig(), {{"metric_filter",
                                      {{{"app_name", "shop"}, {"metric_filter_regex", "^shop.cart"}},
                                       {{"app_name", "search"}, {"metric_filter_regex", ".*"}}}}});
  }
};

struct AppDynamicsContract : CloudIntegrationContract {
  static constexpr const char* type = "orvant_cloud_integration_app_dynamics";
  static constexpr const char* createFailure = "error creating Cloud Integration for service APPDYNAMICS. got ";
  static constexpr const char* changedAttribute = "enable_error_metrics";
  static constexpr const char* changedMember = R"("enableErrorMetrics":true)";
  static constexpr const char* sandboxChangedAttribute = "enable_rollup";
  static std::set<std::string> unreadAttributes() { return {"force_save", "encrypted_password"}; }

  static json config() {
    return {{"name", "ci"}, {"user_name", "u1"}, {"controller_name", "ctl"}, {"encrypted_password", "pw1"}};
  }
  static json changed() { return with(config(), {{"enable_error_metrics", true}}); }
  static json stored() {
    return storedWith("APPDYNAMICS", "appDynamics",
                      {{"userName", "u1"},
                       {"controllerName", "ctl"},
                       {"encryptedPassword", ""},
                       {"enableRollup", true},
                       {"appFilterRegex", {"^shop"}}});
  }
  static json storedChanged() { return with(stored(), {{"appDynamics", {{"enableErrorMetrics", true}}}}); }
  static json state() {
    return stateWith("APPDYNAMICS", unreadAttributes(), {{"user_name", "u1"},
                                     {"controller_name", "ctl"},
                                     {"enable_rollup", true},
                                     {"enable_error_metrics", false},
                                     {"enable_business_trx_metrics", false},
                                     {"enable_backend_metrics", false},
                                     {"enable_overall_perf_metrics", false},
                                     {"enable_individual_node_metrics", false},
                                     {"enable_app_infra_metrics", false},
                                     {"enable_service_endpoint_metrics", false},
                                     {"app_filter_regex", {"^shop"}}});
  }
  static json createdState() { return with(state(), {{"encrypted_password", "pw1"}}); }

  static json sandboxConfig() {
    return {{"name", "appdynamics"},  {"user_name", "u1"},     {"controller_name", "ctl"},
            {"encrypted_password", "pw1"}, {"enable_backend_metrics", true}};
  }
  static json sandboxChanged() { return with(sandboxConfig(), {{"enable_rollup", false}}); }
};

struct TeslaContract : CloudIntegrationContract {
  static constexpr const char* type = "orvant_cloud_integration_tesla";
  static constexpr const char* createFailure = "error creating Cloud Integration for service TESLA. got ";
  static constexpr const char* changedAttribute = "email";
  static constexpr const char* changedMember = R"("email":"f@example.com")";
  static constexpr const char* sandboxChangedAttribute = "email";
  static std::set<std::string> unreadAttributes() { return {"force_save", "password"}; }

  static json config() { return {{"name", "ci"}, {"email", "e@example.com"}, {"password", "pw1"}}; }
  static json changed() { return with(config(), {{"email", "f@example.com"}}); }
  static json stored() { return storedWith("TESLA", "tesla", {{"email", "e@example.com"}, {"password", ""}}); }
  static json storedChanged() { return with(stored(), {{"tesla", {{"email", "f@example.com"}}}}); }
  static json state() { return stateWith("TESLA", unreadAttributes(), {{"email", "e@example.com"}}); }
  static json createdState() { return with(state(), {{"password", "pw1"}}); }

  static json sandboxConfig() { return {{"name", "tesla"}, {"email", "e@example.com"}, {"password", "pw1"}}; }
  static json sandboxChanged() { return with(sandboxConfig(), {{"email", "f@example.com"}}); }
};

// A dashboard is named by its url, so the configuration gives its identifier; the update goes
// straight to that path without a fetch, and event_filter_type is never read back.
struct DashboardContract {
  static constexpr const char* type = "orvant_dashboard";
  static constexpr const char* path = "/api/v2/dashboard";
  static constexpr const char* id = "ops";
  static constexpr bool readsBack = true;
  static constexpr const char* searchPath = nullptr;
  static constexpr bool idFromConfiguration = true;
  static constexpr bool updateLooksUp = false;
  static std::set<std::string> unreadAttributes() { return {"event_filter_type"}; }
  static constexpr const char* deleteQuery = "skipTrash=true";
  static constexpr const char* vanishedUpdateFailure = nullptr;
  static constexpr bool deleteOfVanishedSucceeds = false;
  static constexpr const char* createFailure = "failed to create dashboard, ";
  static constexpr const char* readFailure = "error finding Orvant Dashboard ops. ";
  static constexpr const char* updateFailure = "error Updating Dashboard Ops. ";
  static constexpr const char* updateLookupFailure = updateFailure;
  static constexpr const char* deleteFailure = "failed to delete Dashboard ops. ";
  static constexpr const char* deleteLookupFailure = readFailure;
  static constexpr const char* changedAttribute = "description";
  static constexpr const char* changedMember = R"("description":"the ops view")";
  static constexpr const char* sandboxChangedAttribute = "description";

  // Every chart setting with its empty value, as the state holds one the service left empty.
  static json chartSetting(const json& set) {
    return with(R"x({"auto_column_tags": false, "column_tags": "", "custom_tags": [], "expected_data_spacing": 0,
        "fixed_legend_display_stats": [], "fixed_legend_enabled": false, "fixed_legend_filter_field": "",
        "fixed_legend_filter_limit": 0, "fixed_legend_filter_sort": "", "fixed_legend_hide_label": false,
        "fixed_legend_position": "", "fixed_legend_use_raw_stats": false, "group_by_source": false,
        "invert_dynamic_legend_hover_control": false, "line_type": "", "max": 0.0, "min": 0.0, "num_tags": 0,
        "plain_markdown_content": "", "show_hosts": false, "show_labels": false, "show_raw_values": false,
        "sort_values_descending": false, "sparkline_decimal_precision": 0, "sparkline_display_color": "",
        "sparkline_display_font_size": "", "sparkline_display_horizontal_position": "",
        "sparkline_display_postfix": "", "sparkline_display_prefix": "", "sparkline_display_value_type": "",
        "sparkline_display_vertical_position": "", "sparkline_fill_color": "", "sparkline_line_color": "",
        "sparkline_size": "", "sparkline_value_color_map_apply_to": "", "sparkline_value_color_map_colors": [],
        "sparkline_value_color_map_values": [], "sparkline_value_color_map_values_v2": [],
        "sparkline_value_text_map_text": [], "sparkline_value_text_map_thresholds": [], "stack_type": "",
        "tag_mode": "", "time_based_coloring": false, "type": "", "windowing": "", "window_size": 0, "xmax": 0.0,
        "xmin": 0.0, "y0_scale_si_by_1024": false, "y0_unit_autoscaling": false, "y1max": 0.0, "y1min": 0.0,
        "y1_scale_si_by_1024": false, "y1_unit_autoscaling": false, "y1_units": "", "ymax": 0.0,
        "ymin": 0.0})x"_json,
                   set);
  }

  static json config() {
    return R"x({"name": "Ops", "description": "the ops board", "url": "ops", "tags": ["t"],
               "section": [{"name": "Hosts", "row": [{"chart": [{"name": "cpu", "units": "%", "summarization": "MEAN",
                 "source": [{"name": "cpu", "query": "ts(cpu.load)"}],
                 "chart_setting": [{"type": "line"}]}]}]}]})x"_json;
  }
  static json changed() { return with(config(), {{"description", "the ops view"}}); }
  static json stored() {
    return R"x({"id": "ops", "url": "ops", "name": "Ops", "description": "the ops board",
               "tags": {"customerTags": ["t"]}, "acl": {"canView": ["viewers"], "canModify": ["ops@example.com"]},
               "sections": [{"name": "Hosts", "rows": [{"name": "", "heightFactor": 50, "charts": [{"name": "cpu",
                 "description": "", "units": "%", "summarization": "MEAN", "base": 1,
                 "sources": [{"name": "cpu", "query": "ts(cpu.load)", "scatterPlotSource": "Y",
                              "querybuilderEnabled": false, "sourceDescription": "", "sourceColor": "#fff"}],
                 "chartSettings": {"type": "line"}}]}]}],
               "eventFilterType": "BYCHART", "parameters": {}, "numCharts": 1, "creatorId": "someone",
               "parameterDetails": {"env": {"label": "Env", "defaultValue": "prod", "hideFromView": false,
                 "parameterType": "SIMPLE", "valuesToReadableStrings": {"prod": "prod"}}}})x"_json;
  }
  static json storedChanged() { return with(stored(), {{"description", "the ops view"}}); }
  static json state() {
    return {{"id", "ops"},
            {"name", "Ops"},
            {"description", "the ops board"},
            {"url", "ops"},
            {"display_section_table_of_contents", false},
            {"display_query_parameters", false},
            {"section",
             {{{"name", "Hosts"},
               {"row",
                {{{"chart",
                   {{{"name", "cpu"},
                     {"description", ""},
                     {"units", "%"},
                     {"summarization", "MEAN"},
                     {"source",
                      {{{"name", "cpu"},
                        {"query", "ts(cpu.load)"},
                        {"disabled", false},
                        {"scatter_plot_source", "Y"},
                        {"query_builder_enabled", false},
                        {"source_description", ""}}}},
                     {"chart_setting", {chartSetting({{"type", "line"}})}}}}}}}}}}},
            {"parameter_details",
             {{{"name", "env"},
               {"label", "Env"},
               {"default_value", "prod"},
               {"hide_from_view", false},
               {"parameter_type", "SIMPLE"},
               {"values_to_readable_strings", {{"prod", "prod"}}},
               {"query_value", ""},
               {"tag_key", ""},
               {"dynamic_field_type", ""}}}},
            {"event_filter_type", nullptr},
            {"tags", {"t"}},
            {"can_view", {"viewers"}},
            {"can_modify", {"ops@example.com"}}};
  }
  static json createdState() { return state(); }

  static json sandboxConfig() {
    return R"x({"name": "Web", "description": "the web tier", "url": "web", "tags": ["web", "team"],
               "can_view": ["viewers"], "display_query_parameters": true,
               "parameter_details": [{"name": "env", "label": "Env", "default_value": "prod", "hide_from_view": false,
                                      "parameter_type": "SIMPLE", "values_to_readable_strings": {"prod": "prod"}}],
               "section": [{"name": "Traffic", "row": [{"chart": [
                 {"name": "requests", "units": "req/s", "summarization": "SUM",
                  "source": [{"name": "in", "query": "rate(ts(http.in))"},
                             {"name": "out", "query": "rate(ts(http.out))", "disabled": true}],
                  "chart_setting": [{"type": "line", "max": 0.1, "min": -0.5,
                                     "sparkline_value_text_map_thresholds": [0.3, 1e-7]}]}]}]}]})x"_json;
  }
  static json sandboxChanged() { return with(sandboxConfig(), {{"description", "the web tier, by host"}}); }
};

// A dashboard kept as one JSON text: the text names the dashboard by its "url", the state
// holds the text's normal form, and an update sends the text without fetching first.
struct DashboardJsonContract {
  static constexpr const char* type = "orvant_dashboard_json";
  static constexpr const char* path = "/api/v2/dashboard";
  static constexpr const char* id = "d1";
  static constexpr bool readsBack = true;
  static constexpr const char* searchPath = nullptr;
  static constexpr const char* deleteQuery = "skipTrash=true";
  static constexpr const char* vanishedUpdateFailure = nullptr;
  static constexpr bool deleteOfVanishedSucceeds = true;
  static constexpr bool idFromConfiguration = true;
  static constexpr bool updateLooksUp = false;
  static constexpr const char* createFailure = "failed to create dashboard, ";
  static constexpr const char* readFailure = "error finding Orvant Dashboard d1. ";
  static constexpr const char* updateFailure = "failed to update Orvant Dashboard d1. ";
  static constexpr const char* updateLookupFailure = updateFailure;
  static constexpr const char* deleteFailure = "failed to delete Dashboard d1. ";
  static constexpr const char* deleteLookupFailure = readFailure;
  static constexpr const char* changedAttribute = "dashboard_json";
  static constexpr const char* changedMember = R"("name":"Web 2")";
  static constexpr const char* sandboxChangedAttribute = "dashboard_json";

  static std::string normalForm(const std::string& name, const std::string& url) {
    return R"({"tags":{"customerTags":["t"]},"name":")" + name + R"(","id":")" + url +
           R"(","description":"the web tier","url":")" + url +
           R"(","sections":[{"name":"s","rows":[{"name":"r","heightFactor":50,"charts":[{"name":"load",)"
           R"("description":"","base":0,"includeObsoleteMetrics":false,"interpolatePoints":false,)"
           R"x("noDefaultEvents":false,"summarization":"MEAN","sources":[{"name":"cpu","query":"ts(cpu)",)x"
           R"("scatterPlotSource":"Y","querybuilderEnabled":false,"sourceDescription":""}],)"
           R"("chartSettings":{"type":"line"}}]}]}],"acl":{},"defaultTimeWindow":"","displayDescription":false,)"
           R"("displayQueryParameters":false,"displaySectionTableOfContents":false,"eventFilterType":"",)"
           R"("eventQuery":"","favorite":false,"parameters":{},"parameterDetails":null})";
  }
  static json dashboard(const std::string& name, const std::string& url) {
    return {{"name", name},
            {"url", url},
            {"description", "the web tier"},
            {"tags", {{"customerTags", {"t"}}}},
            {"sections",
             {{{"name", "s"},
               {"rows",
                {{{"name", "r"},
                  {"heightFactor", 50},
                  {"charts",
                   {{{"name", "load"},
                     {"summarization", "MEAN"},
                     {"sources", {{{"name", "cpu"}, {"query", "ts(cpu)"}, {"scatterPlotSource", "Y"}}}},
                     {"chartSettings", {{"type", "line"}}}}}}}}}}}}};
  }

  // As exported: indented, without the members that are always written.
  static json config() { return {{"dashboard_json", dashboard("Web", "d1").dump(2)}}; }
  static json changed() { return {{"dashboard_json", normalForm("Web 2", "d1")}}; }
  // As the service keeps it: counters, owners and members the model does not know besides.
  static json stored() {
    return with(dashboard("Web", "d1"), {{"id", "d1"}, {"favorite", true}, {"numCharts", 1}, {"viewsLastDay", 3},
                                            {"creatorId", "someone"}, {"createdEpochMillis", 1700000000000},
                                            {"orphan", false}});
  }
  static json storedChanged() { return with(stored(), {{"name", "Web 2"}}); }
  static json state() { return {{"id", "d1"}, {"dashboard_json", normalForm("Web", "d1")}}; }
  static json createdState() { return state(); }

  static json sandboxConfig() { return {{"dashboard_json", dashboard("Web", "dashjson-e2e").dump(2)}}; }
  static json sandboxChanged() { return {{"dashboard_json", normalForm("Web 2", "dashjson-e2e")}}; }
};

// What a fixture may leave out, and the common behaviour then.
template <class T>
struct Optional {
  // Where the read finds the object: by an exact search on its identifier, or by a fetch.
  static constexpr const char* readSearchPath = [] {
    if constexpr (requires { T::readSearchPath; }) return T::readSearchPath;
    return static_cast<const char*>(nullptr);
  }();
  static constexpr const char* idKey = [] {
    if constexpr (requires { T::idKey; }) return T::idKey;
    return "id";
  }();
  // A vanished object fails the refresh and stays in state instead of being forgotten.
  static constexpr bool readKeepsVanished = [] {
    if constexpr (requires { T::readKeepsVanished; }) return T::readKeepsVanished;
    return false;
  }();
  static constexpr bool updateLooksUp = [] {
    if constexpr (requires { T::updateLooksUp; }) return T::updateLooksUp;
    return true;
  }();
  static constexpr bool deleteLooksUp = [] {
    if constexpr (requires { T::deleteLooksUp; }) return T::deleteLooksUp;
    return true;
  }();
  static constexpr bool deleteReadsBack = [] {
    if constexpr (requires { T::deleteReadsBack; }) return T::deleteReadsBack;
    return false;
  }();
  // Failures carry the object's identifier in a message of the resource's own.
  static constexpr bool failuresNameTheObject = [] {
    if constexpr (requires { T::failuresNameTheObject; }) return T::failuresNameTheObject;
    return true;
  }();
  // The configuration names the object, so an answer without an identifier leaves that name.
  static constexpr bool idFromConfiguration = [] {
    if constexpr (requires { T::idFromConfiguration; }) return T::idFromConfiguration;
    return false;
  }();
  // The attributes never read back, so that an import leaves them null.
  static std::set<std::string> unreadAttributes() {
    if constexpr (requires { T::unreadAttributes(); }) {
      return T::unreadAttributes();
    } else {
      return {};
    }
  }
  // A refused update's message carries the service's cause after the resource's words.
  static constexpr bool updateFailureCarriesCause = [] {
    if constexpr (requires { T::updateFailureCarriesCause; }) return T::updateFailureCarriesCause;
    return true;
  }();
  static std::string createWithoutIdFailure() {
    if constexpr (requires { T::createWithoutIdFailure; }) return T::createWithoutIdFailure;
    return std::string(T::createFailure) + "the service's answer carries no id";
  }
};

template <class T>
class ResourceContract : public testing::Test {
 protected:
  static std::string objectPath() { return std::string(T::path) + "/" + T::id; }

  // Update and delete look the object up first, by fetching it or by searching for it.
  static constexpr bool searches = T::searchPath != nullptr;

  void lookupFinds(const json& object) {
    if (searches) {
      session.service.enqueue("POST", T::searchPath, ok({{"items", {object}}, {"moreItems", false}}));
    } else {
      session.service.enqueue("GET", objectPath(), ok(object));
    }
  }
  void lookupFindsNothing() {
    if (searches) {
      session.service.enqueue("POST", T::searchPath, ok({{"items", json::array()}, {"moreItems", false}}));
    } else {
      session.service.enqueue("GET", objectPath(), failure(404, "Not Found"));
    }
  }
  void lookupFails() {
    session.service.enqueue(searches ? "POST" : "GET", searches ? std::string(T::searchPath) : objectPath(),
                            failure(500, "Internal Server Error"));
  }

  // The read finds the object by a search or by a fetch.
  static constexpr bool readSearches = Optional<T>::readSearchPath != nullptr;
  static std::string readPath() { return readSearches ? std::string(Optional<T>::readSearchPath) : objectPath(); }
  static std::string readMethod() { return readSearches ? "POST" : "GET"; }

  void readFinds(const json& object) {
    session.service.enqueue(readMethod(), readPath(),
                            readSearches ? ok({{"items", {object}}, {"moreItems", false}}) : ok(object));
  }
  void readFindsNothing() {
    session.service.enqueue(readMethod(), readPath(),
                            readSearches ? ok({{"items", json::array()}, {"moreItems", false}}) : failure(404, "Not Found"));
  }
  void readFails() { session.service.enqueue(readMethod(), readPath(), failure(500, "Internal Server Error")); }

  ProviderSession session;
};

using Resources = testing::Types<DerivedMetricContract, AlertContract, AlertTargetContract, UserContract,
                                 UserGroupContract, RoleContract, CloudWatchContract, GcpContract,
                                 GcpBillingContract, AzureContract, AzureActivityLogContract, NewRelicContract,
                                 AppDynamicsContract, TeslaContract, DashboardContract, DashboardJsonContract>;
TYPED_TEST_SUITE(ResourceContract, Resources);

TYPED_TEST(ResourceContract, CreateSendsTheConfigurationAndRecordsTheObject) {
  using T = TypeParam;
  this->session.service.enqueue("POST", T::path, ok(T::stored()));
  if (T::readsBack) this->readFinds(T::stored());

  json created = this->session.create(T::type, T::config());
  ASSERT_EQ(errors(created), std::vector<std::string>{});
  EXPECT_EQ(created["new_state"], T::createdState());

  auto sent = this->session.requests();
  ASSERT_EQ(sent.size(), T::readsBack ? 2u : 1u);
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(sent[0].path, T::path);
  if (T::readsBack) {
    EXPECT_EQ(sent[1].path, this->readPath());
  }
}

TYPED_TEST(ResourceContract, CreateRefusedOrAnsweredWithoutAnIdentifierRecordsNothing) {
  using T = TypeParam;
  this->session.service.enqueue("POST", T::path, failure(400, "Bad Request"));
  this->session.service.enqueue("POST", T::path, ok(with(T::stored(), {{Optional<T>::idKey, nullptr}})));

  json refused = this->session.create(T::type, T::config());
  ASSERT_EQ(errors(refused).size(), 1u);
  EXPECT_TRUE(errors(refused)[0].starts_with(std::string(T::createFailure) + "server returned 400 Bad Request"))
      << errors(refused)[0];
  EXPECT_TRUE(refused["new_state"].is_null());

  if constexpr (Optional<T>::idFromConfiguration) {
    if (T::readsBack) this->readFinds(T::stored());
    json named = this->session.create(T::type, T::config());
    EXPECT_EQ(errors(named), std::vector<std::string>{});
    EXPECT_EQ(named["new_state"]["id"], T::id);
    EXPECT_EQ(this->session.requests().size(), T::readsBack ? 3u : 2u);
  } else {
    json withoutId = this->session.create(T::type, T::config());
    EXPECT_EQ(errors(withoutId), std::vector<std::string>{Optional<T>::createWithoutIdFailure()});
    EXPECT_TRUE(withoutId["new_state"].is_null());
    EXPECT_EQ(this->session.requests().size(), 2u);
  }
}

TYPED_TEST(ResourceContract, ReadForgetsAVanishedObjectAndKeepsItOnAnyOtherFailure) {
  using T = TypeParam;
  this->readFindsNothing();
  this->readFails();

  json gone = this->session.read(T::type, T::state());
  if (Optional<T>::readKeepsVanished) {
    ASSERT_EQ(errors(gone).size(), 1u);
    EXPECT_TRUE(errors(gone)[0].starts_with(std::string(T::readFailure) + "server returned 404 ")) << errors(gone)[0];
    EXPECT_EQ(gone["new_state"], T::state());
  } else {
    EXPECT_EQ(errors(gone), std::vector<std::string>{});
    EXPECT_TRUE(gone["new_state"].is_null());
  }

  json failed = this->session.read(T::type, T::state());
  ASSERT_EQ(errors(failed).size(), 1u);
  EXPECT_TRUE(errors(failed)[0].starts_with(std::string(T::readFailure) + "server returned 500 ")) << errors(failed)[0];
  EXPECT_EQ(failed["new_state"], T::state());
}

TYPED_TEST(ResourceContract, UpdateSendsTheChangeAndTellsAVanishedObjectFromAFailedLookup) {
  using T = TypeParam;
  constexpr bool looksUp = Optional<T>::updateLooksUp;
  if (looksUp) this->lookupFinds(T::stored());
  this->session.service.enqueue("PUT", this->objectPath(), ok(T::storedChanged()));
  if (T::readsBack) this->readFinds(T::storedChanged());
  json updated = this->session.update(T::type, T::state(), T::changed());
  ASSERT_EQ(errors(updated), std::vector<std::string>{});
  EXPECT_EQ(updated["new_state"][T::changedAttribute], T::changed()[T::changedAttribute]);
  auto sent = this->session.requests();
  const std::size_t put = looksUp ? 1 : 0;
  ASSERT_GE(sent.size(), put + 1);
  EXPECT_EQ(sent[put].method, "PUT");
  EXPECT_EQ(sent[put].path, this->objectPath());
  EXPECT_NE(sent[put].body.find(T::changedMember), std::string::npos) << sent[put].body;

  if (looksUp) this->lookupFinds(T::stored());
  this->session.service.enqueue("PUT", this->objectPath(), failure(409, "Conflict"));
  json refused = this->session.update(T::type, T::state(), T::changed());
  ASSERT_EQ(errors(refused).size(), 1u);
  if (Optional<T>::updateFailureCarriesCause) {
    EXPECT_TRUE(errors(refused)[0].starts_with(std::string(T::updateFailure) + "server returned 409 Conflict"))
        << errors(refused)[0];
  } else {
    EXPECT_EQ(errors(refused)[0], T::updateFailure);
  }
  EXPECT_EQ(refused["new_state"]["id"], T::id);
  if constexpr (!looksUp) return;

  std::size_t before = this->session.requests().size();
  this->lookupFindsNothing();
  this->lookupFails();
  json gone = this->session.update(T::type, T::state(), T::changed());
  if (T::vanishedUpdateFailure == nullptr) {
    EXPECT_EQ(errors(gone), std::vector<std::string>{});
    EXPECT_TRUE(gone["new_state"].is_null());
  } else {
    EXPECT_EQ(errors(gone), std::vector<std::string>{T::vanishedUpdateFailure});
    EXPECT_EQ(gone["new_state"]["id"], T::id);
  }

  json failedFetch = this->session.update(T::type, T::state(), T::changed());
  ASSERT_EQ(errors(failedFetch).size(), 1u);
  EXPECT_TRUE(errors(failedFetch)[0].starts_with(std::string(T::updateLookupFailure) + "server returned 500 "))
      << errors(failedFetch)[0];
  EXPECT_EQ(failedFetch["new_state"]["id"], T::id);
  EXPECT_EQ(this->session.requests(before).size(), 2u);  // the two fetches, and no PUT after either
}

TYPED_TEST(ResourceContract, DeleteGoesPastTheTrashAndKeepsTheObjectWhenRefused) {
  using T = TypeParam;
  constexpr bool looksUp = Optional<T>::deleteLooksUp;
  if (looksUp) this->lookupFinds(T::stored());
  this->session.service.enqueue("DELETE", this->objectPath(), ok(T::stored()));
  // A read after the delete finds the object gone.
  if (Optional<T>::deleteReadsBack) this->readFindsNothing();
  if (looksUp) this->lookupFinds(T::stored());
  this->session.service.enqueue("DELETE", this->objectPath(), failure(403, "Forbidden"));
  if (looksUp) {
    this->lookupFindsNothing();
    this->lookupFails();
  }

  json deleted = this->session.destroy(T::type, T::state());
  EXPECT_EQ(errors(deleted), std::vector<std::string>{});
  EXPECT_TRUE(deleted["new_state"].is_null());
  auto sent = this->session.requests();
  const std::size_t removal = looksUp ? 1 : 0;
  ASSERT_EQ(sent.size(), removal + 1 + (Optional<T>::deleteReadsBack ? 1 : 0));
  EXPECT_EQ(sent[removal].method, "DELETE");
  EXPECT_EQ(sent[removal].query, T::deleteQuery);

  json refused = this->session.destroy(T::type, T::state());
  ASSERT_EQ(errors(refused).size(), 1u);
  EXPECT_TRUE(errors(refused)[0].starts_with(std::string(T::deleteFailure) + "server returned 403 Forbidden"))
      << errors(refused)[0];
  EXPECT_EQ(refused["new_state"], T::state());
  if constexpr (!looksUp) return;

  json vanished = this->session.destroy(T::type, T::state());
  if (T::deleteOfVanishedSucceeds) {
    EXPECT_EQ(errors(vanished), std::vector<std::string>{});
    EXPECT_TRUE(vanished["new_state"].is_null());
  } else {
    ASSERT_EQ(errors(vanished).size(), 1u);
    EXPECT_TRUE(errors(vanished)[0].starts_with(std::string(T::deleteLookupFailure) + "server returned 404"))
        << errors(vanished)[0];
    EXPECT_EQ(vanished["new_state"], T::state());
  }

  json failedFetch = this->session.destroy(T::type, T::state());
  ASSERT_EQ(errors(failedFetch).size(), 1u);
  EXPECT_TRUE(errors(failedFetch)[0].starts_with(std::string(T::deleteLookupFailure) + "server returned 500 "))
      << errors(failedFetch)[0];
  EXPECT_EQ(failedFetch["new_state"], T::state());
  // Nothing is deleted without a fetch that found it.
  EXPECT_EQ(this->session.requests().size(), Optional<T>::deleteReadsBack ? 7u : 6u);
}

TYPED_TEST(ResourceContract, ImportStoresEveryDeclaredAttribute) {
  using T = TypeParam;
  this->readFinds(T::stored());
  json imported = this->session.importState(T::type, T::id);
  ASSERT_EQ(errors(imported), std::vector<std::string>{});
  EXPECT_EQ(imported["state"], T::state());

  std::set<std::string> declared{"id"};
  std::set<std::string> stored;
  json schema = this->session.call("GetSchema", json::object());
  for (const char* kind : {"attributes", "blocks"}) {
    for (const auto& [name, entry] : schema["resources"][T::type][kind].items()) declared.insert(name);
  }
  for (const auto& [name, value] : imported["state"].items()) {
    if (!value.is_null()) stored.insert(name);
  }
  for (const auto& name : Optional<T>::unreadAttributes()) declared.erase(name);
  EXPECT_EQ(stored, declared);

  if (this->readSearches) {
    this->session.service.enqueue("POST", this->readPath(), ok({{"items", json::array()}, {"moreItems", false}}));
  } else {
    this->session.service.enqueue("GET", std::string(T::path) + "/nope", failure(404, "Not Found"));
  }
  auto missing = errors(this->session.importState(T::type, "nope"));
  ASSERT_EQ(missing.size(), 1u);
  EXPECT_NE(missing[0].find("nope"), std::string::npos) << missing[0];
}

// A refused connection to a port whose number holds "404", for an identifier that holds
// "404", is an outage: the object must stay in state, never be taken for one that is gone.
TYPED_TEST(ResourceContract, AnOutageNeverPassesForAVanishedObject) {
  using T = TypeParam;
  test_support::RefusingPort refusing("404");
  ProviderSession cutOff({{"ORVANT_ADDRESS", "127.0.0.1:" + std::to_string(refusing.port())}});
  json state = with(T::state(), {{"id", "x404"}});
  for (const json& result : {cutOff.read(T::type, state), cutOff.destroy(T::type, state)}) {
    ASSERT_EQ(errors(result).size(), 1u);
    if (Optional<T>::failuresNameTheObject) {
      EXPECT_NE(errors(result)[0].find("x404"), std::string::npos) << errors(result)[0];
    }
    EXPECT_EQ(result["new_state"], state);
  }
}

TYPED_TEST(ResourceContract, LivesAWholeLifeAgainstTheSandbox) {
  using T = TypeParam;
  SandboxSession sandbox;
  sandbox.liveThrough(T::type, T::sandboxConfig(), T::sandboxChanged(), T::sandboxChangedAttribute,
                      Optional<T>::unreadAttributes(),
                      Optional<T>::readKeepsVanished ? SandboxSession::Vanished::Reported
                                                     : SandboxSession::Vanished::Forgotten);
}

}  // namespace
}  // namespace e2e
