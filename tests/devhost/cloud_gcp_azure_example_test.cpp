// The GCP and Azure example of examples/cloud through the real plug-in against the local
// sandbox: two integrations whose secrets come from variables, never from the file, and
// never show.
#include <cstdio>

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

  // Runs and keeps the output, to be searched for secrets at the end.
  Output run(const Devhost& devhost, std::vector<std::string> arguments) {
    Output output = devhost.run(std::move(arguments));
    shown.push_back(output.all());
    return output;
  }

  void TearDown() override {
    shown.push_back(workspace.read(".plinthar-devhost.log"));
    for (const auto& text : shown) EXPECT_EQ(text.find(kMark), std::string::npos) << text;
  }

  Sandbox sandbox;
  Workspace workspace;
  Devhost devhost{workspace, kProviderPlugin, withSecrets()};
  std::vector<std::string> shown;
};

TEST_F(GcpAzureExample, SecretsComeFromVariablesAndNeverShow) {
  json config = exampleAt(ORVANT_GCP_AZURE_EXAMPLE);
  ASSERT_EQ(config.dump().find(kMark), std::string::npos);
  workspace.writeJson("main.json", config);

  Output unset = run(Devhost(workspace, kProviderPlugin, sandbox.environment()), {"plan"});
  EXPECT_EQ(unset.status, 1);
  EXPECT_NE(unset.err.find("variable \"azure_client_secret\" is not set; give its value in the environment "
                           "variable PLINTHAR_VAR_azure_client_secret"),
            std::string::npos)
      << unset.err;

  Output planned = run(devhost, {"plan"});
  ASSERT_EQ(planned.status, 0) << planned.all();
  EXPECT_TRUE(planned.holdsLine("      json_key: (sensitive)")) << planned.out;
  EXPECT_TRUE(planned.holdsLine("      client_secret: (sensitive)")) << planned.out;
  EXPECT_EQ(planned.outLines().back(), "Plan: 2 to add, 0 to change, 0 to destroy.");

  Output applied = run(devhost, {"apply"});
  ASSERT_EQ(applied.status, 0) << applied.all();
  std::string gcpId = idOf("orvant_cloud_integration_gcp");
  std::string azureId = idOf("orvant_cloud_integration_azure");
  EXPECT_EQ(sandbox.objectAt(kIntegrations + gcpId)["gcp"]["gcpJsonKey"], kJsonKey);
  EXPECT_EQ(sandbox.objectAt(kIntegrations + azureId)["azure"]["baseCredentials"]["clientSecret"], kClientSecret);

  EXPECT_EQ(run(devhost, {"plan", "-detailed-exitcode"}).status, 0);
  ASSERT_EQ(run(devhost, {"refresh"}).status, 0);
  EXPECT_EQ(run(devhost, {"plan", "-detailed-exitcode"}).status, 0) << "a refresh keeps the secrets";
  Output shownState = run(devhost, {"show"});
  EXPECT_NE(shownState.out.find("  client_secret: (sensitive)"), std::string::npos) << shownState.out;

  // Imported anew, the state cannot know the secrets: the next apply sends them again.
  std::remove(workspace.path("state.json").c_str());
  for (const auto& [address, id] : {std::pair{"orvant_cloud_integration_gcp.production", gcpId},
                                    {"orvant_cloud_integration_azure.production", azureId}}) {
    EXPECT_EQ(run(devhost, {"import", address, id}).status, 0);
  }
  Output afterImport = run(devhost, {"plan"});
  EXPECT_TRUE(afterImport.holdsLine("      client_secret: (sensitive) \u2192 (sensitive)")) << afterImport.out;
  EXPECT_EQ(afterImport.outLines().back(), "Plan: 0 to add, 2 to change, 0 to destroy.");
  ASSERT_EQ(run(devhost, {"apply"}).status, 0);
  EXPECT_EQ(run(devhost, {"plan", "-detailed-exitcode"}).status, 0);

  ASSERT_EQ(run(devhost, {"destroy"}).status, 0);
  EXPECT_EQ(sandbox.statusOf(kIntegrations + gcpId), 404);
  EXPECT_EQ(sandbox.statusOf(kIntegrations + azureId), 404);
}

TEST_F(GcpAzureExample, ASecretKnownOnlyAfterApplyIsSentOnceKnown) {
  json config = exampleAt(ORVANT_GCP_AZURE_EXAMPLE);
  config["resource"]["orvant_cloud_integration_azure"]["production"]["client_secret"] =
      "${orvant_cloud_integration_gcp.production.id}";
  workspace.writeJson("main.json", config);

  Output planned = run(devhost, {"plan"});
  ASSERT_EQ(planned.status, 0) << planned.all();
  EXPECT_TRUE(planned.holdsLine("      client_secret: (known after apply)")) << planned.out;

  ASSERT_EQ(run(devhost, {"apply"}).status, 0);
  std::string gcpId = idOf("orvant_cloud_integration_gcp");
  EXPECT_EQ(sandbox.objectAt(kIntegrations + idOf("orvant_cloud_integration_azure"))["azure"]["baseCredentials"]
                            ["clientSecret"],
            gcpId);
  EXPECT_EQ(run(devhost, {"plan", "-detailed-exitcode"}).status, 0);
  ASSERT_EQ(run(devhost, {"destroy"}).status, 0);
}

}  // namespace
}  // namespace devhost_test
