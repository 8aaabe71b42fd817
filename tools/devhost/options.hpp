#pragma once

#include <chrono>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace devhost {

enum class Command { Plan, Apply, Refresh, Import, Destroy, Show };

// How one run of plinthar-devhost was asked for.
struct Options {
  Command command = Command::Plan;
  std::vector<std::string> arguments;  // import: TYPE.NAME and ID
  std::string config = "main.json";
  std::string state = "state.json";
  std::string plugin;  // empty: $PLINTHAR_PLUGIN, or the plug-in beside this program
  std::string log;     // empty: .plinthar-devhost.log beside the state
  int parallelism = 10;
  bool detailedExitCode = false;
  bool verbose = false;
  std::chrono::milliseconds callTimeout = std::chrono::minutes(10);
  bool help = false;
};

// The options of a command line (the program name left out). Flags are written "-name
// value", "-name=value", or with two dashes.
base::Result<Options> parseOptions(std::span<const std::string_view> args);

// "plan", "apply", ...
std::string_view commandName(Command command);

// The text of "-help".
std::string_view usage();

}  // namespace devhost
