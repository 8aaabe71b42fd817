#include "provider/resource_cloud_integration.hpp"
#include "provider/resource_cloud_integration_aws.hpp"

namespace provider {

namespace {

plugin::Schema ec2Attributes() {
  return withAwsCredentials({
      {"hostname_tags", plugin::setOf(plugin::Kind::String)
                            .optional()
                            .description("The names of the EC2 instance tags whose values name the instances' hosts "
                                         "in the service. Left out, none are given and the service names the hosts its own way.")},
  });
}

}  // namespace

const CloudIntegrationKind kEc2Integration{
    .type = "orvant_cloud_integration_ec2",
    .service = "EC2",
    .summary = "An integration of the Orvant service with AWS EC2: the service assumes the given AWS role and takes in "
               "the account's EC2 instances as hosts, named from their tags.",
    .attributes = ec2Attributes,
    .decode = decodeAwsIntegration,
    .encode = encodeAwsIntegration,
};

}  // namespace provider
