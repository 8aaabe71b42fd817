#include <atomic>
#include <cstdio>
#include <exception>
#include <string_view>
#include <vector>

#include "common/flags.hpp"
#include "devhost/commands.hpp"
#include "devhost/console.hpp"
#include "devhost/interrupt.hpp"
#include "devhost/options.hpp"

namespace {

constexpr std::string_view kProgram = "plinthar-devhost";

// Set by SIGINT or SIGTERM (or a closed standard output): the objects in flight finish and
// are recorded, no more start. A second signal ends the program at once.
std::atomic<bool> stopRequested = false;
std::atomic<bool> interruptRequested = false;  // by a signal, unlike the other reasons to stop
static_assert(std::atomic<bool>::is_always_lock_free);

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  auto options = devhost::parseOptions(args);
  if (!options) {
    int status = common::usageError(kProgram, options.error().message, common::usageLines(devhost::usage()));
    return devhost::asksForDetailedExitCode(args) ? 1 : status;
  }
  if (options->help) return common::printHelp(devhost::usage());
  if (options->version) return common::printVersion(kProgram);
  devhost::Console console(stopRequested);
  devhost::handleInterrupts(console, stopRequested, interruptRequested);
  try {
    return devhost::runCommand(*options, console, stopRequested, &interruptRequested);
  } catch (const std::exception& fault) {
    console.warn(std::string("Error: internal error: ") + fault.what());
    return 1;
  }
}
