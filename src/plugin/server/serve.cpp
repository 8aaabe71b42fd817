/*
 * Decides whether the process runs as a plug-in, and sets it up if so. serve answers a version
 * request first, then confirms the host, then builds the provider and passes a Dispatcher made
 * from it to runServer, whose result is the exit status. A start without the host thus never runs
 * the factory.
 */
#include "plugin/server/serve.hpp"

#include <algorithm>
#include <cstdio>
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

// With an empty version the argument is ignored, so the one-argument serve goes straight on to the
// host check.
bool asksForVersion(const Program& program) {
  return !program.version.empty() && std::ranges::find(program.arguments, "--version") != program.arguments.end();
}

}  // namespace

int serve(const std::function<ProviderDefinition()>& factory, const Program& program) {
  // Before the cookie check: a person asking for the version is no mistaken start.
  if (asksForVersion(program)) {
    // A string_view need not end in a NUL, hence the explicit lengths.
    std::printf("%.*s %.*s\n", static_cast<int>(program.name.size()), program.name.data(),
                static_cast<int>(program.version.size()), program.version.data());
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (!server::confirmStartedByHost()) return 1;
  auto provider = buildProvider(factory);
  if (!provider) return 1;
  Dispatcher dispatcher(std::move(*provider));
  return server::runServer(dispatcher);
}

int serve(const std::function<ProviderDefinition()>& factory) { return serve(factory, Program{}); }

}  // namespace plugin
