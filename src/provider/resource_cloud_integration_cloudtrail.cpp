#include "provider/resource_cloud_integration.hpp"
#include "provider/resource_cloud_integration_aws.hpp"

namespace provider {

namespace {

plugin::Schema cloudTrailAttributes() {
  return withAwsCredentials({
      {"region", plugin::string().required().description("The AWS region of the bucket that holds the CloudTrail logs.")},
      {"prefix", plugin::string().optional().description(
                     "The key prefix of the log files within the bucket. Left out, the whole bucket.")},
      {"bucket_name", plugin::string().required().description("The S3 bucket that CloudTrail writes its logs to.")},
      {"filter_rule", plugin::string().optional().description(
                          "A rule that selects which CloudTrail events the service takes in. Left out, all of "
                          "them.")},
  });
}

}  // namespace

const CloudIntegrationKind kCloudTrailIntegration{
    .type = "orvant_cloud_integration_cloudtrail",
    .service = "CLOUDTRAIL",
    .summary = "An integration of the Orvant service with AWS CloudTrail: the service assumes the given AWS role and "
               "reads the CloudTrail logs that the account writes to an S3 bucket.",
    .attributes = cloudTrailAttributes,
    .decode = decodeAwsIntegration,
    .encode = encodeAwsIntegration,
};

}  // namespace provider
