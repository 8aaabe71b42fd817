/*
 * Describes the Azure metrics integration and the schemas it shares with the activity log kind.
 * The attribute table pairs each attribute with a member of AzureConfiguration, and the kind at
 * the end ties that table to a resource type, a service name and the family. The client id, secret
 * and tenant rows come from the header's templates, which call the schema functions defined here.
 */
#include "provider/resource_cloud_integration_azure.hpp"

namespace provider {

using orvant::AzureConfiguration;
using plugin::Kind;

// A const object at namespace scope is private to its file unless declared extern first; the
// header's extern declaration is what lets the activity log kind take this object's address.
const CloudIntegrationFamily kAzureIntegrations{
    .refusal = "invalid service, expected one of AZURE or AZUREACTIVITYLOG. got %s"};

namespace {

const Attributes<AzureConfiguration>& azureAttributes() {
  // Built once, on the first call, and then shared by reference. The configuration type is spelled
  // out in the last three rows because those templates take no argument to deduce it from.
  static const Attributes<AzureConfiguration> rows = {
      field("metric_filter_regex", &AzureConfiguration::MetricFilterRegex,
            plugin::string().optional().description(
                "A regular expression; only the metrics whose names match it are fetched. Left out, all of them.")),
      field("category_filter", &AzureConfiguration::CategoryFilter,
            azureCategoryFilterSchema("metrics, such as `COMPUTE` or `STORAGE`")),
      field("resource_group_filter", &AzureConfiguration::ResourceGroupFilter,
            plugin::listOf(Kind::String)
                .optional()
                .description("The resource groups whose metrics are fetched. Left out or empty, no filter is "
                             "sent and the service fetches from every resource group it may read.")),
      azureClientId<AzureConfiguration>(),
      azureClientSecret<AzureConfiguration>(),
      azureTenant<AzureConfiguration>(),
  };
  return rows;
}

}  // namespace

plugin::Attribute azureClientIdSchema() {
  return plugin::string().required().description(
      "The application (client) id, registered in the Azure directory, that the service signs in as.");
}

plugin::Attribute azureClientSecretSchema() {
  return plugin::string().required().sensitive().description(
      "The client secret of that application. The service never gives it back: the state keeps the "
      "secret as applied, and every update sends it again with the other credentials.");
}

plugin::Attribute azureTenantSchema() {
  return plugin::string().required().description("The directory (tenant) id that the application belongs to.");
}

// The argument lands in the middle of a sentence: "metrics, such as ..." gives "The categories of
// metrics, such as ... to fetch."
plugin::Attribute azureCategoryFilterSchema(std::string what) {
  return plugin::listOf(Kind::String)
      .optional()
      .description("The categories of " + what + " to fetch. Left out or empty, no filter is sent.");
}

// The typed row is converted to a CloudIntegrationKind, which does not name the configuration
// type.
const CloudIntegrationKind kAzureIntegration = CloudIntegrationRow<AzureConfiguration>{
    .type = "orvant_cloud_integration_azure",
    .service = "AZURE",
    .summary =
        "An integration of the Orvant service with Microsoft Azure: signed in as the given application of "
        "the directory, the service fetches the metrics of the resources that application may read.",
    .member = &orvant::CloudIntegration::Azure,
    .attributes = azureAttributes,
    .family = &kAzureIntegrations,
};

}  // namespace provider
