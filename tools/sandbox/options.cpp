/*
 * Turns a command line into Options by way of a table: parseOptions walks the arguments in pairs,
 * finds each flag's row by name and lets the row's setter parse and store the value. The
 * environment and the defaults then fill in a token or data folder that is still empty. The first
 * error ends the parse and comes back as a message for the user.
 */
#include "sandbox/options.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>

namespace sandbox {
namespace {

// main prints this through data() alone, so it has to stay a whole string literal, with its
// closing null.
constexpr std::string_view usageText =
    "usage: orvant-sandbox [flags]\n"
    "\n"
    "A local stand-in of the Orvant REST API v2 over HTTPS on 127.0.0.1.\n"
    "\n"
    "  --token T            the API token clients must send (or ORVANT_SANDBOX_TOKEN)\n"
    "  --port N             the port to listen on; 0 (the default) takes any free one\n"
    "  --data-dir DIR       where the certificate is made and kept\n"
    "                       (default: $XDG_STATE_HOME/orvant-sandbox or ~/.local/state/orvant-sandbox)\n"
    "  --data-file FILE     keep the objects in FILE across restarts\n"
    "  --throttle-rate P    answer 406 to a share P (0 to 1) of the requests\n"
    "  --error-rate P       answer 500 to a share P (0 to 1) of the requests\n"
    "  --latency-ms N       delay every answer by N milliseconds\n"
    "  --seed S             make the shares of faults reproducible\n"
    "  --help               show this text\n";

// from_chars skips no spaces and takes no plus sign, and the test of `end` refuses trailing text:
// "80" passes, " 80", "+80" and "80x" do not. A number too large for Number sets `failure`.
template <class Number>
base::Result<Number> wholeNumber(std::string_view flag, std::string_view text, Number lowest, Number highest) {
  Number value{};
  auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (failure != std::errc() || end != text.data() + text.size() || value < lowest || value > highest) {
    return base::failf("%s takes a whole number from %s to %s, not %s", flag, std::to_string(lowest),
                       std::to_string(highest), text);
  }
  return value;
}

base::Result<double> share(std::string_view flag, std::string_view text) {
  double value = -1;
  auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The range test is negated as a whole because from_chars also reads "nan": both comparisons
  // with it are false, so it is refused, while `value < 0 || value > 1` would let it through.
  if (failure != std::errc() || end != text.data() + text.size() || !(value >= 0 && value <= 1)) {
    return base::failf("%s takes a share from 0 to 1, not %s", flag, text);
  }
  return value;
}

// An empty XDG_STATE_HOME counts as unset. Without HOME the folder is relative to the working
// directory, under ./.local/state.
std::filesystem::path defaultDataDir(const Environment& environment) {
  if (auto state = environment("XDG_STATE_HOME"); state && !state->empty()) {
    return std::filesystem::path(*state) / "orvant-sandbox";
  }
  return std::filesystem::path(environment("HOME").value_or(".")) / ".local" / "state" / "orvant-sandbox";
}

using Setter = base::Status (*)(Options& options, std::string_view flag, std::string_view value);

// On an error `field` keeps its old value. Both arguments must agree on T, so --latency-ms and
// --seed, whose fields are not of the parsed number's type, store their values themselves.
template <class T>
base::Status assign(T& field, base::Result<T> value) {
  if (!value) return std::unexpected(value.error());
  field = std::move(*value);
  return {};
}

struct Flag {
  std::string_view name;
  Setter set;
};

// A new flag needs a row here and a line in usageText. The lambdas capture nothing, which lets
// them convert to plain Setter pointers.
constexpr std::array flags{
    Flag{"--token", [](Options& o, std::string_view, std::string_view v) -> base::Status {
           o.token = v;
           return {};
         }},
    Flag{"--port",
         [](Options& o, std::string_view f, std::string_view v) { return assign(o.port, wholeNumber(f, v, 0, 65535)); }},
    Flag{"--data-dir", [](Options& o, std::string_view, std::string_view v) -> base::Status {
           o.dataDir = v;
           return {};
         }},
    Flag{"--data-file", [](Options& o, std::string_view, std::string_view v) -> base::Status {
           o.dataFile = v;
           return {};
         }},
    Flag{"--throttle-rate",
         [](Options& o, std::string_view f, std::string_view v) { return assign(o.faults.throttle, share(f, v)); }},
    Flag{"--error-rate",
         [](Options& o, std::string_view f, std::string_view v) { return assign(o.faults.error, share(f, v)); }},
    Flag{"--latency-ms", [](Options& o, std::string_view f, std::string_view v) -> base::Status {
           // The upper bound is one hour: 3,600,000 ms / 1000 / 60 = 60 minutes.
           auto millis = wholeNumber<std::int64_t>(f, v, 0, 3'600'000);
           if (!millis) return std::unexpected(millis.error());
           o.latency = std::chrono::milliseconds(*millis);
           return {};
         }},
    Flag{"--seed", [](Options& o, std::string_view f, std::string_view v) -> base::Status {
           auto seed = wholeNumber<std::uint64_t>(f, v, 0, std::numeric_limits<std::uint64_t>::max());
           if (!seed) return std::unexpected(seed.error());
           o.seed = *seed;
           return {};
         }},
};

}  // namespace

base::Result<Options> parseOptions(std::span<const std::string_view> args, const Environment& environment) {
  Options options;
  // Names stand at even indexes: in "--port 8080 --seed 7", i is 0 and then 2. The value is taken
  // as it stands, even when it looks like a flag, and a repeated flag overwrites the earlier
  // value. The test for a last flag without a value must come before args[i + 1] is read.
  for (std::size_t i = 0; i < args.size(); i += 2) {
    auto flag = std::ranges::find_if(flags, [&](const Flag& f) { return f.name == args[i]; });
    if (flag == flags.end()) return base::failf("unknown flag %s; see --help", args[i]);
    if (i + 1 == args.size()) return base::failf("%s needs a value", args[i]);
    if (auto set = flag->set(options, args[i], args[i + 1]); !set) return std::unexpected(set.error());
  }
  // An empty --token counts as none given, so the environment is asked next; an empty variable is
  // refused like a missing one.
  if (options.token.empty()) options.token = environment("ORVANT_SANDBOX_TOKEN").value_or("");
  if (options.token.empty()) {
    return base::fail("no API token: give one with --token or in the environment variable ORVANT_SANDBOX_TOKEN");
  }
  if (options.dataDir.empty()) options.dataDir = defaultDataDir(environment);
  return options;
}

std::string_view usage() { return usageText; }

}  // namespace sandbox
