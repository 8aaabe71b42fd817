#pragma once

// What the AWS kinds of cloud integration share: the role and external id every one of them
// is given, and one decoder and one encoder that serve the three, branching on the service
// name.

#include "base/error.hpp"
#include "client/cloud_integration.hpp"
#include "plugin/handle.hpp"
#include "plugin/schema.hpp"
#include "provider/attributes.hpp"

namespace provider {

plugin::Attribute awsRoleArnSchema();
plugin::Attribute awsExternalIdSchema();

// The members of the configuration's BaseCredentials, which every decode makes anew; an
// integration without them reads back empty texts.
template <class C>
AttributeRow<C> awsRoleArn() {
  return credentialField<C>("role_arn", &orvant::AWSBaseCredentials::RoleARN, awsRoleArnSchema());
}
template <class C>
AttributeRow<C> awsExternalId() {
  return credentialField<C>("external_id", &orvant::AWSBaseCredentials::ExternalID, awsExternalIdSchema());
}

// Each kind's own attributes, in the kind's file.
const Attributes<orvant::CloudWatchConfiguration>& cloudWatchAttributes();
const Attributes<orvant::CloudTrailConfiguration>& cloudTrailAttributes();
const Attributes<orvant::EC2Configuration>& ec2Attributes();

// For "CLOUDWATCH", "CLOUDTRAIL" and "EC2"; any other service name is an error.
base::Status decodeAwsIntegration(const plugin::ResourceHandle& d, orvant::CloudIntegration& integration);
base::Status encodeAwsIntegration(const orvant::CloudIntegration& integration, plugin::ResourceHandle& d);

}  // namespace provider
