#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "sandbox/faults.hpp"

namespace sandbox {

// How one sandbox runs. The token is never logged; standard output shows it only in the
// fragment of the page's link, for the user who started the sandbox.
struct Options {
  int port = 0;  // 0: any free port
  std::string token;
  std::filesystem::path dataDir;                  // where the certificate lives
  std::optional<std::filesystem::path> dataFile;  // absent: objects live in memory only
  FaultRates faults;
  std::chrono::milliseconds latency{0};
  std::optional<std::uint64_t> seed;  // absent: a different sequence of faults each run
  bool help = false;
  bool version = false;
};

// Reads an environment variable; nothing when it is not set.
using Environment = std::function<std::optional<std::string>(std::string_view name)>;

// The options of a command line (the program name left out), read as common/flags.hpp
// says. The token comes from "--token" or else from ORVANT_SANDBOX_TOKEN; the data folder defaults to
// orvant-sandbox under $XDG_STATE_HOME, or else under ~/.local/state.
base::Result<Options> parseOptions(std::span<const std::string_view> args, const Environment& environment);

// The text of "--help", made from the table of flags.
std::string usage();

}  // namespace sandbox
