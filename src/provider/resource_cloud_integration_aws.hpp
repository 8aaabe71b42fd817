#pragma once

// What the AWS kinds of cloud integration share: the role and external id every one of them
// is given, and one decoder and one encoder that serve the three.

#include "base/error.hpp"
#include "client/cloud_integration.hpp"
#include "plugin/handle.hpp"
#include "plugin/schema.hpp"

namespace provider {

// The kind's own attributes with `role_arn` and `external_id` added.
plugin::Schema withAwsCredentials(plugin::Schema own);

// For "CLOUDWATCH", "CLOUDTRAIL" and "EC2"; any other service name is an error.
base::Status decodeAwsIntegration(const plugin::ResourceHandle& d, orvant::CloudIntegration& integration);
base::Status encodeAwsIntegration(const orvant::CloudIntegration& integration, plugin::ResourceHandle& d);

}  // namespace provider
