/*
 * Turns the command line into an Options value and makes the help text, both from constant tables.
 * parseOptions first lets common::readFlags apply the flags and set the other words aside, then
 * finds the command in kCommands or, after "state", in kStateCommands, checks how many arguments
 * follow, and last checks that the flags given fit that command. The order is needed because the
 * flags allowed depend on the command. Errors are returned rather than printed, which leaves the
 * output and the exit status to the caller.
 */
#include "devhost/options.hpp"

#include <algorithm>
#include <array>

#include "common/flags.hpp"
#include "common/numbers.hpp"

namespace devhost {

namespace {

constexpr std::string_view kUsage = "usage: plinthar-devhost COMMAND [flags]\n";

// The list of commands here is written by hand, unlike the flags, which usage() takes from kFlags;
// a command added to kCommands or kStateCommands needs its line here as well.
constexpr std::string_view kAbout =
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
    "  state list            list the addresses of the objects the state holds\n"
    "  state show ADDRESS    print one object of the state\n"
    "  state mv FROM TO      record an object of the state under another address\n"
    "  state rm ADDRESS      forget an object without deleting it: it stays in the\n"
    "                        service, no longer managed\n"
    "\n"
    "Objects that already exist are also brought in by import blocks in the configuration,\n"
    "\"import\": [{\"to\": \"TYPE.NAME\", \"id\": \"ID\"}] beside \"resource\", or in imports.json\n"
    "beside the configuration ({\"import\": [...]}, as export writes it): plan shows each as\n"
    "\"will be imported\", and apply imports it under its declared address. A block whose\n"
    "address the state holds is done; delete imports.json after the first apply.\n"
    "\n"
    "An object renamed in the configuration is kept, not destroyed and created again, with a\n"
    "moved block beside \"resource\", \"moved\": [{\"from\": \"TYPE.OLD\", \"to\": \"TYPE.NEW\"}]:\n"
    "plan shows \"TYPE.OLD has moved to TYPE.NEW\", and apply records it so in the state.\n"
    "\n"
    "apply and destroy do not ask for confirmation: they act at once (-auto-approve is\n"
    "accepted and changes nothing).\n";

// The statuses named here are produced by the callers of parseOptions, so a change there must be
// repeated in this text.
constexpr std::string_view kNotes =
    "Exit status: 0 success, 1 failure, 2 bad usage; plan -detailed-exitcode: 0 no changes,\n"
    "2 changes, 1 error (bad usage too).\n";

// `arguments` is the exact number of words that must follow the name, not a minimum.
struct CommandName {
  std::string_view name;
  Command command;
  std::size_t arguments;
};

constexpr std::array kCommands{
    CommandName{"plan", Command::Plan, 0},       CommandName{"apply", Command::Apply, 0},
    CommandName{"refresh", Command::Refresh, 0}, CommandName{"import", Command::Import, 2},
    CommandName{"destroy", Command::Destroy, 0}, CommandName{"show", Command::Show, 0},
};

// "state" is followed by one of its own commands.
constexpr std::string_view kState = "state";

// Here `arguments` is text, and the number expected is worked out from it by argumentCount, so the
// usage line and the check cannot disagree.
struct StateCommandName {
  std::string_view name;
  Command command;
  std::string_view arguments;  // for its usage line
  std::string_view full;       // as commandName() gives it
};

constexpr std::array kStateCommands{
    StateCommandName{"list", Command::StateList, "", "state list"},
    StateCommandName{"show", Command::StateShow, "ADDRESS", "state show"},
    StateCommandName{"mv", Command::StateMove, "FROM TO", "state mv"},
    StateCommandName{"rm", Command::StateRemove, "ADDRESS", "state rm"},
};

// Counts the words by the spaces between them: "" gives 0, "ADDRESS" gives 1 and "FROM TO" gives
// 2. The texts in kStateCommands must therefore hold single spaces, and none at either end.
std::size_t argumentCount(std::string_view arguments) {
  return arguments.empty() ? 0 : std::ranges::count(arguments, ' ') + 1;
}

// `names` starts with candidates that have no row in the table, and the rows' names are added to
// them. An empty result means that no name was near enough, and the callers then put general
// advice in its place.
template <class Table>
std::string nearestOf(std::string_view name, const Table& table, std::vector<std::string_view> names = {}) {
  for (const auto& row : table) names.push_back(row.name);
  std::string_view near = common::nearestName(name, names);
  return near.empty() ? "" : base::format("; did you mean \"%s\"?", near);
}

// The state command the arguments after "state" name, with its own arguments checked.
base::Result<Command> parseStateCommand(std::span<const std::string_view> arguments) {
  // Also guards the calls of front() below and the step past the first word in parseOptions, which
  // need at least one word.
  if (arguments.empty()) return base::fail("state needs a command: list, show ADDRESS, mv FROM TO or rm ADDRESS");
  auto command = std::ranges::find(kStateCommands, arguments.front(), &StateCommandName::name);
  if (command == kStateCommands.end()) {
    std::string near = nearestOf(arguments.front(), kStateCommands);
    return base::failf("unknown state command \"%s\"%s", arguments.front(),
                       near.empty() ? "; state takes list, show, mv or rm" : near);
  }
  // The first word is the state command itself, so it is left out of the count: "mv a b" is three
  // words, and 3 - 1 matches the 2 of "FROM TO".
  if (arguments.size() - 1 != argumentCount(command->arguments)) {
    return command->arguments.empty() ? base::failf("%s takes no arguments", command->full)
                                      : base::failf("usage: plinthar-devhost %s %s", command->full, command->arguments);
  }
  return command->command;
}

using Flag = common::Flag<Options>;

// One row serves both reading and help: readFlags and helpText are given this same table, so a
// flag added here is accepted and described together. A row's `set` stores the value in Options or
// returns why it cannot. `commands` ties a flag to certain commands, which parseOptions enforces
// through refuseFlagsOutside once the command is known.
constexpr std::array kFlags{
    Flag{.name = "config",
         .value = "FILE",
         .help = "the configuration (default main.json)",
         .set = common::textInto<&Options::config>},
    Flag{.name = "state",
         .value = "FILE",
         .help = "the state file (default state.json)",
         .set = common::textInto<&Options::state>},
    Flag{.name = "plugin",
         .value = "PATH",
         .help = "the plug-in binary (default $PLINTHAR_PLUGIN, or the\nplinthar-provider-orvant beside this program)",
         .set = common::textInto<&Options::plugin>},
    Flag{.name = "parallelism",
         .value = "N",
         .help = "how many objects are worked on at once (default 10)",
         .set = [](Options& o, std::string_view f,
                   std::string_view v) { return common::assign(o.parallelism, common::wholeNumber(f, v, 1, 256)); }},
    Flag{.name = "detailed-exitcode",
         .help = "plan: exit 0 without changes, 2 with changes, 1 on error",
         .set = common::switchOn<&Options::detailedExitCode>,
         .commands = common::commandBit(Command::Plan)},
    Flag{.name = "log",
         .value = "FILE",
         .help = "where the plug-in's log lines go (default .plinthar-devhost.log\nbeside the state file)",
         .set = common::textInto<&Options::log>},
    Flag{.name = "verbose",
         .help = "also show the plug-in's log lines on standard error",
         .set = common::switchOn<&Options::verbose>},
    Flag{.name = "call-timeout",
         .value = "D",
         .help = "how long one call of the plug-in may take: 600s, 10m, 500ms\n(default 10m)",
         .set = common::callTimeoutInto<&Options::callTimeout>},
    Flag{.name = "progress-every",
         .value = "D",
         .help = "how often an object still being worked on is reported: 10s,\n1m, 500ms (default 10s)",
         .set =
             [](Options& o, std::string_view f, std::string_view v) {
               return common::assign(o.progressEvery,
                                     common::duration(f, v, std::chrono::hours(24), "10s, 1m or 500ms"));
             }},
    Flag{.name = "auto-approve",
         .help = "accepted for apply and destroy, which never ask",
         .set = [](Options&, std::string_view, std::string_view) { return base::Status(); }},
};

// Used for the rows of kCommands only; parseStateCommand checks its own. The usage message can be
// fixed text because import is the one row that takes arguments: a second such command would need
// a message of its own.
base::Status checkArguments(const Options& options, const CommandName& command) {
  if (options.arguments.size() != command.arguments) {
    return command.arguments == 0 ? base::failf("%s takes no arguments", command.name)
                                  : base::failf("usage: plinthar-devhost import TYPE.NAME ID");
  }
  return {};
}

}  // namespace

base::Result<Options> parseOptions(std::span<const std::string_view> args) {
  Options options;
  // Values go straight into `options`, over the defaults of its members; a flag that is not given
  // leaves its default standing.
  auto line = common::readFlags(std::span<const Flag>(kFlags), args, options);
  if (!line) return std::unexpected(line.error());
  // Returns before a command is looked for, so that a line asking for something other than a run
  // is not refused for naming none. The command is then still the default, Plan, and must not be
  // taken as asked for; main tests help and version first.
  if (line->asked != common::Asked::Run) return options;
  // The first argument names the command; the rest are its own.
  if (line->arguments.empty()) return base::fail("no command given; see -help");
  std::string_view name = line->arguments.front();
  if (name == kState) {
    std::span<const std::string_view> rest(line->arguments.begin() + 1, line->arguments.end());
    auto command = parseStateCommand(rest);
    if (!command) return std::unexpected(command.error());
    options.command = *command;
    // Skips the state command's own name: for "state mv a b", `rest` is "mv a b" and the arguments
    // become "a" and "b". They are copied into strings, so the options do not depend on the views
    // passed in.
    options.arguments.assign(rest.begin() + 1, rest.end());
  } else {
    auto command = std::ranges::find(kCommands, name, &CommandName::name);
    if (command == kCommands.end()) {
      // "state" has no row in kCommands, so it is added by hand to let a misspelling of it be
      // suggested too.
      std::string near = nearestOf(name, kCommands, {kState});
      return base::failf("unknown command \"%s\"%s", name, near.empty() ? "; see -help" : near);
    }
    options.command = command->command;
    options.arguments.assign(line->arguments.begin() + 1, line->arguments.end());
    // Reads the count from options.arguments, so it must follow the assignment above.
    if (auto fine = checkArguments(options, *command); !fine) return std::unexpected(fine.error());
  }
  // Comes last because it needs the command for both the test and its message: -detailed-exitcode
  // is tied to plan in kFlags, so it does not fit "apply".
  if (auto fits = line->refuseFlagsOutside(common::commandBit(options.command), commandName(options.command)); !fits) {
    return std::unexpected(fits.error());
  }
  return options;
}

// The state commands are searched first and give their full form, so StateShow is "state show"
// while Show is "show". The second search is dereferenced without a test, so each Command value
// must have a row in one of the two tables; a new value without one would read past the end of
// kCommands.
std::string_view commandName(Command command) {
  if (auto found = std::ranges::find(kStateCommands, command, &StateCommandName::command);
      found != kStateCommands.end()) {
    return found->full;
  }
  return std::ranges::find(kCommands, command, &CommandName::command)->name;
}

std::string usage() { return common::helpText(kUsage, kAbout, std::span<const Flag>(kFlags), kNotes); }

// Looks at the raw words because main needs the answer when parseOptions has failed and there are
// no Options to ask. It therefore matches both spellings anywhere on the line, whatever the
// command is.
bool asksForDetailedExitCode(std::span<const std::string_view> args) {
  return std::ranges::any_of(args, [](std::string_view arg) {
    return arg == "-detailed-exitcode" || arg == "--detailed-exitcode";
  });
}

}  // namespace devhost
