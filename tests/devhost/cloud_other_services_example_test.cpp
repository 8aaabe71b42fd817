// The example of examples/cloud with the GCP billing, Azure activity log, New Relic,
// AppDynamics and Tesla integrations, through the real plug-in against the local sandbox;
// every secret comes from a variable and never shows.
#include <gtest/gtest.h>

#include "devhost_fixture.hpp"

namespace devhost_test {
namespace {

// Every secret of this test carries this mark.
constexpr const char* kMark = "s3cr3t";
constexpr const char* kIntegrations = "/api/v2/cloudintegration/";

TEST(CloudOtherServicesExample, SecretsComeFromVariablesAndNeverShow) {
  Sandbox sandbox;
  Workspace workspace;
  host::Environment environment = sandbox.environment();
  for (const char* name : {"gcp_api_key", "gcp_json_key", "azure_client_secret", "newrelic_api_key",
                           "appdynamics_password", "tesla_password"}) {
    environment[std::string("PLINTHAR_VAR_") + name] = std::string(kMark) + "-" + name;
  }
  Devhost devhost{workspace, kProviderPlugin, environment};

  json config = exampleAt(ORVANT_CLOUD_OTHER_SERVICES_EXAMPLE);
  ASSERT_EQ(config.dump().find(kMark), std::string::npos);
  liveThrough({
                  .config = config,
                  .objects = {{"orvant_cloud_integration_gcp_billing.costs", kIntegrations},
                              {"orvant_cloud_integration_azure_activity_log.audit", kIntegrations},
                              {"orvant_cloud_integration_newrelic.apm", kIntegrations},
                              {"orvant_cloud_integration_app_dynamics.controller", kIntegrations},
                              {"orvant_cloud_integration_tesla.fleet", kIntegrations}},
                  .applied =
                      [&](const Output&, const json& state) {
                        std::string id = stateOf(state, "orvant_cloud_integration_tesla.fleet")["id"];
                        EXPECT_EQ(sandbox.objectAt(kIntegrations + id)["tesla"]["password"], "s3cr3t-tesla_password");
                      },
                  .change =
                      [](json& config) {
                        config["resource"]["orvant_cloud_integration_newrelic"]["apm"]["host_filter_regex"] = "^web-";
                      },
                  // Imported anew, the state cannot know the secrets the service never gives back
                  // (all but New Relic's key): the next apply sends them again.
                  .changedAfterImport = 4,
              },
              sandbox, workspace, devhost);
  for (const auto& text : {devhost.printed(), workspace.read(".plinthar-devhost.log")}) {
    EXPECT_EQ(text.find(kMark), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace devhost_test
