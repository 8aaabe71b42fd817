// What the GCP, Azure, New Relic, AppDynamics and Tesla kinds of cloud integration send and
// keep, through the built plug-in against a scripted service: each kind's configuration
// member as the request carries it, the secrets that a read never takes from the answer, and
// the secrets that every update sends again. The frame's own behaviour is the contract
// suite's.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "provider_session.hpp"

namespace e2e {
namespace {

using namespace nlohmann::literals;

constexpr const char* kPath = "/api/v2/cloudintegration";
// Integrations are read by a POST to this path, so a scripted read is queued under POST, next to
// the creates, and told apart from them by its path alone.
constexpr const char* kSearch = "/api/v2/search/cloudintegration";

// Every secret of these cases holds this mark, which no message or log line may show.
constexpr const char* kMark = "s3cr3t";

// A search answer with a single integration and no further items.
test_support::Answer found(const json& integration) { return ok({{"items", {integration}}, {"moreItems", false}}); }

// Builds the service's answer: the common members and one member holding the kind's configuration.
// The id is fixed, which is why updates are scripted at the path ending in /i1. An empty object as
// configuration stands for a service that keeps everything to itself.
json integration(const char* service, const char* member, const json& configuration) {
  return {{"id", "i1"}, {"name", "ci"}, {"service", service}, {member, configuration}};
}

void expectNoMark(const std::string& where, const std::vector<std::string>& texts) {
  // A failure prints the whole text along with its source, and the loop goes on, so that every
  // leak is listed. An empty list passes.
  for (const auto& text : texts) EXPECT_EQ(text.find(kMark), std::string::npos) << where << ": " << text;
}

struct Sent {
  const char* name;
  const char* type;
  json config;
  const char* service;
  const char* member;  // the kind's configuration in the request
  // Compared with the whole member, so an attribute sent without need fails the case just as a
  // missing one does.
  json expected;
};

// Each secret has its own number after the mark, so a leaked text tells which case it came from.
// Optional values that are unset or empty are left out of the request, with one exception:
// AppDynamics sends its filter list even when empty. Its flags are sent only when true. With
// enable_rollup set to false the request simply has no enableRollup, although the attribute is on
// by default.
const Sent kSent[] = {
    {"a GCP key is sent trimmed, and no categories when none are configured",
     "orvant_cloud_integration_gcp",
     {{"name", "ci"}, {"project_id", "p1"}, {"json_key", "  {\"key\": \"s3cr3t-1\"}\n"}},
     "GCP",
     "gcp",
     {{"projectId", "p1"}, {"gcpJsonKey", "{\"key\": \"s3cr3t-1\"}"}}},
    {"GCP categories go in the configured order",
     "orvant_cloud_integration_gcp",
     {{"name", "ci"},
      {"project_id", "p1"},
      {"json_key", "s3cr3t-2"},
      {"categories", {"PUBSUB", "COMPUTE"}},
      {"metric_filter_regex", "^gcp"}},
     "GCP",
     "gcp",
     {{"metricFilterRegex", "^gcp"},
      {"projectId", "p1"},
      {"gcpJsonKey", "s3cr3t-2"},
      {"categoriesToFetch", {"PUBSUB", "COMPUTE"}}}},
    {"GCP billing carries both keys",
     "orvant_cloud_integration_gcp_billing",
     {{"name", "ci"}, {"project_id", "p1"}, {"api_key", "s3cr3t-3"}, {"json_key", "s3cr3t-4"}},
     "GCPBILLING",
     "gcpBilling",
     {{"projectId", "p1"}, {"gcpApiKey", "s3cr3t-3"}, {"gcpJsonKey", "s3cr3t-4"}}},
    {"Azure with empty filters sends neither filter",
     "orvant_cloud_integration_azure",
     {{"name", "ci"},
      {"client_id", "c1"},
      {"client_secret", "s3cr3t-5"},
      {"tenant", "t1"},
      {"category_filter", json::array()},
      {"resource_group_filter", json::array()}},
     "AZURE",
     "azure",
     {{"baseCredentials", {{"clientId", "c1"}, {"clientSecret", "s3cr3t-5"}, {"tenant", "t1"}}}}},
    {"Azure filters go in the configured order",
     "orvant_cloud_integration_azure",
     {{"name", "ci"},
      {"client_id", "c1"},
      {"client_secret", "s3cr3t-6"},
      {"tenant", "t1"},
      {"metric_filter_regex", "^az"},
      {"category_filter", {"STORAGE", "COMPUTE"}},
      {"resource_group_filter", {"web", "db"}}},
     "AZURE",
     "azure",
     {{"metricFilterRegex", "^az"},
      {"baseCredentials", {{"clientId", "c1"}, {"clientSecret", "s3cr3t-6"}, {"tenant", "t1"}}},
      {"categoryFilter", {"STORAGE", "COMPUTE"}},
      {"resourceGroupFilter", {"web", "db"}}}},
    {"the Azure activity log has categories and credentials only",
     "orvant_cloud_integration_azure_activity_log",
     {{"name", "ci"},
      {"client_id", "c1"},
      {"client_secret", "s3cr3t-7"},
      {"tenant", "t1"},
      {"category_filter", {"SECURITY"}}},
     "AZUREACTIVITYLOG",
     "azureActivityLog",
     {{"baseCredentials", {{"clientId", "c1"}, {"clientSecret", "s3cr3t-7"}, {"tenant", "t1"}}},
      {"categoryFilter", {"SECURITY"}}}},
    {"New Relic metric filters go in the configured order",
     "orvant_cloud_integration_newrelic",
     {{"name", "ci"},
      {"api_key", "s3cr3t-8"},
      {"metric_filter",
       {{{"app_name", "shop"}, {"metric_filter_regex", "^shop"}},
        {{"app_name", "search"}, {"metric_filter_regex", ".*"}}}}},
     "NEWRELIC",
     "newRelic",
     {{"apiKey", "s3cr3t-8"},
      {"newRelicMetricFilters",
       {{{"appName", "shop"}, {"metricFilterRegex", "^shop"}}, {{"appName", "search"}, {"metricFilterRegex", ".*"}}}}}},
    {"New Relic without filters sends none",
     "orvant_cloud_integration_newrelic",
     {{"name", "ci"}, {"api_key", "s3cr3t-9"}, {"host_filter_regex", "^web"}},
     "NEWRELIC",
     "newRelic",
     {{"apiKey", "s3cr3t-9"}, {"hostFilterRegex", "^web"}}},
    {"AppDynamics by default: the rollup on and an empty filter list",
     "orvant_cloud_integration_app_dynamics",
     {{"name", "ci"}, {"user_name", "u1"}, {"controller_name", "ctl"}, {"encrypted_password", "s3cr3t-10"}},
     "APPDYNAMICS",
     "appDynamics",
     {{"userName", "u1"},
      {"controllerName", "ctl"},
      {"encryptedPassword", "s3cr3t-10"},
      {"enableRollup", true},
      {"appFilterRegex", json::array()}}},
    {"AppDynamics sends the flags that are on, and no false one",
     "orvant_cloud_integration_app_dynamics",
     {{"name", "ci"},
      {"user_name", "u1"},
      {"controller_name", "ctl"},
      {"encrypted_password", "s3cr3t-11"},
      {"enable_rollup", false},
      {"enable_backend_metrics", true},
      {"enable_service_endpoint_metrics", true},
      {"app_filter_regex", {"^shop", "^cart"}}},
     "APPDYNAMICS",
     "appDynamics",
     {{"userName", "u1"},
      {"controllerName", "ctl"},
      {"encryptedPassword", "s3cr3t-11"},
      {"enableBackendMetrics", true},
      {"enableServiceEndpointMetrics", true},
      {"appFilterRegex", {"^shop", "^cart"}}}},
    {"Tesla",
     "orvant_cloud_integration_tesla",
     {{"name", "ci"}, {"email", "e@example.com"}, {"password", "s3cr3t-12"}},
     "TESLA",
     "tesla",
     {{"email", "e@example.com"}, {"password", "s3cr3t-12"}}},
};

TEST(CloudIntegrationKinds, CreateSendsTheKindsConfigurationAndKeepsItsSecretsOutOfMessages) {
  ProviderSession session;
  for (const auto& c : kSent) {
    SCOPED_TRACE(c.name);
    // One session serves all the cases, so each looks only at the requests made after this point.
    std::size_t before = session.requests().size();
    // The service answers without the secrets, as it keeps them to itself.
    json answer = integration(c.service, c.member, json::object());
    session.service.enqueue("POST", kPath, ok(answer));
    // Creating an integration reads it back through the search, so two answers are needed for each
    // successful create.
    session.service.enqueue("POST", kSearch, found(answer));
    json created = session.create(c.type, c.config);
    ASSERT_EQ(errors(created), std::vector<std::string>{});
    // Only the two GCP kinds have this attribute. In the first case the key is configured with
    // blanks and a newline around it, and the state must hold the trimmed text, the same as the
    // request.
    if (c.config.contains("json_key")) {
      EXPECT_EQ(created["new_state"]["json_key"], c.expected["gcpJsonKey"]) << "stored as sent";
    }

    auto sent = session.requests(before);
    ASSERT_EQ(sent.size(), 2u);
    json body = json::parse(sent[0].body);
    EXPECT_EQ(body[c.member], c.expected) << sent[0].body;
    std::set<std::string> members;
    for (const auto& [key, value] : body.items()) members.insert(key);
    // Exactly these four members may appear. serviceRefreshRateInMins is sent although no case
    // configures it, and a member of some other kind would make the set larger.
    EXPECT_EQ(members, (std::set<std::string>{"name", "service", "serviceRefreshRateInMins", c.member}))
        << "nothing of another kind";

    // The same configuration is created once more and refused, to get an error message to search
    // for the mark. No search answer is queued for this one.
    session.service.enqueue("POST", kPath, failure(400, "Bad Request"));
    expectNoMark("a refused create", errors(session.create(c.type, c.config)));
  }
  // Checked once after the loop, so the log of every case is covered, the successful creates and
  // the refused ones alike.
  expectNoMark("the plug-in's log", session.host().logLines());
}

struct ReadBack {
  const char* name;
  const char* type;
  json state;   // before the read
  json answer;  // the integration the search finds
  // Holds only the attributes worth checking; others in the state are not compared.
  json expected;
};

// Where a secret must survive, the answer offers "other" in its place, so a read that took it
// would be caught. New Relic's api_key is the exception and follows the service, from "k1" to
// "k1-as-kept". Values missing from an answer read as "", an empty list or false: enable_rollup
// goes from true to false because the answer does not mention it. New Relic's metric filters
// differ again, and stay as they were when the answer has none.
const ReadBack kReadBacks[] = {
    {"a GCP read keeps the key",
     "orvant_cloud_integration_gcp",
     {{"project_id", "p1"}, {"json_key", "k1"}, {"categories", {"A"}}},
     integration("GCP", "gcp", {{"projectId", "p2"}, {"gcpJsonKey", "other"}, {"categoriesToFetch", {"B"}}}),
     {{"project_id", "p2"}, {"json_key", "k1"}, {"categories", {"B"}}, {"metric_filter_regex", ""}}},
    {"a GCP billing read writes only the project of its own attributes",
     "orvant_cloud_integration_gcp_billing",
     {{"project_id", "p1"}, {"api_key", "a1"}, {"json_key", "k1"}},
     integration("GCPBILLING", "gcpBilling", {{"projectId", "p2"}, {"gcpApiKey", "other"}, {"gcpJsonKey", "other"}}),
     {{"project_id", "p2"}, {"api_key", "a1"}, {"json_key", "k1"}}},
    {"an Azure read keeps the client secret",
     "orvant_cloud_integration_azure",
     {{"client_id", "c1"}, {"client_secret", "s1"}, {"tenant", "t1"}},
     integration("AZURE", "azure",
                 {{"baseCredentials", {{"clientId", "c2"}, {"clientSecret", "other"}, {"tenant", "t2"}}},
                  {"categoryFilter", {"COMPUTE"}}}),
     {{"client_id", "c2"},
      {"client_secret", "s1"},
      {"tenant", "t2"},
      {"category_filter", {"COMPUTE"}},
      {"resource_group_filter", json::array()}}},
    {"an answer without its configuration reads as empty values",
     "orvant_cloud_integration_azure_activity_log",
     {{"client_id", "c1"}, {"client_secret", "s1"}, {"tenant", "t1"}, {"category_filter", {"SECURITY"}}},
     {{"id", "i1"}, {"name", "ci"}, {"service", "AZUREACTIVITYLOG"}},
     {{"client_id", ""}, {"client_secret", "s1"}, {"tenant", ""}, {"category_filter", json::array()}}},
    {"a New Relic read takes the key as the service gives it, and leaves the filters when it gives none",
     "orvant_cloud_integration_newrelic",
     {{"api_key", "k1"}, {"metric_filter", {{{"app_name", "shop"}, {"metric_filter_regex", "^shop"}}}}},
     integration("NEWRELIC", "newRelic", {{"apiKey", "k1-as-kept"}, {"appFilterRegex", "^app"}}),
     {{"api_key", "k1-as-kept"},
      {"app_filter_regex", "^app"},
      {"host_filter_regex", ""},
      {"metric_filter", {{{"app_name", "shop"}, {"metric_filter_regex", "^shop"}}}}}},
    {"a New Relic read takes the filters the service gives",
     "orvant_cloud_integration_newrelic",
     {{"api_key", "k1"}, {"metric_filter", json::array()}},
     integration("NEWRELIC", "newRelic",
                 {{"apiKey", "k1"}, {"newRelicMetricFilters", {{{"appName", "web"}, {"metricFilterRegex", "^w"}}}}}),
     {{"metric_filter", {{{"app_name", "web"}, {"metric_filter_regex", "^w"}}}}}},
    {"an AppDynamics read keeps the password",
     "orvant_cloud_integration_app_dynamics",
     {{"user_name", "u1"}, {"encrypted_password", "pw1"}, {"enable_rollup", true}},
     integration("APPDYNAMICS", "appDynamics",
                 {{"userName", "u2"}, {"encryptedPassword", "other"}, {"enableErrorMetrics", true}}),
     {{"user_name", "u2"},
      {"encrypted_password", "pw1"},
      {"enable_rollup", false},
      {"enable_error_metrics", true},
      {"app_filter_regex", json::array()}}},
    {"a Tesla read writes the e-mail only",
     "orvant_cloud_integration_tesla",
     {{"email", "e@example.com"}, {"password", "pw1"}},
     integration("TESLA", "tesla", {{"email", "f@example.com"}, {"password", "other"}}),
     {{"email", "f@example.com"}, {"password", "pw1"}}},
};

TEST(CloudIntegrationKinds, ReadTakesWhatTheServiceSaysButNeverTheSecretsItKeeps) {
  ProviderSession session;
  for (const auto& c : kReadBacks) {
    SCOPED_TRACE(c.name);
    session.service.enqueue("POST", kSearch, found(c.answer));
    // The kind's state as it stands, nulls included.
    json prior = {{"id", "i1"}, {"name", "ci"}};
    // update() overwrites whole members and keeps nulls, where a merge patch would delete them.
    prior.update(c.state);
    json read = session.read(c.type, prior);
    ASSERT_EQ(errors(read), std::vector<std::string>{});
    // An attribute that the new state lacks comes out as null here, and since no expected value is
    // null, it fails the comparison.
    for (const auto& [name, value] : c.expected.items()) EXPECT_EQ(read["new_state"][name], value) << name;
  }
}

struct Resent {
  const char* type;
  json config;
  std::vector<std::string> secrets;  // unknown to the state, as after an import
  const char* service;
  const char* member;
  // Need not be complete: the AppDynamics case lists the password alone, and the other members of
  // the request go unchecked.
  json expected;  // members of the kind's configuration in the request
};

// The configured name is "renamed" while the state says "ci", which gives each update a change
// that has nothing to do with the secret. The secret must be sent all the same.
const Resent kResent[] = {
    {"orvant_cloud_integration_gcp_billing",
     {{"name", "renamed"}, {"project_id", "p1"}, {"api_key", "a1"}, {"json_key", "k1"}},
     {"api_key", "json_key"},
     "GCPBILLING",
     "gcpBilling",
     {{"gcpApiKey", "a1"}, {"gcpJsonKey", "k1"}}},
    {"orvant_cloud_integration_azure",
     {{"name", "renamed"}, {"client_id", "c1"}, {"client_secret", "s1"}, {"tenant", "t1"}},
     {"client_secret"},
     "AZURE",
     "azure",
     {{"baseCredentials", {{"clientId", "c1"}, {"clientSecret", "s1"}, {"tenant", "t1"}}}}},
    {"orvant_cloud_integration_app_dynamics",
     {{"name", "renamed"}, {"user_name", "u1"}, {"controller_name", "ctl"}, {"encrypted_password", "pw1"}},
     {"encrypted_password"},
     "APPDYNAMICS",
     "appDynamics",
     {{"encryptedPassword", "pw1"}}},
};

TEST(CloudIntegrationKinds, EveryUpdateSendsTheConfiguredSecretsAgain) {
  ProviderSession session;
  for (const auto& c : kResent) {
    SCOPED_TRACE(c.type);
    // Starts from the configuration and puts back the old name and the id, so that the name is the
    // only configured attribute that differs before the secrets are taken out.
    json state = with(c.config, {{"id", "i1"}, {"name", "ci"}});
    for (const auto& secret : c.secrets) state.erase(secret);
    // The service does not give the secrets back.
    json kept = integration(c.service, c.member, json::object());
    std::size_t before = session.requests().size();
    // An update makes three requests: a search for the current integration, the PUT, and a search
    // to read the result. The two search answers share one path, and both leave the secrets out.
    session.service.enqueue("POST", kSearch, found(kept));
    session.service.enqueue("PUT", std::string(kPath) + "/i1", ok(kept));
    session.service.enqueue("POST", kSearch, found(kept));
    json updated = session.update(c.type, state, c.config);
    ASSERT_EQ(errors(updated), std::vector<std::string>{});
    auto sent = session.requests(before);
    // Fatal, because the PUT is looked up by its position, second of the three.
    ASSERT_EQ(sent.size(), 3u);
    ASSERT_EQ(sent[1].method, "PUT");
    // Neither the state nor the search answer contains the secret, so its presence here can only
    // come from the configuration.
    json configuration = json::parse(sent[1].body)[c.member];
    for (const auto& [name, value] : c.expected.items()) EXPECT_EQ(configuration[name], value) << name;
    // The read after the PUT brings no secret, so the new state has to keep the configured value.
    for (const auto& secret : c.secrets) EXPECT_EQ(updated["new_state"][secret], c.config[secret]) << secret;
  }
}

TEST(CloudIntegrationKinds, AnEmptyListOfMetricFiltersRemovesThem) {
  ProviderSession session;
  const json filters = {{{"app_name", "shop"}, {"metric_filter_regex", "^shop"}}};
  // The state holds one filter, so the empty list in the configuration is a real removal.
  json state = {{"id", "i1"}, {"name", "ci"}, {"service", "NEWRELIC"}, {"api_key", "k1"}, {"metric_filter", filters}};
  json config = {{"name", "ci"}, {"api_key", "k1"}, {"metric_filter", json::array()}};
  // Planned and applied in two steps, because the plan itself is under test: an empty list must
  // stay an empty list and not fall back to the prior filter, as if the attribute had been left
  // out.
  json planned = session.plan("orvant_cloud_integration_newrelic", state, config);
  ASSERT_EQ(errors(planned), std::vector<std::string>{});
  EXPECT_EQ(planned["planned_state"]["metric_filter"], json::array()) << "written in attribute form, [] is kept";

  json kept = integration("NEWRELIC", "newRelic", {{"apiKey", "k1"}});
  session.service.enqueue("POST", kSearch, found(kept));
  session.service.enqueue("PUT", std::string(kPath) + "/i1", ok(kept));
  session.service.enqueue("POST", kSearch, found(kept));
  json updated = session.apply("orvant_cloud_integration_newrelic", state, planned, config);
  ASSERT_EQ(errors(updated), std::vector<std::string>{});
  auto sent = session.requests();
  ASSERT_EQ(sent.size(), 3u);
  // Removal is expressed by absence: the request has no newRelicMetricFilters member at all, not
  // an empty one.
  EXPECT_EQ(json::parse(sent[1].body)["newRelic"], json({{"apiKey", "k1"}}));
  // A read leaves the filters of the state alone when the service gives none. The empty list must
  // therefore come from the plan; had the old filter been carried along, this read would not have
  // cleared it.
  EXPECT_EQ(updated["new_state"]["metric_filter"], json::array());
}

TEST(CloudIntegrationKinds, ASecretNotKnownAtPlanTimeIsPlannedUnknown) {
  ProviderSession session;
  // The password is null in the configuration and also listed as unknown. Only the second tells
  // "not known yet" from "not set", and so the plan must raise no error about a missing required
  // value.
  json planned = session.call("PlanResourceChange",
                              {{"type", "orvant_cloud_integration_tesla"},
                               {"prior_state", nullptr},
                               {"config", {{"name", "ci"}, {"email", "e@example.com"}, {"password", nullptr}}},
                               {"config_unknown", {{"password"}}}});
  ASSERT_EQ(errors(planned), std::vector<std::string>{});
  // Unknown values are listed by path, and a path is an array, so the search is for ["password"]
  // and not for the bare string.
  EXPECT_NE(std::ranges::find(planned["planned_unknown"], json({"password"})), planned["planned_unknown"].end())
      << planned.dump();
}

TEST(CloudIntegrationKinds, SecretsAreSensitiveInTheSchema) {
  ProviderSession session({}, false);
  json resources = session.call("GetSchema", json::object())["resources"];
  // GCP billing appears twice because it has two secrets. A new secret attribute has to be added
  // here by hand, since nothing in the loop discovers it.
  const std::pair<const char*, const char*> secrets[] = {
      {"orvant_cloud_integration_gcp", "json_key"},
      {"orvant_cloud_integration_gcp_billing", "json_key"},
      {"orvant_cloud_integration_gcp_billing", "api_key"},
      {"orvant_cloud_integration_azure", "client_secret"},
      {"orvant_cloud_integration_azure_activity_log", "client_secret"},
      {"orvant_cloud_integration_newrelic", "api_key"},
      {"orvant_cloud_integration_app_dynamics", "encrypted_password"},
      {"orvant_cloud_integration_tesla", "password"},
  };
  for (const auto& [type, attribute] : secrets) {
    const json& entry = resources[type]["attributes"][attribute];
    EXPECT_EQ(entry["sensitive"], true) << type << "." << attribute;
    // Required as well as sensitive: most of these secrets are not taken from a read, so the
    // configuration is the one place they can come from when an update sends them again.
    EXPECT_EQ(entry["required"], true) << type << "." << attribute;
  }
  // The attribute form is what lets a configuration say metric_filter = [], which the removal of
  // all filters depends on.
  EXPECT_EQ(resources["orvant_cloud_integration_newrelic"]["blocks"]["metric_filter"]["attribute_form"], true);

  // Only the rollup is on unless said otherwise.
  int flags = 0;
  for (const auto& [name, entry] : resources["orvant_cloud_integration_app_dynamics"]["attributes"].items()) {
    if (!name.starts_with("enable_")) continue;
    ++flags;
    // The right-hand side is a boolean: true for enable_rollup and false for every other flag.
    EXPECT_EQ(entry["default"], name == "enable_rollup") << name;
  }
  // Keeps the loop from passing without having checked anything. Adding or removing an enable_
  // attribute changes this count too.
  EXPECT_EQ(flags, 8);
}

}  // namespace
}  // namespace e2e
