#pragma once

// What the two Google Cloud kinds of cloud integration share: the project and the service
// account's JSON key, and their family, whose decoder and encoder serve both kinds.

#include "client/cloud_integration.hpp"
#include "plugin/schema.hpp"
#include "provider/attributes.hpp"
#include "provider/resource_cloud_integration.hpp"

namespace provider {

// `project_id`: required, read back.
plugin::Attribute gcpProjectIdSchema();
// `json_key`: required, sensitive, stored trimmed; the service never gives it back.
plugin::Attribute gcpJsonKeySchema();

// The GCP billing kind's own attributes (resource_cloud_integration_gcp_billing.cpp).
const Attributes<orvant::GCPBillingConfiguration>& gcpBillingAttributes();

// "GCP" and "GCPBILLING".
extern const CloudIntegrationFamily kGcpIntegrations;

}  // namespace provider
