// The cloud integration kinds: the frame gives every kind the same paths, searches and
// messages, and a kind's row adds its service name, its attributes and its records.
#include <set>
#include <string>

#include "contract.hpp"

namespace e2e {
namespace {

using namespace nlohmann::literals;

// One kind's row of expectations; contractOf passes its members on and adds what the kinds share.
// The rows use designated initialisers, which C++ requires in declaration order, so a member moved
// here must move in the rows too, and a new one must also be passed on in contractOf. Example:
// tesla supplies its type, service and records, while path and id come from contractOf.
struct CloudKind {
  Required<std::string> type;
  // Becomes part of the create failure message: "GCP" gives "error creating Cloud Integration for
  // service GCP. got ". The rows repeat the same text in the stored record and in the state.
  Required<std::string> service;
  // Spelled as in the configuration, with underscores; changedMember is the same change in the
  // service's spelling.
  Required<std::string> changedAttribute;
  // A piece of JSON text, not a value, so it has no space after the colon, just as nlohmann's
  // dump() writes it without an indent. Example: metric_filter_regex set to "^gcp.compute" is
  // "metricFilterRegex":"^gcp.compute" here.
  Required<std::string> changedMember;
  // Attributes that cannot be learned from the stored record. They are null in state and, where
  // configured, keep the configured value in createdState. This is the one member with a default,
  // so a row that leaves it out gets an empty set.
  std::set<std::string> unreadAttributes = {};
  Required<json> config;
  Required<json> changed;
  // Keeps the kind's settings nested under a member of their own, in camel case; state holds the
  // same data flat, with underscores.
  Required<json> stored;
  Required<json> storedChanged;
  Required<json> state;
  // Differs from state only by the configured secrets: after a create they are still known from
  // the configuration, while state has them as null. Kinds without such a secret use state for
  // both.
  Required<json> createdState;
  // A separate configuration with its own change in sandboxChanged; the row gives no stored record
  // or expected state for it.
  Required<json> sandboxConfig;
  Required<json> sandboxChanged;
  Required<std::string> sandboxChangedAttribute;
};

// A cloud integration is found by a search on its identifier, for the read as for the update
// and delete; a refused update names the integration only.
Contract contractOf(const CloudKind& kind) {
  // One text for three cases: a failed read and a failed lookup before an update or a delete,
  // since all three go through the same search. The trailing ". " separates it from the cause that
  // follows. The update refusal has no such ending, in line with updateFailureCarriesCause being
  // false.
  const std::string readFailure = "unable to find CloudIntegration with ID i1. ";
  return {
      .type = kind.type,
      .path = "/api/v2/cloudintegration",
      .id = "i1",
      .readsBack = true,
      .readSearchPath = "/api/v2/search/cloudintegration",
      .searchPath = "/api/v2/search/cloudintegration",
      .trashSearchPath = "/api/v2/search/cloudintegration/deleted",
      .deleteQuery = "skipTrash=true",
      .vanishedUpdateFailure = nullptr,
      .deleteOfVanishedSucceeds = true,
      .createFailure = "error creating Cloud Integration for service " + *kind.service + ". got ",
      .readFailure = readFailure,
      // The refusal names the integration only.
      .updateFailure = "unable to update CloudIntegration with id i1",
      .updateFailureCarriesCause = false,
      .updateLookupFailure = readFailure,
      .deleteFailure = "error deleting Cloud Integration. ",
      .deleteLookupFailure = readFailure,
      .changedAttribute = kind.changedAttribute,
      .changedMember = kind.changedMember,
      .unreadAttributes = kind.unreadAttributes,
      .config = kind.config,
      .changed = kind.changed,
      .stored = kind.stored,
      .storedChanged = kind.storedChanged,
      .state = kind.state,
      .createdState = kind.createdState,
      .sandboxConfig = kind.sandboxConfig,
      .sandboxChanged = kind.sandboxChanged,
      .sandboxChangedAttribute = kind.sandboxChangedAttribute,
  };
}

// An integration as the service keeps it, with the kind's configuration under `member`.
json storedWith(const char* service, const char* member, const json& configuration) {
  // Each element is a pair that starts with a string, so nlohmann builds an object and not an
  // array. creatorId and lastMetricCount have no counterpart in stateWith, so a state that picked
  // them up would not match; serviceRefreshRateInMins does have one, under a longer name.
  return {{"id", "i1"},
          {"name", "ci"},
          {"service", service},
          {"additionalTags", {{"team", "data"}}},
          {member, configuration},
          {"creatorId", "someone"},
          {"lastMetricCount", 3},
          {"serviceRefreshRateInMins", 5}};
}

// Its state, with the kind's attributes; those never read back are null.
json stateWith(const char* service, const std::set<std::string>& unread, const json& own) {
  // Mirrors the fixed part of storedWith: id, name, tags and refresh rate. A value changed in one
  // of the two functions has to change in the other.
  json state = {{"id", "i1"},
                {"name", "ci"},
                {"service", service},
                {"additional_tags", {{"team", "data"}}},
                {"service_refresh_rate_in_minutes", 5}};
  // update() works on top-level members and does not merge nested objects, so an additional_tags
  // in own would replace the whole map above.
  state.update(own);
  // Runs after the update so that null wins even if own names the same attribute. operator[]
  // creates a member that is absent, so tesla gets force_save and password as explicit nulls, not
  // as missing members.
  for (const auto& name : unread) state[name] = nullptr;
  return state;
}

// Its name and tags differ from those that storedWith and stateWith fill in ("aws" and env prod
// against "ci" and team data), so both records are written out in full.
CloudKind cloudWatch() {
  // Sets just the name and the credentials. The expected state still has namespaces, tags and
  // filters, because the resource is read back after a create and takes them from the stored
  // record.
  const json config = {{"name", "aws"}, {"role_arn", "arn:aws:iam::1:role/orvant"}, {"external_id", "x1"}};
  const json stored = R"({"id": "i1", "name": "aws", "service": "CLOUDWATCH", "additionalTags": {"env": "prod"},
               "cloudWatch": {"metricFilterRegex": "^aws", "namespaces": ["AWS/EC2"],
                              "baseCredentials": {"roleArn": "arn:aws:iam::1:role/orvant", "externalId": "x1"},
                              "instanceSelectionTags": {"a": "1"}, "volumeSelectionTags": {"b": "2"},
                              "pointTagFilterRegex": "p"},
               "creatorId": "someone", "lastMetricCount": 3, "serviceRefreshRateInMins": 5})"_json;
  // role_arn and external_id come from baseCredentials, two levels down in the record, and both
  // are read back. That leaves force_save as the one null.
  const json state = R"({"id": "i1", "name": "aws", "service": "CLOUDWATCH", "additional_tags": {"env": "prod"},
               "force_save": null, "service_refresh_rate_in_minutes": 5, "metric_filter_regex": "^aws",
               "namespaces": ["AWS/EC2"], "instance_selection_tags": {"a": "1"}, "volume_selection_tags": {"b": "2"},
               "point_tag_filter_regex": "p", "role_arn": "arn:aws:iam::1:role/orvant", "external_id": "x1"})"_json;
  const json sandboxConfig = R"({"name": "aws metrics", "role_arn": "arn:aws:iam::1:role/orvant", "external_id": "x1",
               "namespaces": ["AWS/EC2"], "additional_tags": {"env": "prod"}})"_json;
  // The configuration sets nothing that the read would lose, so createdState is the plain state.
  // The sandbox change grows a list: two bare strings in braces make an array, because nlohmann
  // builds an object only when each element is itself a pair starting with a string.
  return {
      .type = "orvant_cloud_integration_cloudwatch",
      .service = "CLOUDWATCH",
      .changedAttribute = "metric_filter_regex",
      .changedMember = R"("metricFilterRegex":"^aws.ec2")",
      // Sent, and kept in state as configured: the service does not say.
      .unreadAttributes = {"force_save"},
      .config = config,
      .changed = with(config, {{"metric_filter_regex", "^aws.ec2"}}),
      .stored = stored,
      .storedChanged = with(stored, {{"cloudWatch", {{"metricFilterRegex", "^aws.ec2"}}}}),
      .state = state,
      .createdState = state,
      .sandboxConfig = sandboxConfig,
      .sandboxChanged = with(sandboxConfig, {{"namespaces", {"AWS/EC2", "AWS/S3"}}}),
      .sandboxChangedAttribute = "namespaces",
  };
}

CloudKind gcp() {
  // Used both for the nulls in state and for the contract's own list, so the two cannot drift
  // apart. Of these, force_save is not configured and stays null in createdState, while json_key
  // takes its configured value there.
  const std::set<std::string> unreadAttributes = {"force_save", "json_key"};
  const json config = {{"name", "ci"}, {"project_id", "p1"}, {"json_key", R"({"key": "k1"})"}};
  // categoriesToFetch is called categories in the state, so the names of a kind cannot be derived
  // from one another by changing case alone.
  const json stored = storedWith(
      "GCP", "gcp",
      {{"metricFilterRegex", "^gcp"}, {"projectId", "p1"}, {"gcpJsonKey", ""}, {"categoriesToFetch", {"COMPUTE"}}});
  const json state = stateWith("GCP", unreadAttributes,
                               {{"metric_filter_regex", "^gcp"}, {"project_id", "p1"}, {"categories", {"COMPUTE"}}});
  // The key has a leading space and a trailing newline around the same JSON as in config, so the
  // two texts differ while their parsed values are equal.
  const json sandboxConfig = {{"name", "gcp metrics"},
                              {"project_id", "p1"},
                              {"json_key", " {\"key\": \"k1\"}\n"},
                              {"categories", {"COMPUTE", "PUBSUB"}}};
  // config is const, and operator[] on a const json requires the key to exist, so json_key must
  // stay in config as long as createdState reads it from there.
  return {
      .type = "orvant_cloud_integration_gcp",
      .service = "GCP",
      .changedAttribute = "metric_filter_regex",
      .changedMember = R"("metricFilterRegex":"^gcp.compute")",
      .unreadAttributes = unreadAttributes,
      .config = config,
      .changed = with(config, {{"metric_filter_regex", "^gcp.compute"}}),
      // The service never gives the key back.
      .stored = stored,
      .storedChanged = with(stored, {{"gcp", {{"metricFilterRegex", "^gcp.compute"}}}}),
      .state = state,
      .createdState = with(state, {{"json_key", config["json_key"]}}),
      .sandboxConfig = sandboxConfig,
      .sandboxChanged = with(sandboxConfig, {{"categories", {"PUBSUB"}}}),
      .sandboxChangedAttribute = "categories",
  };
}

CloudKind gcpBilling() {
  // Two secrets are unread here, so createdState restores both api_key and json_key from config;
  // force_save remains null.
  const std::set<std::string> unreadAttributes = {"force_save", "api_key", "json_key"};
  const json config = {{"name", "ci"}, {"project_id", "p1"}, {"api_key", "a1"}, {"json_key", R"({"key": "k1"})"}};
  const json stored = storedWith("GCPBILLING", "gcpBilling",
                                 {{"projectId", "p1"}, {"gcpApiKey", ""}, {"gcpJsonKey", ""}});
  // project_id is the only attribute of its own that this kind reads back, and it is also the one
  // that both changes move, from p1 to p2.
  const json state = stateWith("GCPBILLING", unreadAttributes, {{"project_id", "p1"}});
  const json sandboxConfig = {{"name", "gcp billing"},
                              {"project_id", "p1"},
                              {"api_key", "a1"},
                              {"json_key", R"({"key": "k1"})"}};
  return {
      .type = "orvant_cloud_integration_gcp_billing",
      .service = "GCPBILLING",
      .changedAttribute = "project_id",
      .changedMember = R"("projectId":"p2")",
      .unreadAttributes = unreadAttributes,
      .config = config,
      .changed = with(config, {{"project_id", "p2"}}),
      .stored = stored,
      .storedChanged = with(stored, {{"gcpBilling", {{"projectId", "p2"}}}}),
      .state = state,
      .createdState = with(state, {{"api_key", config["api_key"]}, {"json_key", config["json_key"]}}),
      .sandboxConfig = sandboxConfig,
      .sandboxChanged = with(sandboxConfig, {{"project_id", "p2"}}),
      .sandboxChangedAttribute = "project_id",
  };
}

// The application's credentials as every Azure kind configures them.
const json kAzureCredentials = {{"client_id", "c1"}, {"client_secret", "s1"}, {"tenant", "t1"}};
// As the service keeps them: the secret is not given back.
const json kStoredAzureCredentials = {{"clientId", "c1"}, {"clientSecret", ""}, {"tenant", "t1"}};

CloudKind azure() {
  const std::set<std::string> unreadAttributes = {"force_save", "client_secret"};
  // The values c1, s1 and t1 of the shared credentials are repeated by hand in the states of both
  // Azure kinds, so changing them means changing those states as well.
  const json config = with({{"name", "ci"}}, kAzureCredentials);
  // Has no categoryFilter, yet the state expects an empty list: a list missing from the record
  // reads as [], not as null.
  const json stored = storedWith("AZURE", "azure",
                                 {{"metricFilterRegex", "^az"},
                                  {"baseCredentials", kStoredAzureCredentials},
                                  {"resourceGroupFilter", {"rg"}}});
  // json::array() is spelled out because empty braces do not give an empty array in nlohmann.
  const json state = stateWith("AZURE", unreadAttributes,
                               {{"metric_filter_regex", "^az"},
                                {"category_filter", json::array()},
                                {"resource_group_filter", {"rg"}},
                                {"client_id", "c1"},
                                {"tenant", "t1"}});
  const json sandboxConfig =
      with({{"name", "azure metrics"}, {"category_filter", {"COMPUTE"}}, {"resource_group_filter", {"web"}}},
           kAzureCredentials);
  // The change takes category_filter from [] to ["COMPUTE"], while resource_group_filter stays
  // ["rg"] from the record although config never sets it. The sandbox change instead extends a
  // list that already has an entry, from web to web and db.
  return {
      .type = "orvant_cloud_integration_azure",
      .service = "AZURE",
      .changedAttribute = "category_filter",
      .changedMember = R"("categoryFilter":["COMPUTE"])",
      .unreadAttributes = unreadAttributes,
      .config = config,
      .changed = with(config, {{"category_filter", {"COMPUTE"}}}),
      .stored = stored,
      .storedChanged = with(stored, {{"azure", {{"categoryFilter", {"COMPUTE"}}}}}),
      .state = state,
      .createdState = with(state, {{"client_secret", "s1"}}),
      .sandboxConfig = sandboxConfig,
      .sandboxChanged = with(sandboxConfig, {{"resource_group_filter", {"web", "db"}}}),
      .sandboxChangedAttribute = "resource_group_filter",
  };
}

CloudKind azureActivityLog() {
  const std::set<std::string> unreadAttributes = {"force_save", "client_secret"};
  const json config = with({{"name", "ci"}}, kAzureCredentials);
  // Unlike the other Azure kind, this record does hold a category filter. The state therefore has
  // SECURITY without its being configured, and the change replaces it with ADMINISTRATIVE.
  const json stored = storedWith("AZUREACTIVITYLOG", "azureActivityLog",
                                 {{"baseCredentials", kStoredAzureCredentials}, {"categoryFilter", {"SECURITY"}}});
  const json state = stateWith("AZUREACTIVITYLOG", unreadAttributes,
                               {{"category_filter", {"SECURITY"}}, {"client_id", "c1"}, {"tenant", "t1"}});
  // Starts without a category filter, so the sandbox change adds the attribute and does not
  // replace a value.
  const json sandboxConfig = with({{"name", "azure activity"}}, kAzureCredentials);
  return {
      .type = "orvant_cloud_integration_azure_activity_log",
      .service = "AZUREACTIVITYLOG",
      .changedAttribute = "category_filter",
      .changedMember = R"("categoryFilter":["ADMINISTRATIVE"])",
      .unreadAttributes = unreadAttributes,
      .config = config,
      .changed = with(config, {{"category_filter", {"ADMINISTRATIVE"}}}),
      .stored = stored,
      .storedChanged = with(stored, {{"azureActivityLog", {{"categoryFilter", {"ADMINISTRATIVE"}}}}}),
      .state = state,
      .createdState = with(state, {{"client_secret", "s1"}}),
      .sandboxConfig = sandboxConfig,
      .sandboxChanged = with(sandboxConfig, {{"category_filter", {"SECURITY"}}}),
      .sandboxChangedAttribute = "category_filter",
  };
}

CloudKind newRelic() {
  // api_key is not listed, because this kind gets it back from the service; createdState can then
  // be the same as state.
  const std::set<std::string> unreadAttributes = {"force_save"};
  const json config = {{"name", "ci"}, {"api_key", "nr1"}};
  // The outermost braces of the filter value make an array, the next ones its single object. With
  // one pair fewer, nlohmann would build the object alone and the list would be lost.
  const json stored = storedWith("NEWRELIC", "newRelic",
                                 {{"apiKey", "nr1"},
                                  {"appFilterRegex", "^app"},
                                  {"newRelicMetricFilters", {{{"appName", "shop"}, {"metricFilterRegex", "^shop"}}}}});
  // hostFilterRegex is missing from the record, and a missing text is expected as a text here, not
  // as null. The change then sets it to "^web".
  const json state = stateWith("NEWRELIC", unreadAttributes,
                               {{"api_key", "nr1"},
                                {"app_filter_regex", "^app"},
                                {"host_filter_regex", ""},
                                {"metric_filter", {{{"app_name", "shop"}, {"metric_filter_regex", "^shop"}}}}});
  const json sandboxConfig = {{"name", "new relic"},
                              {"api_key", "nr1"},
                              {"metric_filter", {{{"app_name", "shop"}, {"metric_filter_regex", "^shop"}}}}};
  // The sandbox change covers two edits of a nested list at once: the regex of the shop filter
  // changes, and a second filter, for search, is added after it.
  return {
      .type = "orvant_cloud_integration_newrelic",
      .service = "NEWRELIC",
      .changedAttribute = "host_filter_regex",
      .changedMember = R"("hostFilterRegex":"^web")",
      .unreadAttributes = unreadAttributes,
      .config = config,
      .changed = with(config, {{"host_filter_regex", "^web"}}),
      // The key is read back as the service gives it.
      .stored = stored,
      .storedChanged = with(stored, {{"newRelic", {{"hostFilterRegex", "^web"}}}}),
      .state = state,
      .createdState = state,
      .sandboxConfig = sandboxConfig,
      .sandboxChanged = with(sandboxConfig, {{"metric_filter",
                                              {{{"app_name", "shop"}, {"metric_filter_regex", "^shop.cart"}},
                                               {{"app_name", "search"}, {"metric_filter_regex", ".*"}}}}}),
      .sandboxChangedAttribute = "metric_filter",
  };
}

CloudKind appDynamics() {
  const std::set<std::string> unreadAttributes = {"force_save", "encrypted_password"};
  const json config = {{"name", "ci"}, {"user_name", "u1"}, {"controller_name", "ctl"}, {"encrypted_password", "pw1"}};
  // appFilterRegex is a list here, while the New Relic member of the same name is a single text.
  // Braces around one string give a one-element array.
  const json stored = storedWith("APPDYNAMICS", "appDynamics",
                                 {{"userName", "u1"},
                                  {"controllerName", "ctl"},
                                  {"encryptedPassword", ""},
                                  {"enableRollup", true},
                                  {"appFilterRegex", {"^shop"}}});
  // Of the flags, the record holds enableRollup alone; the other seven are missing there and are
  // expected as false, not null. A further flag of this kind needs its own false entry here.
  const json state = stateWith("APPDYNAMICS", unreadAttributes,
                               {{"user_name", "u1"},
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
  const json sandboxConfig = {{"name", "appdynamics"},
                              {"user_name", "u1"},
                              {"controller_name", "ctl"},
                              {"encrypted_password", "pw1"},
                              {"enable_backend_metrics", true}};
  // The contract's change turns on a flag that was false for being absent, so the record gains
  // enableErrorMetrics. The sandbox change goes the other way: it sends an explicit false for
  // enable_rollup, which its first configuration does not mention.
  return {
      .type = "orvant_cloud_integration_app_dynamics",
      .service = "APPDYNAMICS",
      .changedAttribute = "enable_error_metrics",
      .changedMember = R"("enableErrorMetrics":true)",
      .unreadAttributes = unreadAttributes,
      .config = config,
      .changed = with(config, {{"enable_error_metrics", true}}),
      .stored = stored,
      .storedChanged = with(stored, {{"appDynamics", {{"enableErrorMetrics", true}}}}),
      .state = state,
      .createdState = with(state, {{"encrypted_password", "pw1"}}),
      .sandboxConfig = sandboxConfig,
      .sandboxChanged = with(sandboxConfig, {{"enable_rollup", false}}),
      .sandboxChangedAttribute = "enable_rollup",
  };
}

CloudKind tesla() {
  const std::set<std::string> unreadAttributes = {"force_save", "password"};
  const json config = {{"name", "ci"}, {"email", "e@example.com"}, {"password", "pw1"}};
  const json stored = storedWith("TESLA", "tesla", {{"email", "e@example.com"}, {"password", ""}});
  // The email moves from the nested tesla object to the top level under the same name. The
  // password becomes null here, and createdState puts back "pw1", which must match config.
  const json state = stateWith("TESLA", unreadAttributes, {{"email", "e@example.com"}});
  const json sandboxConfig = {{"name", "tesla"}, {"email", "e@example.com"}, {"password", "pw1"}};
  return {
      .type = "orvant_cloud_integration_tesla",
      .service = "TESLA",
      .changedAttribute = "email",
      .changedMember = R"("email":"f@example.com")",
      .unreadAttributes = unreadAttributes,
      .config = config,
      .changed = with(config, {{"email", "f@example.com"}}),
      .stored = stored,
      .storedChanged = with(stored, {{"tesla", {{"email", "f@example.com"}}}}),
      .state = state,
      .createdState = with(state, {{"password", "pw1"}}),
      .sandboxConfig = sandboxConfig,
      .sandboxChanged = with(sandboxConfig, {{"email", "f@example.com"}}),
      .sandboxChangedAttribute = "email",
  };
}

}  // namespace

// Rows are built anew for each suite, so the two suites share no objects. googletest requires the
// names from contractName to be unique within one instantiation, so a kind added here needs a name
// of its own.
INSTANTIATE_TEST_SUITE_P(CloudIntegration, ResourceContract,
                         testing::Values(contractOf(cloudWatch()), contractOf(gcp()), contractOf(gcpBilling()),
                                         contractOf(azure()), contractOf(azureActivityLog()), contractOf(newRelic()),
                                         contractOf(appDynamics()), contractOf(tesla())),
                         contractName);
// The prefix may repeat because the suite differs. The list is written out twice, so a kind has to
// be added to both to run in both suites.
INSTANTIATE_TEST_SUITE_P(CloudIntegration, TrashContract,
                         testing::Values(contractOf(cloudWatch()), contractOf(gcp()), contractOf(gcpBilling()),
                                         contractOf(azure()), contractOf(azureActivityLog()), contractOf(newRelic()),
                                         contractOf(appDynamics()), contractOf(tesla())),
                         contractName);

}  // namespace e2e
