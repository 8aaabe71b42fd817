/*
 * Describes the CloudWatch integration: a table pairs the metric, namespace and tag filters with
 * members of CloudWatchConfiguration, and the kind ties the table to its resource type, its
 * service name and the AWS family. None of the filters is required, so a configuration may give
 * just the role and the external id.
 */
#include "provider/resource_cloud_integration_aws.hpp"

namespace provider {

using orvant::CloudWatchConfiguration;
using plugin::Kind;

const Attributes<CloudWatchConfiguration>& cloudWatchAttributes() {
  using C = CloudWatchConfiguration;
  // The namespaces are a list of strings, while the two tag selections are maps from tag name to
  // tag value, so one selection cannot hold two values for the same tag. The table is built on the
  // first call and shared afterwards.
  static const Attributes<C> rows = {
      field("metric_filter_regex", &C::MetricFilterRegex,
            plugin::string().optional().description(
                "A regular expression; only the metrics whose names match it are fetched. Left out, all of them.")),
      field("namespaces", &C::Namespaces,
            plugin::listOf(Kind::String)
                .optional()
                .description("The CloudWatch namespaces to fetch metrics from, such as `AWS/EC2`. Left out, every "
                             "namespace the role may read.")),
      field("instance_selection_tags", &C::InstanceSelectionTags,
            plugin::mapOf(Kind::String)
                .optional()
                .description("Tags, by name, an EC2 instance must carry for its metrics to be fetched. Left out, "
                             "every instance.")),
      field("volume_selection_tags", &C::VolumeSelectionTags,
            plugin::mapOf(Kind::String)
                .optional()
                .description("Tags, by name, an EBS volume must carry for its metrics to be fetched. Left out, "
                             "every volume.")),
      field("point_tag_filter_regex", &C::PointTagFilterRegex,
            plugin::string().optional().description(
                "A regular expression; only the AWS tags whose names match it become point tags of the metrics. "
                "Left out, all of them.")),
      awsRoleArn<C>(),
      awsExternalId<C>(),
  };
  return rows;
}

// The member pointer and the table must be of the same configuration type,
// CloudWatchConfiguration, which is also the argument of the row template.
const CloudIntegrationKind kCloudWatchIntegration = CloudIntegrationRow<CloudWatchConfiguration>{
    .type = "orvant_cloud_integration_cloudwatch",
    .service = "CLOUDWATCH",
    .summary =
        "An integration of the Orvant service with AWS CloudWatch: the service assumes the given AWS role "
        "and fetches the account's CloudWatch metrics every few minutes.",
    .member = &orvant::CloudIntegration::CloudWatch,
    .attributes = cloudWatchAttributes,
    .family = &kAwsIntegrations,
};

}  // namespace provider
