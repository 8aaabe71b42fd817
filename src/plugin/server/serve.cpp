#include "plugin/server/serve.hpp"

#include <exception>
#include <optional>

#include "base/log.hpp"
#include "plugin/dispatcher.hpp"
#include "plugin/server/server.hpp"

namespace plugin {

namespace {

std::optional<ProviderDefinition> buildProvider(const std::function<ProviderDefinition()>& factory) {
  try {
    return factory();
  } catch (const std::exception& error) {
    base::logf("[ERROR] building the provider failed: %s", std::string_view(error.what()));
  } catch (...) {
    base::log("[ERROR] building the provider failed");
  }
  return std::nullopt;
}

}  // namespace

int serve(const std::function<ProviderDefinition()>& factory) {
  if (!server::confirmStartedByHost()) return 1;
  auto provider = buildProvider(factory);
  if (!provider) return 1;
  Dispatcher dispatcher(std::move(*provider));
  return server::runServer(dispatcher);
}

}  // namespace plugin
