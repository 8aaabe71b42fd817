/*
 * Describes the Azure activity log integration: a category filter of its own plus the client id,
 * secret and tenant that it shares with the metrics kind. The kind names the same family object as
 * that one, so both give the same refusal text.
 */
#include "provider/resource_cloud_integration_azure.hpp"

namespace provider {

using orvant::AzureActivityLogConfiguration;

const Attributes<AzureActivityLogConfiguration>& azureActivityLogAttributes() {
  // The client secret goes through sentOnlyCredential, unlike the id and tenant beside it, because
  // the service gives no secret back to compare with.
  static const Attributes<AzureActivityLogConfiguration> rows = {
      field("category_filter", &AzureActivityLogConfiguration::CategoryFilter,
            azureCategoryFilterSchema("activity log events, such as `ADMINISTRATIVE` or `SECURITY`")),
      azureClientId<AzureActivityLogConfiguration>(),
      azureClientSecret<AzureActivityLogConfiguration>(),
      azureTenant<AzureActivityLogConfiguration>(),
  };
  return rows;
}

const CloudIntegrationKind kAzureActivityLogIntegration = CloudIntegrationRow<AzureActivityLogConfiguration>{
    .type = "orvant_cloud_integration_azure_activity_log",
    .service = "AZUREACTIVITYLOG",
    .summary =
        "An integration of the Orvant service with the Azure activity log: signed in as the given "
        "application of the directory, the service brings in the activity log's events.",
    .member = &orvant::CloudIntegration::AzureActivityLog,
    .attributes = azureActivityLogAttributes,
    .family = &kAzureIntegrations,
};

}  // namespace provider
