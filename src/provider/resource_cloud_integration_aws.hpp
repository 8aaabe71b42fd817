#pragma once

// What the AWS kinds of cloud integration share: the role and external id every one of them
// is given, and their family, whose decoder and encoder serve the three.

#include "client/cloud_integration.hpp"
#include "plugin/schema.hpp"
#include "provider/attributes.hpp"
#include "provider/resource_cloud_integration.hpp"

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

// "CLOUDWATCH", "CLOUDTRAIL" and "EC2".
extern const CloudIntegrationFamily kAwsIntegrations;

}  // namespace provider
