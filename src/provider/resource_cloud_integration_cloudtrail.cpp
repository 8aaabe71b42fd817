/*
 * Describes the CloudTrail integration: a table pairs each attribute with a member of
 * CloudTrailConfiguration, and the kind ties the table to its resource type, its service name and
 * the AWS family. The role and external id rows come from the shared header, since they live in
 * the credentials rather than in the configuration itself.
 */
#include "provider/resource_cloud_integration_aws.hpp"

namespace provider {

using orvant::CloudTrailConfiguration;

const Attributes<CloudTrailConfiguration>& cloudTrailAttributes() {
  using C = CloudTrailConfiguration;
  // Region, bucket, role and external id are required; prefix and filter rule only narrow what is
  // read, so they may be left out.
  static const Attributes<C> rows = {
      field("region", &C::Region,
            plugin::string().required().description("The AWS region of the bucket that holds the CloudTrail logs.")),
      field("prefix", &C::Prefix,
            plugin::string().optional().description(
                "The key prefix of the log files within the bucket. Left out, the whole bucket.")),
      field("bucket_name", &C::BucketName,
            plugin::string().required().description("The S3 bucket that CloudTrail writes its logs to.")),
      field("filter_rule", &C::FilterRule,
            plugin::string().optional().description(
                "A rule that selects which CloudTrail events the service takes in. Left out, all of them.")),
      awsRoleArn<C>(),
      awsExternalId<C>(),
  };
  return rows;
}

const CloudIntegrationKind kCloudTrailIntegration = CloudIntegrationRow<CloudTrailConfiguration>{
    .type = "orvant_cloud_integration_cloudtrail",
    .service = "CLOUDTRAIL",
    .summary =
        "An integration of the Orvant service with AWS CloudTrail: the service assumes the given AWS role and "
        "reads the CloudTrail logs that the account writes to an S3 bucket.",
    .member = &orvant::CloudIntegration::CloudTrail,
    .attributes = cloudTrailAttributes,
    .family = &kAwsIntegrations,
};

}  // namespace provider
