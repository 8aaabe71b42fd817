/*
 * Turns the command line and two environment variables into a client, and passes both to the
 * command runner, whose result becomes the exit status. Flags are parsed before the environment is
 * read, so -help and -version work with neither variable set.
 */
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "client/client.hpp"
#include "common/flags.hpp"
#include "query/commands.hpp"
#include "query/options.hpp"

namespace {

constexpr std::string_view kProgram = "orvant-query";

int badUsage(const std::string& message) {
  return common::usageError(kProgram, message, common::usageLines(query::usage()));
}

// Gives an empty text for an unset variable, since building a std::string from a null pointer is
// undefined. main thereby refuses an unset and an empty variable with the same message.
std::string fromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  auto options = query::parseOptions(args);
  if (!options) return badUsage(options.error().message);
  if (options->help) return common::printHelp(query::usage());
  if (options->version) return common::printVersion(kProgram);
  // Never from a flag: a flag's value shows in the process list.
  orvant::Config config{.Address = fromEnvironment("ORVANT_ADDRESS"), .Token = fromEnvironment("ORVANT_TOKEN")};
  if (config.Address.empty()) return badUsage("ORVANT_ADDRESS is not set: the service's host name, optionally :port");
  if (config.Token.empty()) return badUsage("ORVANT_TOKEN is not set: an API token of the service");
  auto client = orvant::NewClient(config, {.whole = options->callTimeout});
  if (!client) return badUsage(client.error().message);
  return query::runCommand(*options, *client, query::Console{});
}
