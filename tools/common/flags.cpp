/*
 * Holds the parts of the command-line reader that do not depend on a tool's options type:
 * splitting an argument, finding the flag a misspelt one is nearest to, laying out the help, and
 * printing a result with its exit status. The readFlags and helpText templates of the header do
 * the typed work and call the detail functions here. The string views handed back point into the
 * caller's text, which has to outlive them.
 */
#include "common/flags.hpp"

#include <cstdio>

#ifndef ORVANT_VERSION
#error "ORVANT_VERSION comes from the project's version"
#endif

namespace common {
namespace {

// Where the help of a flag starts: after "  -name VALUE" and at least two spaces.
constexpr std::size_t kHelpColumn = 27;

void appendRow(std::string& text, const detail::HelpRow& row) {
  // Appended, not "literal" + text: GCC 12 at -O3 takes the latter for an overlapping copy.
  std::string left = "  -";
  left += row.name;
  if (!row.value.empty()) (left += ' ') += row.value;
  text += left;
  std::string indent(kHelpColumn, ' ');
  // The help needs two spaces before it. "  -state FILE" is 13 bytes and gets 14 spaces; at 25
  // bytes exactly two are left, and from 26 on the help moves to its own line.
  if (left.size() + 2 > kHelpColumn) {
    (text += '\n') += indent;
  } else {
    text += std::string(kHelpColumn - left.size(), ' ');
  }
  std::string_view help = row.help;
  // Each pass writes one line of the help and indents the next; what follows the last "\n" is
  // written after the loop.
  for (std::size_t end; (end = help.find('\n')) != std::string_view::npos; help.remove_prefix(end + 1)) {
    text += std::string(help.substr(0, end)) + "\n" + indent;
  }
  text += std::string(help) + (row.repeats ? " (repeatable)\n" : "\n");
}

}  // namespace

// Computes an edit distance to each candidate and keeps the smallest below a bound that grows with
// the name. Six bytes give a bound of 3, so two edits pass; three bytes give 2, so one passes. An
// empty name has bound 0 and matches nothing. On a tie the earlier candidate stays, because the
// comparison is strict.
std::string_view nearestName(std::string_view name, std::span<const std::string_view> candidates) {
  // How many single-byte edits turn `name` into `other`, two neighbours swapped counting as one.
  auto distance = [&](std::string_view other) {
    std::size_t width = other.size() + 1;
    std::vector<std::size_t> d((name.size() + 1) * width);
    // at(i, j) is the distance between the first i bytes of `name` and the first j of `other`, so
    // row 0 and column 0 are pure insertions and deletions.
    auto at = [&](std::size_t i, std::size_t j) -> std::size_t& { return d[i * width + j]; };
    for (std::size_t i = 0; i <= name.size(); ++i) at(i, 0) = i;
    for (std::size_t j = 0; j <= other.size(); ++j) at(0, j) = j;
    for (std::size_t i = 1; i <= name.size(); ++i) {
      for (std::size_t j = 1; j <= other.size(); ++j) {
        at(i, j) = std::min(
            {at(i - 1, j) + 1, at(i, j - 1) + 1, at(i - 1, j - 1) + (name[i - 1] == other[j - 1] ? 0 : 1)});
        // "hlep" against "help": at(3, 3) sees "le" against "el" and becomes at(1, 1) + 1 = 1,
        // where two replacements would cost 2.
        if (i > 1 && j > 1 && name[i - 1] == other[j - 2] && name[i - 2] == other[j - 1]) {
          at(i, j) = std::min(at(i, j), at(i - 2, j - 2) + 1);
        }
      }
    }
    return at(name.size(), other.size());
  };
  std::string_view best;
  // A name of one or two bytes is near nothing once its bytes are all replaced.
  std::size_t bestDistance = std::min(std::max<std::size_t>(1, name.size() / 3) + 1, name.size());
  for (std::string_view candidate : candidates) {
    if (std::size_t d = distance(candidate); d < bestDistance) {
      best = candidate;
      bestDistance = d;
    }
  }
  return best;
}

base::Status Line::refuseFlagsOutside(Commands command, std::string_view commandText) const {
  for (const auto& [name, commands] : given) {
    if ((commands & command) == 0) return base::failf("-%s is not a flag of %s; see -help", name, commandText);
  }
  return {};
}

base::Status Line::refuseArguments() const {
  if (arguments.empty()) return {};
  return base::failf("unexpected argument \"%s\": only flags are taken; see -help", arguments.front());
}

namespace detail {

// Needs an argument that starts with a dash. Only the first "=" splits, so "--tag=a=b" gives "tag"
// and "a=b". "-tag=" gives an empty value, not a missing one, so readFlags does not take the next
// argument for it.
Written written(std::string_view argument) {
  argument.remove_prefix(argument.starts_with("--") ? 2 : 1);
  if (auto equals = argument.find('='); equals != std::string_view::npos) {
    return {argument.substr(0, equals), argument.substr(equals + 1)};
  }
  return {argument, std::nullopt};
}

std::optional<Asked> builtin(std::string_view name) {
  if (name == "h" || name == "help") return Asked::Help;
  if (name == "version") return Asked::Version;
  return std::nullopt;
}

// "--" counts as a flag here; readFlags looks for it right after this test.
bool isFlag(std::string_view argument) { return argument.starts_with('-') && argument != "-"; }

std::string helpText(std::string_view usage, std::string_view about, std::span<const HelpRow> rows,
                     std::string_view notes) {
  std::string text(usage);
  if (!about.empty()) (text += "\n") += about;
  // Starts unset rather than empty, so that the first row prints a heading even when its group is
  // "". Rows of one group must stand together, or the heading is printed again.
  std::optional<std::string_view> group;
  for (const auto& row : rows) {
    if (row.group != group) {
      group = row.group;
      ((text += "\n") += row.group.empty() ? "Flags" : row.group) += ":\n";
    }
    appendRow(text, row);
  }
  if (rows.empty()) text += "\nFlags:\n";
  appendRow(text, {"help", "", "show this text and exit (also -h)", false, ""});
  appendRow(text, {"version", "", "show the version and exit", false, ""});
  text +=
      "\nEvery flag may also be written with two dashes (--name), and a value after \"=\"\n"
      "(-name=VALUE).\n";
  if (!notes.empty()) (text += "\n") += notes;
  return text;
}

}  // namespace detail

int printHelp(std::string_view help) {
  std::fwrite(help.data(), 1, help.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

std::string versionLine(std::string_view program) { return std::string(program) + " " + ORVANT_VERSION + "\n"; }

int printVersion(std::string_view program) { return printHelp(versionLine(program)); }

int usageError(std::string_view program, std::string_view message, std::string_view usage) {
  // The views need not end in a zero byte, so their lengths are passed along.
  std::fprintf(stderr, "%.*s: %.*s\n%.*s", int(program.size()), program.data(), int(message.size()), message.data(),
               int(usage.size()), usage.data());
  return 2;
}

std::string_view usageLines(std::string_view help) {
  std::size_t blank = help.find("\n\n");
  // Keeps the newline that ends the last usage line and drops the blank one: "usage: x\n\nabout"
  // gives "usage: x\n".
  return blank == std::string_view::npos ? help : help.substr(0, blank + 1);
}

}  // namespace common
