/*
 * Assembles the provider's definition from its settings, resource and data-source tables, and
 * turns the configured address and token into the one API client. The host passes those settings
 * to providerConfigure, which warns about values no request could succeed with, makes the client
 * and wraps it in the meta value. Resource callbacks get that client back through orvanterOf, so
 * configuring has to come first.
 */
#include "provider/provider.hpp"

#include "provider/data_source_default_user_group.hpp"
#include "provider/data_sources.hpp"
#include "provider/meta.hpp"
#include "provider/types.hpp"

namespace provider {

namespace {

plugin::Schema providerSchema() {
  return {
      {"address",
       plugin::string()
           .required()
           .envDefault("ORVANT_ADDRESS", "")
           .description("The host name of the Orvant service, such as `yourcompany.orvant.example`, optionally "
                        "followed by `:port`; the plug-in speaks HTTPS to it.")},
      // A secret: the host must not show it, although the service sees it just the same.
      {"token",
       plugin::string()
           .required()
           .sensitive()
           .envDefault("ORVANT_TOKEN", "")
           .description("An API token of the Orvant service, sent with every request; the objects the provider "
                        "manages are those the token's account may see and change.")},
  };
}

std::map<std::string, plugin::ResourceDefinition> resources() {
  std::map<std::string, plugin::ResourceDefinition> types;
  for (const ResourceType& type : resourceTypes()) types.emplace(type.name, type.made());
  return types;
}

// Joins one separately defined source to the looked-up ones; emplace would keep an entry that
// already had this name rather than replace it.
std::map<std::string, plugin::DataSourceDefinition> dataSources() {
  auto sources = lookupDataSources();
  sources.emplace("orvant_default_user_group", dataSourceDefaultUserGroup());
  return sources;
}

}  // namespace

plugin::ProviderDefinition Provider() {
  return {
      .schema = providerSchema(),
      .resources = resources(),
      .dataSources = dataSources(),
      .configure = providerConfigure,
  };
}

namespace {

// Settings that configure takes as they are but that no request can succeed with: said now,
// rather than by the first request that fails.
void warnOfUnusableSettings(plugin::ResourceHandle& config, const orvant::Config& settings) {
  if (settings.Address.empty()) {
    config.warn("address is empty: every request will fail; set ORVANT_ADDRESS or the provider's address",
                plugin::Path{"address"});
  } else if (settings.Address.find('/') != std::string::npos) {
    config.warn("address should be a host name (and port), without https:// or a path", plugin::Path{"address"});
  }
  if (settings.Token.empty()) {
    config.warn("token is empty: every request will fail; set ORVANT_TOKEN or the provider's token",
                plugin::Path{"token"});
  }
}

}  // namespace

base::Result<plugin::Meta> providerConfigure(plugin::ResourceHandle& config) {
  orvant::Config settings{
      .Address = config.valueIfSet("address").value.asString(),
      .Token = config.valueIfSet("token").value.asString(),
  };
  // Warns without stopping: the client is still made from these settings, and only a failure to
  // make it is returned as an error.
  warnOfUnusableSettings(config, settings);
  auto client = orvant::NewClient(settings);
  if (!client) return base::wrapf(client.error(), "failed to configure Orvant Client %s", client.error().message);
  return plugin::Meta::of(orvantClient{std::move(*client)});
}

// The type asked for must be the one providerConfigure wraps; the result refers to the stored
// client and is not a copy.
const orvant::Orvanter& orvanterOf(const plugin::Meta& meta) { return meta.get<orvantClient>()->client; }

}  // namespace provider
