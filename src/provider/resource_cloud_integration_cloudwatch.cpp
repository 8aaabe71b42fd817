#include "provider/resource_cloud_integration.hpp"
#include "provider/resource_cloud_integration_aws.hpp"

namespace provider {

namespace {

using plugin::Kind;

plugin::Schema cloudWatchAttributes() {
  return withAwsCredentials({
      {"metric_filter_regex", plugin::string().optional().description(
                                  "A regular expression; only the metrics whose names match it are fetched. Left out, "
                                  "all of them.")},
      {"namespaces", plugin::listOf(Kind::String).optional().description(
                         "The CloudWatch namespaces to fetch metrics from, such as `AWS/EC2`. Left out, every "
                         "namespace the role may read.")},
      {"instance_selection_tags", plugin::mapOf(Kind::String).optional().description(
                                      "Tags, by name, an EC2 instance must carry for its metrics to be fetched. Left "
                                      "out, every instance.")},
      {"volume_selection_tags", plugin::mapOf(Kind::String).optional().description(
                                    "Tags, by name, an EBS volume must carry for its metrics to be fetched. Left out, "
                                    "every volume.")},
      {"point_tag_filter_regex", plugin::string().optional().description(
                                     "A regular expression; only the AWS tags whose names match it become point tags "
                                     "of the metrics. Left out, all of them.")},
  });
}

}  // namespace

const CloudIntegrationKind kCloudWatchIntegration{
    .type = "orvant_cloud_integration_cloudwatch",
    .service = "CLOUDWATCH",
    .summary = "An integration of the Orvant service with AWS CloudWatch: the service assumes the given AWS role "
               "and fetches the account's CloudWatch metrics every few minutes.",
    .attributes = cloudWatchAttributes,
    .decode = decodeAwsIntegration,
    .encode = encodeAwsIntegration,
};

}  // namespace provider
