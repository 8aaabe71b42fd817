/*
 * Defines the refusal text of the AWS integration family and builds the two required schemas, role
 * and external id, that the CloudWatch, CloudTrail and EC2 tables take in through awsRoleArn and
 * awsExternalId.
 */
#include "provider/resource_cloud_integration_aws.hpp"

namespace provider {

const CloudIntegrationFamily kAwsIntegrations{
    .refusal = "invalid service, expected one of CLOUDWATCH, CLOUDTRAIL, or EC2. got %s"};

plugin::Attribute awsRoleArnSchema() {
  return plugin::string().required().description(
      "The ARN of the AWS role that the service assumes to read the account's data.");
}

plugin::Attribute awsExternalIdSchema() {
  return plugin::string().required().description(
      "The external id that the role's trust policy requires, such as the identifier of an "
      "`orvant_cloud_integration_aws_external_id`.");
}

}  // namespace provider
