#pragma once

// One way to read a command line, the same for every tool: a table of flags, each a row.
//
//   constexpr common::Flag<Options> kFlags[]{
//       {.name = "state", .value = "FILE", .help = "the state file (default state.json)",
//        .set = common::textInto<&Options::state>},
//       {.name = "tag", .value = "TAG", .help = "only objects with TAG",
//        .set = [](Options& o, std::string_view, std::string_view v) {
//          o.tags.emplace_back(v);
//          return base::Status();
//        },
//        .repeats = true},
//   };
//   auto line = common::readFlags(std::span(kFlags), args, options);
//   if (!line) ... usage error (exit 2)
//   line->asked (and options.help, options.version): help or version asked for
//   line->arguments: what is not a flag
//
// A flag is written -name or --name, its value as the next argument or after "="
// (-name=VALUE). -h, -help and --help ask for the help text and -version and --version for
// the version; either wins over anything else on the line. Every other argument that does
// not start with "-" (and "-" alone) is an argument of the command, and after "--" every
// one is. A flag given twice keeps its last value, unless its setter collects the values
// (a list): mark such a row `repeats`, so that its help says so.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "common/numbers.hpp"

namespace common {

// The commands of a tool as bits; a flag names the commands that take it.
using Commands = std::uint32_t;
inline constexpr Commands kEveryCommand = ~Commands{0};

template <class Command>
constexpr Commands commandBit(Command command) {
  return Commands{1} << static_cast<unsigned>(command);
}

template <class Options>
struct Flag {
  // Sets what the flag stands for; `flag` is the name without dashes, for messages.
  using Setter = base::Status (*)(Options& options, std::string_view flag, std::string_view value);

  std::string_view name{};   // without dashes
  std::string_view value{};  // what the value is, in the help ("FILE"); empty: the flag takes none
  std::string_view help{};   // its line of the help; "\n" continues it on the next line
  Setter set = nullptr;
  Commands commands = kEveryCommand;
  bool repeats = false;      // every value counts (the setter collects them)
  std::string_view group{};  // the heading it is listed under, when the tool has several
  // A flag that does not exist but is refused with this text instead of "unknown flag" (it
  // is left out of the help).
  std::string_view refusal{};
};

enum class Asked { Run, Help, Version };

// What a command line asked for, once its flags are set.
struct Line {
  Asked asked = Asked::Run;
  std::vector<std::string_view> arguments;
  // The flags given, by the bits of the commands that take them, in order: a tool checks
  // them against its command once the arguments have said which one it is.
  std::vector<std::pair<std::string_view, Commands>> given;

  // The first flag given that `command` does not take, as the usage error to report.
  base::Status refuseFlagsOutside(Commands command, std::string_view commandText) const;
  // For a tool that takes flags only: the first argument, as the usage error to report.
  base::Status refuseArguments() const;
};

// Sets a field made from the text (a string, a path); the setter of most flags with a value.
template <class Field>
base::Status setText(Field& field, std::string_view value) {
  field = Field(value);
  return {};
}

// Sets a field from a value read from the text, or passes on why it could not be read:
//   return common::assign(options.port, common::wholeNumber(flag, text, 0, 65535));
template <class Field, class Value>
base::Status assign(Field& field, base::Result<Value> value) {
  if (!value) return std::unexpected(value.error());
  field = Field(std::move(*value));
  return {};
}

// Sets a switch.
inline base::Status setTrue(bool& field) {
  field = true;
  return {};
}

// The candidate nearest to a misspelt name, when it is near enough to be what was meant
// (a few single-byte edits, fewer for a short name); "" when none is.
std::string_view nearestName(std::string_view name, std::span<const std::string_view> candidates);

// The setters of a row that only stores the text, or turns a switch on:
//   .set = common::textInto<&Options::state>
//   .set = common::switchOn<&Options::verbose>
template <auto Field>
inline constexpr auto textInto =
    [](auto& options, std::string_view, std::string_view value) { return setText(options.*Field, value); };
template <auto Field>
inline constexpr auto switchOn =
    [](auto& options, std::string_view, std::string_view) { return setTrue(options.*Field); };
// The setter of a tool's -call-timeout: how long one call may take, up to 999,999,999 s.
template <auto Field>
inline constexpr auto callTimeoutInto = [](auto& options, std::string_view flag, std::string_view value) {
  return assign(options.*Field, duration(flag, value, std::chrono::seconds(999'999'999), "600s, 10m or 500ms"));
};

namespace detail {

struct Written {
  std::string_view name;
  std::optional<std::string_view> value;
};

// The name and "=value" of an argument that starts with one or two dashes.
Written written(std::string_view argument);
// -h, -help, --help, -version, --version.
std::optional<Asked> builtin(std::string_view name);
bool isFlag(std::string_view argument);

struct HelpRow {
  std::string_view name;
  std::string_view value;
  std::string_view help;
  bool repeats;
  std::string_view group;
};
std::string helpText(std::string_view usage, std::string_view about, std::span<const HelpRow> rows,
                     std::string_view notes);

}  // namespace detail

// Reads the command line into `options` through the table. The first mistake is the error
// (the message for "NAME: message"), unless help or the version was asked for anywhere.
// Options with `help` and `version` members have them set to what was asked.
template <class Options>
base::Result<Line> readFlags(std::span<const Flag<Options>> flags, std::span<const std::string_view> args,
                             Options& options) {
  Line line;
  std::optional<base::Error> mistake;
  auto note = [&](base::Error error) {
    if (!mistake) mistake = std::move(error);
  };
  bool flagsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (flagsEnded || !detail::isFlag(arg)) {
      line.arguments.push_back(arg);
      continue;
    }
    if (arg == "--") {
      flagsEnded = true;
      continue;
    }
    auto [name, value] = detail::written(arg);
    if (auto asked = detail::builtin(name)) {
      if (value) {
        note(base::failf("-%s takes no value", name).error());
      } else if (line.asked == Asked::Run || *asked == Asked::Help) {
        line.asked = *asked;
      }
      continue;
    }
    auto flag = std::ranges::find(flags, name, &Flag<Options>::name);
    if (flag == flags.end()) {
      // Rows that only refuse a flag are no flag to suggest.
      std::vector<std::string_view> known{"help", "version"};
      for (const auto& row : flags) {
        if (row.refusal.empty()) known.push_back(row.name);
      }
      std::string_view near = nearestName(name, known);
      note(near.empty() ? base::failf("unknown flag -%s; see -help", name).error()
                        : base::failf("unknown flag -%s; did you mean -%s?", name, near).error());
      continue;
    }
    if (!flag->refusal.empty()) {
      note(base::fail(std::string(flag->refusal)).error());
      continue;
    }
    bool takesValue = !flag->value.empty();
    if (takesValue && !value) {
      if (i + 1 == args.size()) {
        note(base::failf("-%s needs a value", name).error());
        continue;
      }
      value = args[++i];
    }
    if (!takesValue && value) {
      note(base::failf("-%s takes no value", name).error());
      continue;
    }
    line.given.emplace_back(flag->name, flag->commands);
    if (mistake) continue;  // the rest is only looked through for -help
    if (auto set = flag->set(options, flag->name, value.value_or("")); !set) note(set.error());
  }
  if (line.asked == Asked::Run && mistake) return std::unexpected(*mistake);
  if constexpr (requires {
                  options.help = true;
                  options.version = true;
                }) {
    options.help = line.asked == Asked::Help;
    options.version = line.asked == Asked::Version;
  }
  return line;
}

// The help text: the usage lines, what the tool does, every flag of the table with its
// value and line (under its group's heading), -help and -version, and the notes.
template <class Options>
std::string helpText(std::string_view usage, std::string_view about, std::span<const Flag<Options>> flags,
                     std::string_view notes) {
  std::vector<detail::HelpRow> rows;
  for (const auto& flag : flags) {
    if (flag.refusal.empty()) rows.push_back({flag.name, flag.value, flag.help, flag.repeats, flag.group});
  }
  return detail::helpText(usage, about, rows, notes);
}

// What a program prints and returns for a line that does not run it: the help text or the
// version on standard output (status 0), or the usage error on standard error, "NAME:
// message" and the usage lines (status 2).
int printHelp(std::string_view help);
int printVersion(std::string_view program);
int usageError(std::string_view program, std::string_view message, std::string_view usage);

// "NAME VERSION", the first line of --version; the version is the project's.
std::string versionLine(std::string_view program);

// The usage lines of a help text: everything before its first blank line.
std::string_view usageLines(std::string_view help);

}  // namespace common
