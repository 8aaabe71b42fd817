// The cloud example through the real plug-in against the local sandbox: an AWS external id,
// and a CloudWatch, a CloudTrail and an EC2 integration that name it through references.
#include <gtest/gtest.h>

#include "devhost_fixture.hpp"

namespace devhost_test {
namespace {

TEST(CloudExample, ApplyRefreshUpdateImportAndDestroy) {
  Sandbox sandbox;
  Workspace workspace;
  Devhost devhost{workspace, kProviderPlugin, sandbox.environment()};
  liveThrough(
      {
          .config = exampleAt(ORVANT_CLOUD_EXAMPLE),
          .objects = {{"orvant_cloud_integration_aws_external_id.aws", "/api/v2/cloudintegration/awsExternalId/"},
                      {"orvant_cloud_integration_cloudwatch.metrics", "/api/v2/cloudintegration/"},
                      {"orvant_cloud_integration_cloudtrail.audit", "/api/v2/cloudintegration/"},
                      {"orvant_cloud_integration_ec2.hosts", "/api/v2/cloudintegration/"}},
          .applied =
              [](const Output&, const json& state) {
                json externalId = stateOf(state, "orvant_cloud_integration_aws_external_id.aws")["id"];
                EXPECT_EQ(stateOf(state, "orvant_cloud_integration_cloudwatch.metrics")["external_id"], externalId);
                EXPECT_EQ(stateOf(state, "orvant_cloud_integration_cloudtrail.audit")["external_id"], externalId);
                EXPECT_EQ(stateOf(state, "orvant_cloud_integration_ec2.hosts")["external_id"], externalId);
              },
          .change =
              [](json& config) {
                config["resource"]["orvant_cloud_integration_cloudwatch"]["metrics"]["namespaces"].push_back("AWS/S3");
              },
      },
      sandbox, workspace, devhost);
}

}  // namespace
}  // namespace devhost_test
