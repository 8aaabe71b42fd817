#pragma once

// What the two Azure kinds of cloud integration share: the application (client) that the
// service signs in as, the category filter, and one decoder and one encoder that serve both
// kinds, branching on the service name.

#include <string>

#include "base/error.hpp"
#include "client/cloud_integration.hpp"
#include "plugin/handle.hpp"
#include "plugin/schema.hpp"
#include "provider/attributes.hpp"

namespace provider {

plugin::Attribute azureClientIdSchema();
plugin::Attribute azureClientSecretSchema();  // sensitive; the service never gives it back
plugin::Attribute azureTenantSchema();
plugin::Attribute azureCategoryFilterSchema(std::string what);

// A member of the configuration's BaseCredentials, which the first of them makes anew on
// every decode; read back through credentials the answer may lack.
template <class C>
AttributeRow<C> azureCredential(std::string name, std::string orvant::AzureBaseCredentials::*member,
                                plugin::Attribute schema, bool readBack) {
  AttributeRow<C> row{.name = name,
                      .schema = std::move(schema),
                      .fill = [name, member](const plugin::ResourceHandle& d, C& configuration) {
                        if (!configuration.BaseCredentials) configuration.BaseCredentials.emplace();
                        (*configuration.BaseCredentials).*member = d.value(name).asString();
                      }};
  if (readBack) {
    row.read = [member](const C& configuration) {
      return plugin::Value(configuration.BaseCredentials.value_or(orvant::AzureBaseCredentials{}).*member);
    };
  }
  return row;
}

template <class C>
AttributeRow<C> azureClientId() {
  return azureCredential<C>("client_id", &orvant::AzureBaseCredentials::ClientID, azureClientIdSchema(), true);
}
template <class C>
AttributeRow<C> azureClientSecret() {
  return azureCredential<C>("client_secret", &orvant::AzureBaseCredentials::ClientSecret, azureClientSecretSchema(),
                            false);
}
template <class C>
AttributeRow<C> azureTenant() {
  return azureCredential<C>("tenant", &orvant::AzureBaseCredentials::Tenant, azureTenantSchema(), true);
}

// The Azure activity log kind's own attributes (resource_cloud_integration_azure_activity_log.cpp).
const Attributes<orvant::AzureActivityLogConfiguration>& azureActivityLogAttributes();

// For "AZURE" and "AZUREACTIVITYLOG"; any other service name is an error.
base::Status decodeAzureIntegration(const plugin::ResourceHandle& d, orvant::CloudIntegration& integration);
base::Status encodeAzureCloudIntegration(const orvant::CloudIntegration& integration, plugin::ResourceHandle& d);

}  // namespace provider
