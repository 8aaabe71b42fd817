#include "devhost/options.hpp"

#include <algorithm>
#include <array>

#include "common/flags.hpp"
#include "common/numbers.hpp"

namespace devhost {

namespace {

constexpr std::string_view kUsage = "usage: plinthar-devhost COMMAND [flags]\n";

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
    "\n"
    "Objects that already exist are also brought in by import blocks in the configuration,\n"
    "\"import\": [{\"to\": \"TYPE.NAME\", \"id\": \"ID\"}] beside \"resource\", or in imports.json\n"
    "beside the configuration ({\"import\": [...]}, as export writes it): plan shows each as\n"
    "\"will be imported\", and apply imports it under its declared address. A block whose\n"
    "address the state holds is done; delete imports.json after the first apply.\n"
    "\n"
    "apply and destroy do not ask for confirmation: they act at once (-auto-approve is\n"
    "accepted and changes nothing).\n";

constexpr std::string_view kNotes =
    "Exit status: 0 success, 1 failure, 2 bad usage; plan -detailed-exitcode: 0 no changes,\n"
    "2 changes, 1 error (bad usage too).\n";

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

using Flag = common::Flag<Options>;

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
         .set =
             [](Options& o, std::string_view f, std::string_view v) {
               return common::assign(o.callTimeout,
                                     common::duration(f, v, std::chrono::seconds(999'999'999), "600s, 10m or 500ms"));
             }},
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
  auto line = common::readFlags(std::span<const Flag>(kFlags), args, options);
  if (!line) return std::unexpected(line.error());
  if (line->asked != common::Asked::Run) return options;
  // The first argument names the command; the rest are its own.
  if (line->arguments.empty()) return base::fail("no command given; see -help");
  auto command = std::ranges::find(kCommands, line->arguments.front(), &CommandName::name);
  if (command == kCommands.end()) return base::failf("unknown command \"%s\"; see -help", line->arguments.front());
  options.command = command->command;
  options.arguments.assign(line->arguments.begin() + 1, line->arguments.end());
  if (auto fine = checkArguments(options, *command); !fine) return std::unexpected(fine.error());
  if (auto fits = line->refuseFlagsOutside(common::commandBit(command->command), command->name); !fits) {
    return std::unexpected(fits.error());
  }
  return options;
}

std::string_view commandName(Command command) {
  return std::ranges::find(kCommands, command, &CommandName::command)->name;
}

std::string usage() { return common::helpText(kUsage, kAbout, std::span<const Flag>(kFlags), kNotes); }

bool asksForDetailedExitCode(std::span<const std::string_view> args) {
  return std::ranges::any_of(args, [](std::string_view arg) {
    return arg == "-detailed-exitcode" || arg == "--detailed-exitcode";
  });
}

}  // namespace devhost
