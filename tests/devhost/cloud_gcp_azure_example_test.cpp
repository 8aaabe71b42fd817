// The GCP and Azure example of examples/cloud through the real plug-in against the local
// sandbox: two integrations whose secrets come from variables, never from the file, and
// never show.
#include <gtest/gtest.h>

#include "devhost_fixture.hpp"

namespace devhost_test {
namespace {

// Every secret of this test carries this mark.
constexpr const char* kMark = "s3cr3t";
const std::string kJsonKey = "{\"type\": \"service_account\", \"private_key\": \"s3cr3t-gcp\"}";
const std::string kClientSecret = "s3cr3t-azure";
constexpr const char* kIntegrations = "/api/v2/cloudintegration/";

class GcpAzureExample : public testing::Test {
 protected:
  host::Environment withSecrets() const {
    host::Environment environment = sandbox.environment();
    // Pasted from a file, with its line break; stored and sent without it.
    environment["PLINTHAR_VAR_gcp_json_key"] = "  " + kJsonKey + "\n";
    environment["PLINTHAR_VAR_azure_client_secret"] = kClientSecret;
    return environment;
  }

  std::string idOf(const std::string& type) {
    return statesOf(workspace.readJson("state.json"), type)["production"].value("id", "");
  }

  // The client secret the sandbox holds for the Azure integration.
  json azureClientSecret() {
    return sandbox.objectAt(kIntegrations +
                            idOf("orvant_cloud_integration_azure"))["azure"]["baseCredentials"]["clientSecret"];
  }

  void TearDown() override {
    for (const auto& text : {devhost.printed(), workspace.read(".plinthar-devhost.log")}) {
      EXPECT_EQ(text.find(kMark), std::string::npos) << text;
    }
  }

  Sandbox sandbox;
  Workspace workspace;
  Devhost devhost{workspace, kProviderPlugin, withSecrets()};
};

TEST_F(GcpAzureExample, SecretsComeFromVariablesAndNeverShow) {
  json config = exampleAt(ORVANT_GCP_AZURE_EXAMPLE);
  ASSERT_EQ(config.dump().find(kMark), std::string::npos);
  liveThrough(
      {
          .config = config,
          .objects = {{"orvant_cloud_integration_gcp.production", kIntegrations},
                      {"orvant_cloud_integration_azure.production", kIntegrations}},
          .planned =
              [&](const Output& planned) {
                EXPECT_TRUE(planned.holdsLine("      json_key: (sensitive)")) << planned.out;
                EXPECT_TRUE(planned.holdsLine("      client_secret: (sensitive)")) << planned.out;
                Devhost withoutSecrets(workspace, kProviderPlugin, sandbox.environment());
                Output unset = withoutSecrets.run({"plan"});
                EXPECT_EQ(unset.status, 1);
                EXPECT_NE(unset.err.find("variable \"azure_client_secret\" is not set; give its value in the "
                                         "environment variable PLINTHAR_VAR_azure_client_secret"),
                          std::string::npos)
                    << unset.err;
                EXPECT_EQ(unset.all().find(kMark), std::string::npos) << unset.all();
              },
          .applied =
              [&](const Output&, const json&) {
                EXPECT_EQ(sandbox.objectAt(kIntegrations + idOf("orvant_cloud_integration_gcp"))["gcp"]["gcpJsonKey"],
                          kJsonKey);
                EXPECT_EQ(azureClientSecret(), kClientSecret);
              },
          // A refresh keeps the secrets, which the plans of no change after it show.
          .refreshed =
              [&](const json&) {
                Output shownState = devhost.run({"show"});
                EXPECT_NE(shownState.out.find("  client_secret: (sensitive)"), std::string::npos) << shownState.out;
              },
          .change =
              [](json& config) {
                auto& azure = config["resource"]["orvant_cloud_integration_azure"]["production"];
                azure["service_refresh_rate_in_minutes"] = 5;
              },
          .updated =
              [&](const json&) {
                EXPECT_EQ(azureClientSecret(), kClientSecret) << "an update sends the secret it does not change";
              },
          // Imported anew, the state cannot know the secrets: the next apply sends them again.
          .changedAfterImport = 2,
          .reimported =
              [](const Output& plan) {
                EXPECT_TRUE(plan.holdsLine("      client_secret: (sensitive) \u2192 (sensitive)")) << plan.out;
              },
      },
      sandbox, workspace, devhost);
}

TEST_F(GcpAzureExample, ASecretKnownOnlyAfterApplyIsSentOnceKnown) {
  json config = exampleAt(ORVANT_GCP_AZURE_EXAMPLE);
  config["resource"]["orvant_cloud_integration_azure"]["production"]["client_secret"] =
      "${orvant_cloud_integration_gcp.production.id}";
  workspace.writeJson("main.json", config);

  Output planned = devhost.run({"plan"});
  ASSERT_EQ(planned.status, 0) << planned.all();
  EXPECT_TRUE(planned.holdsLine("      client_secret: (known after apply)")) << planned.out;

  ASSERT_EQ(devhost.run({"apply"}).status, 0);
  std::string gcpId = idOf("orvant_cloud_integration_gcp");
  EXPECT_EQ(azureClientSecret(), gcpId);
  EXPECT_EQ(devhost.run({"plan", "-detailed-exitcode"}).status, 0);
  ASSERT_EQ(devhost.run({"destroy"}).status, 0);
}

}  // namespace
}  // namespace devhost_test
