#pragma once

// What the two Azure kinds of cloud integration share: the application (client) that the
// service signs in as, the category filter, and their family, whose decoder and encoder
// serve both kinds.

#include <string>

#include "client/cloud_integration.hpp"
#include "plugin/schema.hpp"
#include "provider/attributes.hpp"
#include "provider/resource_cloud_integration.hpp"

namespace provider {

plugin::Attribute azureClientIdSchema();
plugin::Attribute azureClientSecretSchema();  // sensitive; the service never gives it back
plugin::Attribute azureTenantSchema();
plugin::Attribute azureCategoryFilterSchema(std::string what);

// The members of the configuration's BaseCredentials, which every decode makes anew.
template <class C>
AttributeRow<C> azureClientId() {
  return credentialField<C>("client_id", &orvant::AzureBaseCredentials::ClientID, azureClientIdSchema());
}
template <class C>
AttributeRow<C> azureClientSecret() {
  return sentOnlyCredential<C>("client_secret", &orvant::AzureBaseCredentials::ClientSecret, azureClientSecretSchema());
}
template <class C>
AttributeRow<C> azureTenant() {
  return credentialField<C>("tenant", &orvant::AzureBaseCredentials::Tenant, azureTenantSchema());
}

// The Azure activity log kind's own attributes (resource_cloud_integration_azure_activity_log.cpp).
const Attributes<orvant::AzureActivityLogConfiguration>& azureActivityLogAttributes();

// "AZURE" and "AZUREACTIVITYLOG".
extern const CloudIntegrationFamily kAzureIntegrations;

}  // namespace provider
