/*
 * Parses the arguments of one run into Options in two passes: the table of flags fills the fields
 * first, then the leading words pick the command. Since the command is known only after the
 * setters have run, rows carry a mask of the commands they fit, and a flag outside the chosen
 * command is refused afterwards. Rules that join several fields or need the final command come
 * last. The first error ends parsing and is handed back, and the table that drives the parser also
 * makes the help text.
 */
#include "query/options.hpp"

#include <algorithm>
#include <array>

#include "common/flags.hpp"
#include "common/numbers.hpp"

namespace query {

namespace {

using namespace std::chrono_literals;

constexpr std::string_view kUsage =
    "usage: orvant-query -q QUERY [-s START] [-e END] [-window D] [-g G] [-p N] [-epoch] [-json]\n"
    "       orvant-query links list [-json]\n"
    "       orvant-query links create -name NAME -description TEXT -template URL\n"
    "                    [-metric-filter REGEX] [-source-filter REGEX] [-point-tag-filter KEY=REGEX]... [-json]\n"
    "       orvant-query links delete ID\n"
    "       orvant-query export -out DIR [-type TYPE]... [-name REGEX] [-tag TAG] [-dashboards nested|json]\n"
    "                    [-progress] [-plugin PATH] [-force]\n";

constexpr std::string_view kAbout =
    "Runs a chart query of the Orvant service and prints its time series, lists, creates\n"
    "and deletes the service's external links, or exports the account's objects as a\n"
    "configuration of the development host that adopts them.\n"
    "\n"
    "The service's host name (optionally with :port) comes from ORVANT_ADDRESS and the API\n"
    "token from ORVANT_TOKEN, never from a flag, so that the token stays out of the process\n"
    "list. Certificates are checked against the system's store, and SSL_CERT_FILE when set.\n";

constexpr std::string_view kNotes =
    "Each series of a query prints as its label (and host), a line \"KEY : VALUE\" per tag and\n"
    "a line \"TIME VALUE\" per point.\n"
    "\n"
    "Exit status: 0 success, 1 when the service or the client refuses (the message says why),\n"
    "2 on bad usage.\n";

// A links command by the word that names it after "links", and as messages name it.
struct CommandName {
  Command command;
  std::string_view word;
  std::string_view text;
};
// Serves two lookups: readCommand goes from the typed word to the command, commandText from the
// command to its name in messages. The query's word is empty because a query is typed without a
// leading word.
constexpr std::array kCommands{CommandName{Command::Query, "", "a query"},
                               CommandName{Command::ListLinks, "list", "links list"},
                               CommandName{Command::CreateLink, "create", "links create"},
                               CommandName{Command::DeleteLink, "delete", "links delete"},
                               CommandName{Command::Export, "export", "export"}};

// The search's result is dereferenced unchecked, so a new Command needs its row in kCommands
// before it can be named here.
std::string_view commandText(Command command) {
  return std::ranges::find(kCommands, command, &CommandName::command)->text;
}

// Masks for the flag table. parseOptions holds them against the single bit of the chosen command,
// so a flag shared by several commands joins their bits: -json takes kQuery | kListOrCreate and
// fits three of them.
constexpr common::Commands kQuery = common::commandBit(Command::Query);
constexpr common::Commands kCreate = common::commandBit(Command::CreateLink);
constexpr common::Commands kListOrCreate = common::commandBit(Command::ListLinks) | kCreate;
constexpr common::Commands kExport = common::commandBit(Command::Export);

// Seconds since the epoch, up to the year 5138.
base::Status setTime(std::string& field, std::string_view flag, std::string_view text) {
  // The number is parsed just to check it; the field keeps the text as typed. The bound of eleven
  // digits matters later, when checkComplete converts the text with std::stoll and relies on it
  // fitting.
  auto seconds = common::wholeNumber<std::int64_t>(flag, text, 0, 99'999'999'999);
  if (!seconds) return std::unexpected(seconds.error());
  field = text;
  return {};
}

base::Status setWindow(Options& options, std::string_view flag, std::string_view text) {
  constexpr std::string_view examples = "90s, 30m, 1h, 2d or 1w";
  // At most a thousand years, so that the start stays well inside the whole numbers.
  auto window = common::duration(flag, text, std::chrono::weeks(52'000), examples);
  if (!window) return std::unexpected(window.error());
  // A part of a second is refused rather than cut off, because the window is kept in whole
  // seconds. 1500 milliseconds leave 500 after the division and fail, while 30m leaves nothing and
  // is stored as 1800.
  if (*window % 1s != 0ms) return base::failf("-%s takes a duration such as %s, not \"%s\"", flag, examples, text);
  options.windowSeconds = std::chrono::duration_cast<std::chrono::seconds>(*window).count();
  // Kept apart from the number because the number cannot tell: "-window 1h" stores the same 3600
  // as the default, yet must still clash with -s in checkComplete.
  options.windowGiven = true;
  return {};
}

base::Status setPointTagFilter(Options& options, std::string_view flag, std::string_view text) {
  // The first "=" ends the key, so the expression may contain more of them: "env=a=b" gives the
  // key "env" and the expression "a=b". An empty key is refused, while "env=" is taken with an
  // empty expression.
  auto equals = text.find('=');
  if (equals == std::string_view::npos || equals == 0) {
    return base::failf("-%s takes KEY=REGEX, not \"%s\"", flag, text);
  }
  // The flag may be repeated, and each key holds one expression: "env=a" followed by "env=b"
  // leaves just "b", and a different key adds an entry.
  options.link.PointTagFilterRegexes.insert_or_assign(std::string(text.substr(0, equals)),
                                                      std::string(text.substr(equals + 1)));
  return {};
}

base::Status setExportType(Options& options, std::string_view flag, std::string_view text) {
  // The accepted names come from the export code itself, so this check and the message below
  // follow its list without a second copy here.
  auto types = exportableTypes();
  if (std::ranges::find(types, text) == types.end()) {
    std::string known;
    for (const auto& type : types) known += (known.empty() ? "" : ", ") + type;
    return base::failf("-%s: \"%s\" is not a type export lists; it lists %s", flag, text, known);
  }
  // Repeated flags add up in the order given. A type named twice is stored twice, as nothing here
  // looks for duplicates.
  options.exported.types.emplace_back(text);
  return {};
}

base::Status setDashboardForm(Options& options, std::string_view flag, std::string_view text) {
  if (text != "nested" && text != "json") return base::failf("-%s takes nested or json, not \"%s\"", flag, text);
  // Assigned either way rather than only switched on, so "nested" given after "json" would set the
  // form back.
  options.exported.dashboardsJson = text == "json";
  return {};
}

using Flag = common::Flag<Options>;

// A setter runs while the arguments are still being read, when options.command holds its default,
// Query, whatever was typed. It must therefore not decide by the command; limiting a flag to
// certain commands is the mask's work. The setters are plain functions or lambdas without
// captures, which lets the table be a compile-time constant. The rows for -token and -address have
// a refusal text in place of a setter.
constexpr std::array kFlags{
    Flag{.name = "q",
         .value = "QUERY",
         .help = "the query (required)",
         .set = [](Options& o, std::string_view,
                   std::string_view v) { return common::setText(o.query.QueryString, v); },
         .commands = kQuery,
         .group = "Query flags"},
    Flag{.name = "s",
         .value = "START",
         .help = "the start of the window, in seconds since the epoch",
         .set = [](Options& o, std::string_view f, std::string_view v) { return setTime(o.query.StartTime, f, v); },
         .commands = kQuery,
         .group = "Query flags"},
    Flag{.name = "e",
         .value = "END",
         .help = "the end of the window, in seconds since the epoch (default now)",
         .set = [](Options& o, std::string_view f, std::string_view v) { return setTime(o.query.EndTime, f, v); },
         .commands = kQuery,
         .group = "Query flags"},
    Flag{.name = "window",
         .value = "D",
         .help = "instead of -s, the window before the end: 90s, 30m, 1h, 2d or 1w\n(default 1h)",
         .set = setWindow,
         .commands = kQuery,
         .group = "Query flags"},
    Flag{.name = "g",
         .value = "G",
         .help = "the granularity of the points: s, m, h or d",
         .set = [](Options& o, std::string_view,
                   std::string_view v) { return common::setText(o.query.Granularity, v); },
         .commands = kQuery,
         .group = "Query flags"},
    Flag{.name = "p",
         .value = "N",
         .help = "at most N points per series",
         .set = [](Options& o, std::string_view f, std::string_view v) -> base::Status {
           // Parsed only for its range, 1 to 1,000,000. The number is then dropped and the text
           // stored, as setTime does with the times.
           auto points = common::wholeNumber<std::int64_t>(f, v, 1, 1'000'000);
           if (!points) return std::unexpected(points.error());
           o.query.MaxPoints = v;
           return {};
         },
         .commands = kQuery,
         .group = "Query flags"},
    Flag{.name = "epoch",
         .help = "print each point's time as seconds since the epoch instead of as\nan RFC 3339 time in UTC",
         .set = common::switchOn<&Options::epoch>,
         .commands = kQuery,
         .group = "Query flags"},
    Flag{.name = "json",
         .help = "print the service's answer as it came (links list and create: the\nlinks as JSON)",
         .set = common::switchOn<&Options::json>,
         .commands = kQuery | kListOrCreate,
         .group = "Query flags"},
    // The flags are read before the command, which decides what the name is.
    Flag{.name = "name",
         .value = "NAME",
         .help = "the new link's name; export: only objects whose name (a user's\ne-mail address) matches this "
                 "regular expression",
         .set =
             [](Options& o, std::string_view, std::string_view v) {
               o.exported.nameRegex = v;
               return common::setText(o.link.Name, v);
             },
         .commands = kCreate | kExport,
         .group = "Link flags"},
    Flag{.name = "description",
         .value = "TEXT",
         .help = "the new link's description",
         .set = [](Options& o, std::string_view, std::string_view v) { return common::setText(o.link.Description, v); },
         .commands = kCreate,
         .group = "Link flags"},
    Flag{.name = "template",
         .value = "URL",
         .help = "the new link's URL template",
         .set = [](Options& o, std::string_view, std::string_view v) { return common::setText(o.link.Template, v); },
         .commands = kCreate,
         .group = "Link flags"},
    Flag{.name = "metric-filter",
         .value = "REGEX",
         .help = "offer the link for the metrics that match",
         .set = [](Options& o, std::string_view,
                   std::string_view v) { return common::setText(o.link.MetricFilterRegex, v); },
         .commands = kCreate,
         .group = "Link flags"},
    Flag{.name = "source-filter",
         .value = "REGEX",
         .help = "... for the sources that match",
         .set = [](Options& o, std::string_view,
                   std::string_view v) { return common::setText(o.link.SourceFilterRegex, v); },
         .commands = kCreate,
         .group = "Link flags"},
    Flag{.name = "point-tag-filter",
         .value = "K=RE",
         .help = "... for the points whose tag K matches RE",
         .set = setPointTagFilter,
         .commands = kCreate,
         .repeats = true,
         .group = "Link flags"},
    Flag{.name = "out",
         .value = "DIR",
         .help =
             "write DIR/main.json, a configuration of the development host that\ndeclares and imports every object "
             "read, DIR/variables.txt (the\nPLINTHAR_VAR_ variable to set for each secret) and DIR/skipped.txt\n(the "
             "objects no configuration can express, and why)",
         .set = [](Options& o, std::string_view, std::string_view v) { return common::setText(o.exported.dir, v); },
         .commands = kExport,
         .group = "Export flags"},
    Flag{.name = "type",
         .value = "TYPE",
         .help = "only objects of this resource type, such as orvant_alert (default\nevery type the service lists)",
         .set = setExportType,
         .commands = kExport,
         .repeats = true,
         .group = "Export flags"},
    Flag{.name = "tag",
         .value = "TAG",
         .help = "only objects carrying the tag",
         .set = [](Options& o, std::string_view, std::string_view v) { return common::setText(o.exported.tag, v); },
         .commands = kExport,
         .group = "Export flags"},
    Flag{.name = "dashboards",
         .value = "FORM",
         .help =
             "dashboards as orvant_dashboard blocks (nested, the default) or as\norvant_dashboard_json texts (json)",
         .set = setDashboardForm,
         .commands = kExport,
         .group = "Export flags"},
    Flag{.name = "progress",
         .help = "report progress on standard error also when it is no terminal",
         .set = [](Options& o, std::string_view, std::string_view) { return common::setTrue(o.exported.progress); },
         .commands = kExport,
         .group = "Export flags"},
    Flag{.name = "force",
         .help = "write into a folder that holds files export did not write (others than\nits own, or its own "
                 "changed since); they are written over or left as they are",
         .set = [](Options& o, std::string_view, std::string_view) { return common::setTrue(o.exported.force); },
         .commands = kExport,
         .group = "Export flags"},
    Flag{.name = "plugin",
         .value = "PATH",
         .help = "the plug-in that reads the objects (default $PLINTHAR_PLUGIN, else\nplinthar-provider-orvant of the "
                 "build)",
         .set = [](Options& o, std::string_view, std::string_view v) { return common::setText(o.exported.plugin, v); },
         .commands = kExport,
         .group = "Export flags"},
    Flag{.name = "call-timeout",
         .value = "D",
         .help = "how long one call of the service, or of the plug-in, may take: 600s,\n10m, 500ms (default 10m)",
         .set = common::callTimeoutInto<&Options::callTimeout>},
    Flag{.name = "token",
         .refusal = "there is no -token flag: the address and token come from ORVANT_ADDRESS and ORVANT_TOKEN, "
                    "so that the token stays out of the process list"},
    Flag{.name = "address",
         .refusal = "there is no -address flag: the address and token come from ORVANT_ADDRESS and ORVANT_TOKEN, "
                    "so that the token stays out of the process list"},
};

// "links" and its subcommand, or "export", lead the arguments; without them the line is a query.
base::Result<std::size_t> readCommand(std::span<const std::string_view> args, Options& options) {
  // Returns how many leading words the command took, so that the caller can drop them: 0 for a
  // query, 1 for export and 2 for links. With "links delete 42" it returns 2, and "42" is left as
  // the identifier.
  if (!args.empty() && args[0] == "export") {
    options.command = Command::Export;
    return 1;
  }
  // Some other first word is no error yet: it stays among the arguments with the command still at
  // Query. "orvant-query foo" is then refused by checkComplete, with "a query takes no arguments".
  if (args.empty() || args[0] != "links") return 0;
  if (args.size() < 2) return base::fail("links needs list, create or delete; see -help");
  auto known = std::ranges::find(kCommands, args[1], &CommandName::word);
  // The empty word needs its own test, because the search would find the query's row for it and
  // "links" followed by an empty argument would run as a query.
  if (args[1].empty() || known == kCommands.end())
    return base::failf("unknown links command \"%s\"; see -help", args[1]);
  options.command = known->command;
  return 2;
}

// Holds the rules that a single setter cannot check, so it must run after the flags and the
// command are both settled. Each command leaves as soon as its own rules are done, and those after
// the last early return concern queries alone.
base::Status checkComplete(const Options& options, std::span<const std::string_view> positionals) {
  if (options.command == Command::DeleteLink) {
    if (positionals.size() != 1) return base::fail("usage: orvant-query links delete ID");
    return {};
  }
  // Deleting a link is the one command with a positional argument and has returned above, so a
  // word left over here is a mistake, often a value whose flag was forgotten.
  if (!positionals.empty())
    return base::failf("%s takes no arguments, only flags; see -help", commandText(options.command));
  if (options.command == Command::Export && options.exported.dir.empty()) {
    return base::fail("export needs -out DIR, the folder to write; see -help");
  }
  if (options.command != Command::Query) return {};
  if (options.query.QueryString.empty()) return base::fail("no query given: -q QUERY; see -help");
  if (options.windowGiven && !options.query.StartTime.empty())
    return base::fail("-s and -window cannot be used together");
  // The two are compared as numbers, since as texts "999" would sort after "1000". An equal start
  // and end pass, and with either one missing there is nothing to compare.
  const std::string& start = options.query.StartTime;
  const std::string& end = options.query.EndTime;
  // Both were checked to be whole numbers of at most eleven digits.
  if (!start.empty() && !end.empty() && std::stoll(end) < std::stoll(start)) {
    return base::failf("-e %s lies before -s %s", end, start);
  }
  return {};
}

}  // namespace

base::Result<Options> parseOptions(std::span<const std::string_view> args) {
  Options options;
  auto line = common::readFlags(std::span<const Flag>(kFlags), args, options);
  if (!line) return std::unexpected(line.error());
  // A call for the help or the version returns before the command is looked at, so an incomplete
  // line does not stand in its way: "links -help" needs no subcommand.
  if (line->asked != common::Asked::Run) return options;
  auto first = readCommand(line->arguments, options);
  if (!first) return std::unexpected(first.error());
  // Comes before checkComplete so that the more telling error wins: "-out DIR" without the word
  // export is answered as a flag that does not fit a query, not as a missing -q.
  if (auto fits = line->refuseFlagsOutside(common::commandBit(options.command), commandText(options.command)); !fits) {
    return std::unexpected(fits.error());
  }
  // The count never exceeds the number of arguments, which subspan requires: readCommand returns 1
  // or 2 only after it has seen that many words.
  auto positionals = std::span(line->arguments).subspan(*first);
  // Only a single word is taken as the identifier. With none or several, linkId stays empty and
  // checkComplete refuses the line.
  if (options.command == Command::DeleteLink && positionals.size() == 1) options.linkId = positionals[0];
  if (auto complete = checkComplete(options, positionals); !complete) return std::unexpected(complete.error());
  return options;
}

// main prints this text for -help and also draws the usage lines of its error messages from it, so
// a change to kUsage shows in both.
std::string usage() { return common::helpText(kUsage, kAbout, std::span<const Flag>(kFlags), kNotes); }

}  // namespace query
