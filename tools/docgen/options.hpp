#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace docgen {

// How one run of docgen was asked for: every flag but -readme is required.
struct Options {
  std::string plugin;
  std::filesystem::path examples;
  std::filesystem::path out;
  std::optional<std::filesystem::path> readme;
  bool help = false;
  bool version = false;
};

// The options of a command line (the program name left out), read as common/flags.hpp says.
base::Result<Options> parseOptions(std::span<const std::string_view> args);

// The text of -help, made from the table of flags.
std::string usage();

}  // namespace docgen
