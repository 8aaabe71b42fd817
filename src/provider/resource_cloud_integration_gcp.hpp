#pragma once

// What the two Google Cloud kinds of cloud integration share: the project and the service
// account's JSON key, and one decoder and one encoder that serve both kinds, branching on
// the service name.

#include "base/error.hpp"
#include "client/cloud_integration.hpp"
#include "plugin/handle.hpp"
#include "plugin/schema.hpp"
#include "provider/attributes.hpp"

namespace provider {

// `project_id`: required, read back.
plugin::Attribute gcpProjectIdSchema();
// `json_key`: required, sensitive, stored trimmed; the service never gives it back.
plugin::Attribute gcpJsonKeySchema();

// The GCP billing kind's own attributes (resource_cloud_integration_gcp_billing.cpp).
const Attributes<orvant::GCPBillingConfiguration>& gcpBillingAttributes();

// For "GCP" and "GCPBILLING"; any other service name is an error.
base::Status decodeGcpIntegration(const plugin::ResourceHandle& d, orvant::CloudIntegration& integration);
base::Status encodeGcpIntegration(const orvant::CloudIntegration& integration, plugin::ResourceHandle& d);

}  // namespace provider
