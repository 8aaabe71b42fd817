/*
 * Turns command-line arguments and environment variables into the settings of one run. A single
 * table of flags drives both the parsing and the help text, so a new row appears in both. The
 * flags are applied first, and the environment then fills only a token or data folder that is
 * still empty, so a flag wins over its variable.
 */
#include "sandbox/options.hpp"

#include <array>
#include <charconv>
#include <limits>

#include "common/flags.hpp"
#include "common/numbers.hpp"

namespace sandbox {
namespace {

constexpr std::string_view kUsage = "usage: orvant-sandbox [flags]\n";

constexpr std::string_view kAbout = "A local stand-in of the Orvant REST API v2 over HTTPS on 127.0.0.1.\n";

constexpr std::string_view kNotes = "Exit status: 0 after SIGINT or SIGTERM, 1 when it cannot start, 2 on bad usage.\n";

// The whole text has to be a number: "0.5x" parses as 0.5 but leaves "x" unread and is refused.
// The range test is written as a negation so that "nan", which from_chars accepts, is refused too,
// since each comparison with it is false.
base::Result<double> share(std::string_view flag, std::string_view text) {
  double value = -1;
  auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (failure != std::errc() || end != text.data() + text.size() || !(value >= 0 && value <= 1)) {
    return base::failf("-%s takes a share from 0 to 1, not \"%s\"", flag, text);
  }
  return value;
}

// An empty XDG_STATE_HOME counts as unset. Without HOME the folder is relative to the working
// directory.
std::filesystem::path defaultDataDir(const Environment& environment) {
  if (auto state = environment("XDG_STATE_HOME"); state && !state->empty()) {
    return std::filesystem::path(*state) / "orvant-sandbox";
  }
  return std::filesystem::path(environment("HOME").value_or(".")) / ".local" / "state" / "orvant-sandbox";
}

using Flag = common::Flag<Options>;

constexpr std::array kFlags{
    Flag{.name = "token",
         .value = "T",
         .help = "the API token clients must send (or ORVANT_SANDBOX_TOKEN)",
         .set = common::textInto<&Options::token>},
    Flag{.name = "port",
         .value = "N",
         .help = "the port to listen on; 0 (the default) takes any free one",
         .set = [](Options& o, std::string_view f,
                   std::string_view v) { return common::assign(o.port, common::wholeNumber(f, v, 0, 65535)); }},
    Flag{.name = "data-dir",
         .value = "DIR",
         .help = "where the certificate is made and kept\n"
                 "(default: $XDG_STATE_HOME/orvant-sandbox or ~/.local/state/orvant-sandbox)",
         .set = common::textInto<&Options::dataDir>},
    Flag{.name = "data-file",
         .value = "FILE",
         .help = "keep the objects in FILE across restarts",
         .set = common::textInto<&Options::dataFile>},
    Flag{.name = "throttle-rate",
         .value = "P",
         .help = "answer 406 to a share P (0 to 1) of the requests",
         .set = [](Options& o, std::string_view f,
                   std::string_view v) { return common::assign(o.faults.throttle, share(f, v)); }},
    Flag{.name = "error-rate",
         .value = "P",
         .help = "answer 500 to a share P (0 to 1) of the requests",
         .set = [](Options& o, std::string_view f,
                   std::string_view v) { return common::assign(o.faults.error, share(f, v)); }},
    Flag{.name = "latency-ms",
         .value = "N",
         .help = "delay every answer by N milliseconds",
         .set =
             [](Options& o, std::string_view f, std::string_view v) {
               // The upper bound is one hour: 3,600 seconds times 1,000. The type is spelled out
               // because both bounds are plain int literals.
               return common::assign(o.latency, common::wholeNumber<std::int64_t>(f, v, 0, 3'600'000));
             }},
    Flag{.name = "seed",
         .value = "S",
         .help = "make the shares of faults reproducible",
         .set =
             [](Options& o, std::string_view f, std::string_view v) {
               // The full unsigned 64-bit range is allowed, 0 included: the seed is optional, so 0
               // stays distinct from no seed.
               return common::assign(o.seed, common::wholeNumber(f, v, std::uint64_t{0},
                                                                 std::numeric_limits<std::uint64_t>::max()));
             }},
};

}  // namespace

base::Result<Options> parseOptions(std::span<const std::string_view> args, const Environment& environment) {
  Options options;
  auto line = common::readFlags(std::span<const Flag>(kFlags), args, options);
  if (!line) return std::unexpected(line.error());
  // Help and version requests return before the token check, so they work without a token.
  if (line->asked != common::Asked::Run) return options;
  if (auto flagsOnly = line->refuseArguments(); !flagsOnly) return std::unexpected(flagsOnly.error());
  // An empty token from the flag falls through to the variable, and an unset or empty variable
  // ends in the error below.
  if (options.token.empty()) options.token = environment("ORVANT_SANDBOX_TOKEN").value_or("");
  if (options.token.empty()) {
    return base::fail("no API token: give one with --token or in the environment variable ORVANT_SANDBOX_TOKEN");
  }
  if (options.dataDir.empty()) options.dataDir = defaultDataDir(environment);
  return options;
}

std::string usage() { return common::helpText(kUsage, kAbout, std::span<const Flag>(kFlags), kNotes); }

}  // namespace sandbox
