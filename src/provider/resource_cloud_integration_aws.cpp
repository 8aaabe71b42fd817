#include "provider/resource_cloud_integration_aws.hpp"

#include <string_view>

namespace provider {

using orvant::CloudIntegration;
using orvant::CloudTrailConfiguration;
using orvant::CloudWatchConfiguration;
using orvant::EC2Configuration;

namespace {

constexpr std::string_view kCloudWatchService = "CLOUDWATCH";
constexpr std::string_view kCloudTrailService = "CLOUDTRAIL";
constexpr std::string_view kEc2Service = "EC2";
constexpr const char* kInvalidService = "invalid service, expected one of CLOUDWATCH, CLOUDTRAIL, or EC2. got %s";

}  // namespace

plugin::Attribute awsRoleArnSchema() {
  return plugin::string().required().description(
      "The ARN of the AWS role that the service assumes to read the account's data.");
}

plugin::Attribute awsExternalIdSchema() {
  return plugin::string().required().description(
      "The external id that the role's trust policy requires, such as the identifier of an "
      "`orvant_cloud_integration_aws_external_id`.");
}

// A new configuration on every decode, so nothing of what the service held stays.
base::Status decodeAwsIntegration(const plugin::ResourceHandle& d, CloudIntegration& integration) {
  if (integration.Service == kCloudWatchService) {
    integration.CloudWatch = cloudWatchAttributes().made(d);
  } else if (integration.Service == kCloudTrailService) {
    integration.CloudTrail = cloudTrailAttributes().made(d);
  } else if (integration.Service == kEc2Service) {
    integration.EC2 = ec2Attributes().made(d);
  } else {
    return base::failf(kInvalidService, integration.Service);
  }
  return {};
}

// An integration without its configuration is stored with it empty, so that the next plan
// shows what the configuration would set. Stores that fail are left alone: they are names
// this type does not declare, met when an integration of another AWS kind was imported.
base::Status encodeAwsIntegration(const CloudIntegration& integration, plugin::ResourceHandle& d) {
  if (integration.Service == kCloudWatchService) {
    cloudWatchAttributes().storeEach(integration.CloudWatch.value_or(CloudWatchConfiguration{}), d);
  } else if (integration.Service == kCloudTrailService) {
    cloudTrailAttributes().storeEach(integration.CloudTrail.value_or(CloudTrailConfiguration{}), d);
  } else if (integration.Service == kEc2Service) {
    ec2Attributes().storeEach(integration.EC2.value_or(EC2Configuration{}), d);
  } else {
    return base::failf(kInvalidService, integration.Service);
  }
  return {};
}

}  // namespace provider
