/*
 * Turns a command line into an Options value, driven by two tables: one of commands with their
 * argument counts, one of flags with a setter each. parseOptions walks the arguments once, looks
 * every word up in one of the tables and lets the setter store the value, so defaults stay where
 * no flag was given. Rules that join a command with its arguments or flags are checked after the
 * walk, because flags may stand before the command. The first error ends parsing and is returned
 * as a message.
 */
#include "devhost/options.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>

namespace devhost {

namespace {

constexpr std::string_view kUsage =
    "usage: plinthar-devhost COMMAND [flags]\n"
    "\n"
    "Drives a provider plug-in the way the Plinthar host does, on one machine, from a JSON\n"
    "configuration and a JSON state file.\n"
    "\n"
    "Commands:\n"
    "  plan                  show what apply would do\n"
    "  apply                 make the objects what the configuration declares\n"
    "  refresh               read every object of the state again and record what is there\n"
    "  import TYPE.NAME ID   record an existing object in the state under TYPE.NAME\n"
    "  destroy               destroy every object of the state\n"
    "  show                  print the state\n"
    "\n"
    "apply and destroy do not ask for confirmation: they act at once (-auto-approve is\n"
    "accepted and changes nothing).\n"
    "\n"
    "Flags:\n"
    "  -config FILE          the configuration (default main.json)\n"
    "  -state FILE           the state file (default state.json)\n"
    "  -plugin PATH          the plug-in binary (default $PLINTHAR_PLUGIN, or the\n"
    "                        plinthar-provider-orvant beside this program)\n"
    "  -parallelism N        how many objects are worked on at once (default 10)\n"
    "  -detailed-exitcode    plan: exit 0 without changes, 2 with changes, 1 on error\n"
    "  -log FILE             where the plug-in's log lines go (default .plinthar-devhost.log\n"
    "                        beside the state file)\n"
    "  -verbose              also show the plug-in's log lines on standard error\n"
    "  -call-timeout D       how long one call of the plug-in may take: 600s, 10m, 500ms\n"
    "                        (default 10m)\n"
    "  -auto-approve         accepted for apply and destroy, which never ask\n"
    "  -help                 show this text\n"
    "\n"
    "Exit status: 0 success, 1 failure; plan -detailed-exitcode: 0 no changes, 2 changes, 1 error.\n";

struct CommandName {
  std::string_view name;
  Command command;
  // An exact count, not a maximum: checkCommand refuses fewer as well as more.
  std::size_t arguments;
};

constexpr std::array kCommands{
    CommandName{"plan", Command::Plan, 0},       CommandName{"apply", Command::Apply, 0},
    CommandName{"refresh", Command::Refresh, 0}, CommandName{"import", Command::Import, 2},
    CommandName{"destroy", Command::Destroy, 0}, CommandName{"show", Command::Show, 0},
};

// Both bounds are included. Comparing `end` with the end of the text refuses trailing characters:
// "10x" parses as 10 but stops at the "x". An empty text or one too large for an int comes back as
// a failure of from_chars.
base::Result<int> wholeNumber(std::string_view flag, std::string_view text, int lowest, int highest) {
  int value = 0;
  auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (failure != std::errc() || end != text.data() + text.size() || value < lowest || value > highest) {
    return base::failf("-%s takes a whole number from %d to %d, not \"%s\"", flag, lowest, highest, text);
  }
  return value;
}

struct Unit {
  std::string_view suffix;
  std::int64_t millis;
};
// The order matters, since the first suffix that fits decides. "500ms" also ends with "s", so "ms"
// has to come before it; the empty suffix fits every text and has to be last. It makes a bare
// number count as seconds: "600" becomes 600 * 1000 = 600000 milliseconds.
constexpr std::array kUnits{Unit{"ms", 1}, Unit{"s", 1000}, Unit{"m", 60'000}, Unit{"", 1000}};

base::Result<std::chrono::milliseconds> duration(std::string_view flag, std::string_view text) {
  for (const auto& unit : kUnits) {
    if (!text.ends_with(unit.suffix)) continue;
    std::string_view number = text.substr(0, text.size() - unit.suffix.size());
    std::int64_t value = 0;
    auto [end, failure] = std::from_chars(number.data(), number.data() + number.size(), value);
    // Zero and negative durations are refused. The upper bound keeps the product in range:
    // 999,999,999 minutes are about 6 * 10^13 milliseconds, far below the limit of 64 bits.
    if (failure == std::errc() && end == number.data() + number.size() && value > 0 && value < 1'000'000'000) {
      return std::chrono::milliseconds(value * unit.millis);
    }
    // Once a suffix has matched, a bad number is final; trying the remaining units could not make
    // it valid.
    break;
  }
  return base::failf("-%s takes a duration such as 600s, 10m or 500ms, not \"%s\"", flag, text);
}

using Setter = base::Status (*)(Options& options, std::string_view flag, std::string_view value);

// `takesValue` is enforced by parseOptions before `set` runs, so a setter without a value can
// ignore its last parameter. `set` is a plain function pointer, which is why the lambdas in kFlags
// capture nothing.
struct Flag {
  std::string_view name;
  bool takesValue;
  Setter set;
};

base::Status setText(std::string& field, std::string_view value) {
  field = value;
  return {};
}

constexpr std::array kFlags{
    Flag{"config", true, [](Options& o, std::string_view, std::string_view v) { return setText(o.config, v); }},
    Flag{"state", true, [](Options& o, std::string_view, std::string_view v) { return setText(o.state, v); }},
    Flag{"plugin", true, [](Options& o, std::string_view, std::string_view v) { return setText(o.plugin, v); }},
    Flag{"log", true, [](Options& o, std::string_view, std::string_view v) { return setText(o.log, v); }},
    Flag{"parallelism", true,
         [](Options& o, std::string_view f, std::string_view v) -> base::Status {
           auto n = wholeNumber(f, v, 1, 256);
           if (!n) return std::unexpected(n.error());
           o.parallelism = *n;
           return {};
         }},
    Flag{"call-timeout", true,
         [](Options& o, std::string_view f, std::string_view v) -> base::Status {
           auto d = duration(f, v);
           if (!d) return std::unexpected(d.error());
           o.callTimeout = *d;
           return {};
         }},
    Flag{"detailed-exitcode", false,
         [](Options& o, std::string_view, std::string_view) -> base::Status {
           o.detailedExitCode = true;
           return {};
         }},
    Flag{"verbose", false,
         [](Options& o, std::string_view, std::string_view) -> base::Status {
           o.verbose = true;
           return {};
         }},
    Flag{"auto-approve", false, [](Options&, std::string_view, std::string_view) -> base::Status { return {}; }},
    Flag{"help", false,
         [](Options& o, std::string_view, std::string_view) -> base::Status {
           o.help = true;
           return {};
         }},
    Flag{"h", false,
         [](Options& o, std::string_view, std::string_view) -> base::Status {
           o.help = true;
           return {};
         }},
};

std::string_view withoutDashes(std::string_view arg) {
  // Needs an argument that starts with a dash, which parseOptions has checked. At most two dashes
  // go: "---state" becomes "-state" and matches no flag.
  arg.remove_prefix(arg.starts_with("--") ? 2 : 1);
  return arg;
}

// The second usage message can name import outright, because it is the one command in kCommands
// with a count other than 0. A new command that takes arguments needs its own message here.
base::Status checkCommand(const Options& options, const CommandName& command) {
  if (options.arguments.size() != command.arguments) {
    return command.arguments == 0 ? base::failf("%s takes no arguments", command.name)
                                  : base::failf("usage: plinthar-devhost import TYPE.NAME ID");
  }
  if (options.detailedExitCode && options.command != Command::Plan) {
    return base::fail("-detailed-exitcode is a flag of plan only");
  }
  return {};
}

}  // namespace

base::Result<Options> parseOptions(std::span<const std::string_view> args) {
  Options options;
  std::optional<CommandName> command;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    // A lone "-" counts as a plain word. The first plain word is the command and later ones are
    // its arguments, wherever flags stand between them.
    if (!arg.starts_with('-') || arg == "-") {
      if (command) {
        options.arguments.emplace_back(arg);
        continue;
      }
      auto known = std::ranges::find(kCommands, arg, &CommandName::name);
      if (known == kCommands.end()) return base::failf("unknown command \"%s\"; see -help", arg);
      command = *known;
      options.command = known->command;
      continue;
    }
    std::string_view name = withoutDashes(arg);
    std::optional<std::string_view> value;
    // The split is at the first "=", so "-config=a=b.json" gives the name "config" and the value
    // "a=b.json".
    if (auto equals = name.find('='); equals != std::string_view::npos) {
      value = name.substr(equals + 1);
      name = name.substr(0, equals);
    }
    auto flag = std::ranges::find(kFlags, name, &Flag::name);
    if (flag == kFlags.end()) return base::failf("unknown flag -%s; see -help", name);
    if (flag->takesValue && !value) {
      // The next argument is taken as the value whatever it looks like: "-log -verbose" logs to a
      // file called "-verbose". Advancing `i` keeps the loop from reading that argument again as a
      // flag.
      if (i + 1 == args.size()) return base::failf("-%s needs a value", name);
      value = args[++i];
    }
    if (!flag->takesValue && value) return base::failf("-%s takes no value", name);
    // Setters run in the order of the command line, so of a repeated flag the last value wins.
    if (auto set = flag->set(options, name, value.value_or("")); !set) return std::unexpected(set.error());
  }
  // This comes before the command checks so that "-help" works without a command. Errors met
  // during the walk have already returned, so a wrong flag still fails beside "-help".
  if (options.help) return options;
  if (!command) return base::fail("no command given; see -help");
  if (auto fine = checkCommand(options, *command); !fine) return std::unexpected(fine.error());
  return options;
}

std::string_view commandName(Command command) {
  // The result of the search is dereferenced unchecked, which holds as long as every value of
  // Command has a row in kCommands.
  return std::ranges::find(kCommands, command, &CommandName::command)->name;
}

// main hands data() to fputs, so the view must go on covering a whole null-terminated literal.
std::string_view usage() { return kUsage; }

}  // namespace devhost
