#include "provider/resource_cloud_integration_aws.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "provider/common.hpp"

namespace provider {

using orvant::AWSBaseCredentials;
using orvant::CloudIntegration;

namespace {

std::string text(const plugin::ResourceHandle& d, std::string_view name) { return d.value(name).asString(); }

// Made new on every decode, so nothing of what the service held stays.
AWSBaseCredentials credentialsOf(const plugin::ResourceHandle& d) {
  return {.RoleARN = text(d, "role_arn"), .ExternalID = text(d, "external_id")};
}

// An integration without its configuration or credentials is stored with them empty, so
// that the next plan shows what the configuration would set.
template <class Configuration>
Configuration orEmpty(const std::optional<Configuration>& configuration) {
  return configuration.value_or(Configuration{});
}

// Failures to store are left alone: they are names this type does not declare, met when an
// integration of another AWS kind was imported.
void storeCredentials(const std::optional<AWSBaseCredentials>& credentials, plugin::ResourceHandle& d) {
  AWSBaseCredentials stored = orEmpty(credentials);
  (void)d.store("role_arn", stored.RoleARN);
  (void)d.store("external_id", stored.ExternalID);
}

void decodeEc2(const plugin::ResourceHandle& d, CloudIntegration& integration) {
  std::optional<std::vector<std::string>> tags;
  auto [value, set] = d.valueIfSet("hostname_tags");
  if (set) tags = decodeTypeListToString(d, "hostname_tags");
  integration.EC2 = orvant::EC2Configuration{.BaseCredentials = credentialsOf(d), .HostNameTags = std::move(tags)};
}

void encodeEc2(const CloudIntegration& integration, plugin::ResourceHandle& d) {
  auto ec2 = orEmpty(integration.EC2);
  (void)d.store("hostname_tags", textList(ec2.HostNameTags.value_or(std::vector<std::string>{})));
  storeCredentials(ec2.BaseCredentials, d);
}

void decodeCloudTrail(const plugin::ResourceHandle& d, CloudIntegration& integration) {
  integration.CloudTrail = orvant::CloudTrailConfiguration{.Region = text(d, "region"),
                                                           .Prefix = text(d, "prefix"),
                                                           .BaseCredentials = credentialsOf(d),
                                                           .BucketName = text(d, "bucket_name"),
                                                           .FilterRule = text(d, "filter_rule")};
}

void encodeCloudTrail(const CloudIntegration& integration, plugin::ResourceHandle& d) {
  auto trail = orEmpty(integration.CloudTrail);
  (void)d.store("region", trail.Region);
  (void)d.store("prefix", trail.Prefix);
  (void)d.store("bucket_name", trail.BucketName);
  (void)d.store("filter_rule", trail.FilterRule);
  storeCredentials(trail.BaseCredentials, d);
}

void decodeCloudWatch(const plugin::ResourceHandle& d, CloudIntegration& integration) {
  integration.CloudWatch =
      orvant::CloudWatchConfiguration{.MetricFilterRegex = text(d, "metric_filter_regex"),
                                      .Namespaces = decodeTypeListToString(d, "namespaces"),
                                      .BaseCredentials = credentialsOf(d),
                                      .InstanceSelectionTags = decodeTypeMapToStringMap(d, "instance_selection_tags"),
                                      .VolumeSelectionTags = decodeTypeMapToStringMap(d, "volume_selection_tags"),
                                      .PointTagFilterRegex = text(d, "point_tag_filter_regex")};
}

void encodeCloudWatch(const CloudIntegration& integration, plugin::ResourceHandle& d) {
  auto watch = orEmpty(integration.CloudWatch);
  (void)d.store("metric_filter_regex", watch.MetricFilterRegex);
  (void)d.store("instance_selection_tags", textMap(watch.InstanceSelectionTags));
  (void)d.store("namespaces", textList(watch.Namespaces));
  (void)d.store("volume_selection_tags", textMap(watch.VolumeSelectionTags));
  storeCredentials(watch.BaseCredentials, d);
  (void)d.store("point_tag_filter_regex", watch.PointTagFilterRegex);
}

struct AwsKind {
  std::string_view service;
  void (*decode)(const plugin::ResourceHandle&, CloudIntegration&);
  void (*encode)(const CloudIntegration&, plugin::ResourceHandle&);
};

constexpr std::array awsKinds{
    AwsKind{"CLOUDWATCH", decodeCloudWatch, encodeCloudWatch},
    AwsKind{"CLOUDTRAIL", decodeCloudTrail, encodeCloudTrail},
    AwsKind{"EC2", decodeEc2, encodeEc2},
};

base::Result<const AwsKind*> awsKindOf(const std::string& service) {
  auto found = std::ranges::find(awsKinds, service, &AwsKind::service);
  if (found == awsKinds.end()) {
    return base::failf("invalid service, expected one of CLOUDWATCH, CLOUDTRAIL, or EC2. got %s", service);
  }
  return &*found;
}

}  // namespace

plugin::Schema withAwsCredentials(plugin::Schema own) {
  own.insert_or_assign("role_arn", plugin::string().required().description(
                                       "The ARN of the AWS role that the service assumes to read the account's data."));
  own.insert_or_assign("external_id", plugin::string().required().description(
                                          "The external id that the role's trust policy requires, such as the "
                                          "identifier of an `orvant_cloud_integration_aws_external_id`."));
  return own;
}

base::Status decodeAwsIntegration(const plugin::ResourceHandle& d, CloudIntegration& integration) {
  auto kind = awsKindOf(integration.Service);
  if (!kind) return std::unexpected(kind.error());
  (*kind)->decode(d, integration);
  return {};
}

base::Status encodeAwsIntegration(const CloudIntegration& integration, plugin::ResourceHandle& d) {
  auto kind = awsKindOf(integration.Service);
  if (!kind) return std::unexpected(kind.error());
  (*kind)->encode(integration, d);
  return {};
}

}  // namespace provider
