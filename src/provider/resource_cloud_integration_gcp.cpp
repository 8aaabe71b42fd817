/*
 * Holds the Google Cloud metrics kind together with the schemas, decoder and encoder that the
 * billing kind also uses. The service name decides which configuration is made or stored, and the
 * attribute table of that kind does the work for each attribute. The metrics table is local, and
 * the billing table is reached through the function declared in the header.
 */
#include "provider/resource_cloud_integration_gcp.hpp"

#include <string_view>

#include "provider/common.hpp"
#include "provider/resource_cloud_integration.hpp"

namespace provider {

using orvant::CloudIntegration;
using orvant::GCPBillingConfiguration;
using orvant::GCPConfiguration;
using plugin::Kind;

namespace {

// Names are matched whole and with their case, so "GCPBILLING" is not taken for "GCP", and "gcp"
// matches neither.
constexpr std::string_view kGcpService = "GCP";
constexpr std::string_view kGcpBillingService = "GCPBILLING";
constexpr const char* kInvalidService = "invalid service, expected one of GCP or GCPBILLING. got %s";

// The project and key rows use the shared schemas, while the filter and the categories belong to
// this kind alone. The key is a sent-only row because there is no value from the service to store
// over the applied one.
const Attributes<GCPConfiguration>& gcpAttributes() {
  static const Attributes<GCPConfiguration> rows = {
      field("metric_filter_regex", &GCPConfiguration::MetricFilterRegex,
            plugin::string().optional().description(
                "A regular expression; only the metrics whose names match it are fetched. Left out, all of them.")),
      field("project_id", &GCPConfiguration::ProjectId, gcpProjectIdSchema()),
      sentOnly("json_key", &GCPConfiguration::GcpJSONKey, gcpJsonKeySchema()),
      field("categories", &GCPConfiguration::CategoriesToFetch,
            plugin::listOf(Kind::String)
                .optional()
                .description("The categories of metrics to fetch, such as `COMPUTE` or `PUBSUB`, sent in this "
                             "order. Left out or empty, no list is sent and the service chooses.")),
  };
  return rows;
}

}  // namespace

plugin::Attribute gcpProjectIdSchema() {
  return plugin::string().required().description("The identifier of the Google Cloud project to read from.");
}

// Trimming keeps a key read from a file that ends in a line break equal to the same key without
// it, so that difference alone does not show as a change. White space inside the key is kept.
plugin::Attribute gcpJsonKeySchema() {
  return plugin::string().required().sensitive().stateNormaliser(trimSpaces).description(
      "The JSON key of the service account that the service signs in with, as Google Cloud issues it. "
      "Stored and sent without the white space at its ends. The service never gives it back, so the state keeps "
      "the key as applied and a key changed outside the configuration shows no change.");
}

// The service name must be set beforehand. The chosen member is replaced as a whole and the other
// is left alone; with an unknown name neither changes.
base::Status decodeGcpIntegration(const plugin::ResourceHandle& d, CloudIntegration& integration) {
  if (integration.Service == kGcpService) {
    integration.GCP = gcpAttributes().made(d);
  } else if (integration.Service == kGcpBillingService) {
    integration.GCPBilling = gcpBillingAttributes().made(d);
  } else {
    return base::failf(kInvalidService, integration.Service);
  }
  return {};
}

// A configuration that is absent is stored as a default-constructed one, and an unknown service
// name returns an error with nothing stored.
base::Status encodeGcpIntegration(const CloudIntegration& integration, plugin::ResourceHandle& d) {
  if (integration.Service == kGcpService) {
    gcpAttributes().storeEach(integration.GCP.value_or(GCPConfiguration{}), d);
  } else if (integration.Service == kGcpBillingService) {
    gcpBillingAttributes().storeEach(integration.GCPBilling.value_or(GCPBillingConfiguration{}), d);
  } else {
    return base::failf(kInvalidService, integration.Service);
  }
  return {};
}

// The schema function takes no captures and defers building the table until it is called.
const CloudIntegrationKind kGcpIntegration{
    .type = "orvant_cloud_integration_gcp",
    .service = kGcpService,
    .summary = "An integration of the Orvant service with Google Cloud Platform: signed in with the given service "
               "account key, the service fetches the project's metrics every few minutes.",
    .attributes = [] { return gcpAttributes().schema(); },
    .decode = decodeGcpIntegration,
    .encode = encodeGcpIntegration,
};

}  // namespace provider
