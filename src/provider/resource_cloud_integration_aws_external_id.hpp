#pragma once

#include "plugin/definition.hpp"

namespace provider {

// orvant_cloud_integration_aws_external_id: an external id issued by the service, for the
// trust policy of the AWS role that the AWS integrations name. Its identifier is the id
// itself; it has no attributes and cannot change.
plugin::ResourceDefinition resourceCloudIntegrationAwsExternalId();

}  // namespace provider
