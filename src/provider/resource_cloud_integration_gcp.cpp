/*
 * Describes the Google Cloud metrics integration and the project and key schemas it shares with
 * the billing kind. Its table reads the project and filters back from the service but only sends
 * the JSON key, and the kind ties the table to its resource type, its service name and the family.
 */
#include "provider/resource_cloud_integration_gcp.hpp"

#include "provider/common.hpp"

namespace provider {

using orvant::GCPConfiguration;
using plugin::Kind;

// Both Google Cloud kinds point to this one object, so the text names both services.
const CloudIntegrationFamily kGcpIntegrations{.refusal = "invalid service, expected one of GCP or GCPBILLING. got %s"};

namespace {

const Attributes<GCPConfiguration>& gcpAttributes() {
  // The key's row is made by sentOnly, not field: the service returns no key, and reading one back
  // would replace the applied key with nothing.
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

// The normaliser matters for a key loaded from a file: "{...}" followed by a newline is stored as
// "{...}", so a final newline added or lost makes no difference. The billing kind uses this schema
// too, so a change here reaches both.
plugin::Attribute gcpJsonKeySchema() {
  return plugin::string()
      .required()
      .sensitive()
      .stateNormaliser(trimSpaces)
      .description(
          "The JSON key of the service account that the service signs in with, as Google Cloud issues it. "
          "Stored and sent without the white space at its ends. The service never gives it back, so the state keeps "
          "the key as applied and a key changed outside the configuration shows no change.");
}

const CloudIntegrationKind kGcpIntegration = CloudIntegrationRow<GCPConfiguration>{
    .type = "orvant_cloud_integration_gcp",
    .service = "GCP",
    .summary =
        "An integration of the Orvant service with Google Cloud Platform: signed in with the given service "
        "account key, the service fetches the project's metrics every few minutes.",
    .member = &orvant::CloudIntegration::GCP,
    .attributes = gcpAttributes,
    .family = &kGcpIntegrations,
};

}  // namespace provider
