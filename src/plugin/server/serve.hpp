#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "plugin/definition.hpp"

namespace plugin {

// What main knows of the program: its name, version and what it is, and the arguments it
// was given.
struct Program {
  std::string_view name;
  std::string_view version;
  std::vector<std::string_view> arguments = {};  // after the program's own name
  std::string_view about = {};                   // a paragraph for --help
};

// The whole life of a plug-in process: checks that the host started it, builds the
// provider from `factory`, serves the host until it releases the plug-in, and returns the
// exit status for main (0 after a clean end, 1 when started by hand or unable to start).
// Given `--version`, it prints "<name> <version>" instead and returns 0, host or not; given
// `--help` (or `-help`, `-h`), a usage text with `about` on standard output, and returns 0.
//
//   int main(int argc, char** argv) {
//     return plugin::serve(provider::Provider, {.name = "some-plugin", .version = "1.2.3",
//                                               .arguments = {argv + 1, argv + argc}});
//   }
int serve(const std::function<ProviderDefinition()>& factory, const Program& program);

// The same for a program that reports no version.
int serve(const std::function<ProviderDefinition()>& factory);

}  // namespace plugin
