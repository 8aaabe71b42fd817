#pragma once

#include "base/error.hpp"
#include "plugin/definition.hpp"
#include "plugin/handle.hpp"

namespace provider {

// orvant_cloud_integration_aws_external_id: an external id issued by the service, for the
// trust policy of the AWS role that the AWS integrations name. Its identifier is the id
// itself; it has no attributes and cannot change.
plugin::ResourceDefinition resourceCloudIntegrationAwsExternalId();

base::Status resourceCloudIntegrationAwsExternalIdCreate(plugin::ResourceHandle& d, const plugin::Meta& meta);
base::Status resourceCloudIntegrationAwsExternalIdRead(plugin::ResourceHandle& d, const plugin::Meta& meta);
base::Status resourceCloudIntegrationAwsExternalIdDelete(plugin::ResourceHandle& d, const plugin::Meta& meta);

}  // namespace provider
