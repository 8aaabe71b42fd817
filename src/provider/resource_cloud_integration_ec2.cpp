/*
 * Describes the EC2 integration: one optional set of tag names beside the role and external id
 * that the AWS kinds share, tied by the kind to its resource type, its service name and the AWS
 * family.
 */
#include "provider/resource_cloud_integration_aws.hpp"

namespace provider {

using orvant::EC2Configuration;

// No tags are sent as none (null), which the service reads as naming the hosts its own way.
const Attributes<EC2Configuration>& ec2Attributes() {
  using C = EC2Configuration;
  // The tag names form a set, unlike CloudWatch's list of namespaces: neither their order nor a
  // repeated name makes a difference.
  static const Attributes<C> rows = {
      field("hostname_tags", &C::HostNameTags,
            plugin::setOf(plugin::Kind::String)
                .optional()
                .description("The names of the EC2 instance tags whose values name the instances' hosts in the "
                             "service. Left out, none are given and the service names the hosts its own way.")),
      awsRoleArn<C>(),
      awsExternalId<C>(),
  };
  return rows;
}

const CloudIntegrationKind kEc2Integration = CloudIntegrationRow<EC2Configuration>{
    .type = "orvant_cloud_integration_ec2",
    .service = "EC2",
    .summary =
        "An integration of the Orvant service with AWS EC2: the service assumes the given AWS role and takes in "
        "the account's EC2 instances as hosts, named from their tags.",
    .member = &orvant::CloudIntegration::EC2,
    .attributes = ec2Attributes,
    .family = &kAwsIntegrations,
};

}  // namespace provider
