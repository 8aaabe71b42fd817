#pragma once

#include "base/error.hpp"
#include "client/client.hpp"
#include "plugin/definition.hpp"
#include "plugin/handle.hpp"

namespace provider {

// The meta value every resource and data-source callback receives: the one API client,
// made when the host configures the provider and never changed after.
struct orvantClient {
  orvant::Client client;
};

// The provider definition: configuration schema, resource and data-source tables, and
// the configure callback.
plugin::ProviderDefinition Provider();

base::Result<plugin::Meta> providerConfigure(plugin::ResourceHandle& config);

}  // namespace provider
