#pragma once

#include <chrono>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace devhost {

enum class Command { Plan, Apply, Refresh, Import, Destroy, Show, StateList, StateShow, StateMove, StateRemove };

// How one run of plinthar-devhost was asked for.
struct Options {
  Command command = Command::Plan;
  std::vector<std::string> arguments;  // import: TYPE.NAME and ID; state show, mv and rm: addresses
  std::string config = "main.json";
  std::string state = "state.json";
  std::string plugin;  // empty: $PLINTHAR_PLUGIN, or the plug-in beside this program
  std::string log;     // empty: .plinthar-devhost.log beside the state
  int parallelism = 10;
  bool detailedExitCode = false;
  bool verbose = false;
  std::chrono::milliseconds callTimeout = std::chrono::minutes(10);
  std::chrono::milliseconds progressEvery = std::chrono::seconds(10);
  bool help = false;
  bool version = false;
};

// The options of a command line (the program name left out), read as common/flags.hpp says.
base::Result<Options> parseOptions(std::span<const std::string_view> args);

// "plan", "apply", ..., "state mv", ...
std::string_view commandName(Command command);

// The text of "-help", made from the table of flags.
std::string usage();

// Whether the line asks for plan's detailed exit status, in which 2 means "changes": a
// usage error of such a line ends with 1 instead, as every other error does.
bool asksForDetailedExitCode(std::span<const std::string_view> args);

}  // namespace devhost
