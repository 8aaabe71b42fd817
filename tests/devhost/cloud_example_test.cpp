// The cloud example through the real plug-in against the local sandbox: an AWS external id,
// and a CloudWatch and an EC2 integration that name it through references.
#include <cstdio>

#include <gtest/gtest.h>

#include "devhost_fixture.hpp"

namespace devhost_test {
namespace {

TEST(CloudExample, ApplyRefreshUpdateImportAndDestroy) {
  Sandbox sandbox;
  Workspace workspace;
  Devhost devhost{workspace, kProviderPlugin, sandbox.environment()};
  json config = exampleAt(ORVANT_CLOUD_EXAMPLE);
  workspace.writeJson("main.json", config);

  Output applied = devhost.run({"apply"});
  ASSERT_EQ(applied.status, 0) << applied.all();
  EXPECT_EQ(applied.outLines().back(), "Apply complete! Resources: 3 added, 0 changed, 0 destroyed.");
  json state = workspace.readJson("state.json");
  std::string externalId = statesOf(state, "orvant_cloud_integration_aws_external_id")["aws"].value("id", "");
  std::string metricsId = statesOf(state, "orvant_cloud_integration_cloudwatch")["metrics"].value("id", "");
  std::string hostsId = statesOf(state, "orvant_cloud_integration_ec2")["hosts"].value("id", "");
  ASSERT_FALSE(externalId.empty());
  ASSERT_FALSE(metricsId.empty());
  ASSERT_FALSE(hostsId.empty());
  EXPECT_EQ(statesOf(state, "orvant_cloud_integration_cloudwatch")["metrics"]["external_id"], externalId);
  EXPECT_EQ(statesOf(state, "orvant_cloud_integration_ec2")["hosts"]["external_id"], externalId);
  EXPECT_EQ(sandbox.statusOf("/api/v2/cloudintegration/awsExternalId/" + externalId), 200);
  EXPECT_EQ(sandbox.statusOf("/api/v2/cloudintegration/" + metricsId), 200);

  ASSERT_EQ(devhost.run({"refresh"}).status, 0);
  Output again = devhost.run({"plan", "-detailed-exitcode"});
  EXPECT_EQ(again.status, 0) << again.all();

  config["resource"]["orvant_cloud_integration_cloudwatch"]["metrics"]["namespaces"].push_back("AWS/S3");
  workspace.writeJson("main.json", config);
  Output changes = devhost.run({"plan", "-detailed-exitcode"});
  EXPECT_EQ(changes.status, 2) << changes.all();
  EXPECT_EQ(changes.outLines().back(), "Plan: 0 to add, 1 to change, 0 to destroy.") << changes.out;
  ASSERT_EQ(devhost.run({"apply"}).status, 0);
  ASSERT_EQ(devhost.run({"refresh"}).status, 0);
  EXPECT_EQ(devhost.run({"plan", "-detailed-exitcode"}).status, 0) << "the changed namespaces settle";

  std::remove(workspace.path("state.json").c_str());
  for (const auto& [address, id] : {std::pair{"orvant_cloud_integration_aws_external_id.aws", externalId},
                                    {"orvant_cloud_integration_cloudwatch.metrics", metricsId},
                                    {"orvant_cloud_integration_ec2.hosts", hostsId}}) {
    Output imported = devhost.run({"import", address, id});
    EXPECT_EQ(imported.status, 0) << imported.all();
  }
  Output afterImport = devhost.run({"plan", "-detailed-exitcode"});
  EXPECT_EQ(afterImport.status, 0) << afterImport.all();

  Output destroyed = devhost.run({"destroy"});
  ASSERT_EQ(destroyed.status, 0) << destroyed.all();
  EXPECT_EQ(destroyed.outLines().back(), "Destroy complete! Resources: 0 added, 0 changed, 3 destroyed.");
  EXPECT_EQ(sandbox.statusOf("/api/v2/cloudintegration/awsExternalId/" + externalId), 404);
  EXPECT_EQ(sandbox.statusOf("/api/v2/cloudintegration/" + metricsId), 404);
  EXPECT_EQ(sandbox.statusOf("/api/v2/cloudintegration/" + hostsId), 404);
}

}  // namespace
}  // namespace devhost_test
