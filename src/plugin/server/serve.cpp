/*
 * Takes the process from its arguments to its exit status. Requests for the version or help are
 * answered on standard output and end there. Otherwise the host's cookie is checked, the provider
 * is built and moved into a Dispatcher, and the server runs on it until the connection ends.
 */
#include "plugin/server/serve.hpp"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "base/log.hpp"
#include "plugin/dispatcher.hpp"
#include "plugin/server/memory.hpp"
#include "plugin/server/server.hpp"

namespace plugin {

namespace {

// Logs whatever the factory throws and returns nothing, so that serve can return 1 instead of
// letting the exception leave main.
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

bool asksForVersion(const Program& program) {
  // With an empty version the flag is not recognised, and the start goes on as if it were absent.
  return !program.version.empty() && std::ranges::find(program.arguments, "--version") != program.arguments.end();
}

bool asksForHelp(const Program& program) {
  return std::ranges::any_of(program.arguments, [](std::string_view argument) {
    return argument == "--help" || argument == "-help" || argument == "-h";
  });
}

// In the form man-page tools read: usage, what the program is, its options.
int printHelp(const Program& program) {
  std::string name(program.name);
  std::printf("Usage: %s [--help] [--version]\n\n", name.c_str());
  if (!program.about.empty()) std::printf("%.*s\n\n", static_cast<int>(program.about.size()), program.about.data());
  std::printf("Options:\n  -h, --help  print this help and exit\n");
  if (!program.version.empty()) std::printf("  --version   print the version and exit\n");
  // The output may still sit in the stdio buffer, so a failed write may show only at this flush.
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int serve(const std::function<ProviderDefinition()>& factory, const Program& program) {
  // Before the cookie check: a person asking for the version is no mistaken start.
  if (asksForVersion(program)) {
    std::printf("%.*s %.*s\n", static_cast<int>(program.name.size()), program.name.data(),
                static_cast<int>(program.version.size()), program.version.data());
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  // When both flags are given, the version has already won.
  if (asksForHelp(program)) return printHelp(program);
  if (!server::confirmStartedByHost()) return 1;
  auto provider = buildProvider(factory);
  if (!provider) return 1;
  // The server holds this only by reference, so it must outlive runServer.
  Dispatcher dispatcher(std::move(*provider));
  // Must precede runServer, which starts the workers once the host has connected.
  server::shapeAllocator();
  return server::runServer(dispatcher);
}

int serve(const std::function<ProviderDefinition()>& factory) { return serve(factory, Program{}); }

}  // namespace plugin
