/*
 * Describes the Google Cloud billing integration: a table of the project and two secrets, tied by
 * the kind to its resource type, its service name and the Google Cloud family.
 */
#include "provider/resource_cloud_integration_gcp.hpp"

namespace provider {

using orvant::GCPBillingConfiguration;

// Of its own attributes only the project is read back; both keys stay as applied.
const Attributes<GCPBillingConfiguration>& gcpBillingAttributes() {
  // The project and JSON key schemas are the metrics kind's own, trimming of the key included; the
  // API key's schema is written here and has no normaliser, so that key is not trimmed by its
  // schema.
  static const Attributes<GCPBillingConfiguration> rows = {
      field("project_id", &GCPBillingConfiguration::ProjectId, gcpProjectIdSchema()),
      sentOnly("api_key", &GCPBillingConfiguration::GcpApiKey,
               plugin::string().required().sensitive().description(
                   "The Google Cloud API key that the service reads the billing data with. The service "
                   "never gives it back, so the state keeps the key as applied.")),
      sentOnly("json_key", &GCPBillingConfiguration::GcpJSONKey, gcpJsonKeySchema()),
  };
  return rows;
}

const CloudIntegrationKind kGcpBillingIntegration = CloudIntegrationRow<GCPBillingConfiguration>{
    .type = "orvant_cloud_integration_gcp_billing",
    .service = "GCPBILLING",
    .summary =
        "An integration of the Orvant service with Google Cloud billing: with the given API key and service "
        "account key, the service fetches the project's billing data.",
    .member = &orvant::CloudIntegration::GCPBilling,
    .attributes = gcpBillingAttributes,
    .family = &kGcpIntegrations,
};

}  // namespace provider
