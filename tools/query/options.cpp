#include "query/options.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>

namespace query {

namespace {

constexpr std::string_view kUsage =
    "usage: orvant-query -q QUERY [-s START] [-e END] [-window D] [-g G] [-p N] [-json]\n"
    "       orvant-query links list [-json]\n"
    "       orvant-query links create -name NAME -description TEXT -template URL\n"
    "                    [-metric-filter REGEX] [-source-filter REGEX] [-point-tag-filter KEY=REGEX]... [-json]\n"
    "       orvant-query links delete ID\n"
    "       orvant-query export -out DIR [-type TYPE]... [-name REGEX] [-tag TAG] [-dashboards nested|json]\n"
    "                    [-progress] [-plugin PATH]\n"
    "\n"
    "Runs a chart query of the Orvant service and prints its time series, or lists, creates\n"
    "and deletes the service's external links.\n"
    "\n"
    "The service's host name (optionally with :port) comes from ORVANT_ADDRESS and the API\n"
    "token from ORVANT_TOKEN, never from a flag, so that the token stays out of the process\n"
    "list. Certificates are checked against the system's store, and SSL_CERT_FILE when set.\n"
    "\n"
    "Query flags:\n"
    "  -q QUERY                 the query (required)\n"
    "  -s START                 the start of the window, in seconds since the epoch\n"
    "  -e END                   the end of the window, in seconds since the epoch (default now)\n"
    "  -window D                instead of -s, the window before the end: 90s, 30m, 1h, 2d or 1w\n"
    "                           (default 1h)\n"
    "  -g G                     the granularity of the points: s, m, h or d\n"
    "  -p N                     at most N points per series\n"
    "  -json                    print the service's answer as it came\n"
    "\n"
    "Each series prints as its label (and host), a line \"KEY : VALUE\" per tag and a line\n"
    "\"TIME VALUE\" per point.\n"
    "\n"
    "Link flags:\n"
    "  -name, -description, -template   the new link's name, description and URL template\n"
    "  -metric-filter REGEX     offer the link for the metrics that match\n"
    "  -source-filter REGEX     ... for the sources that match\n"
    "  -point-tag-filter K=RE   ... for the points whose tag K matches RE (repeatable)\n"
    "  -json                    list or create: print the links as JSON\n"
    "\n"
    "Export flags:\n"
    "  -out DIR                 write DIR/main.json, a configuration of the development host that\n"
    "                           declares and imports every object read, DIR/variables.txt (the\n"
    "                           PLINTHAR_VAR_ variable to set for each secret) and DIR/skipped.txt\n"
    "                           (the objects no configuration can express, and why)\n"
    "  -type TYPE               only objects of this resource type, such as orvant_alert (repeatable;\n"
    "                           default every type the service lists)\n"
    "  -name REGEX              only objects whose name (a user's e-mail address) matches\n"
    "  -tag TAG                 only objects carrying the tag\n"
    "  -dashboards FORM         dashboards as orvant_dashboard blocks (nested, the default) or as\n"
    "                           orvant_dashboard_json texts (json)\n"
    "  -progress                report progress on standard error also when it is no terminal\n"
    "  -plugin PATH             the plug-in that reads the objects (default $PLINTHAR_PLUGIN, else\n"
    "                           plinthar-provider-orvant of the build)\n"
    "\n"
    "  -help                    show this text\n"
    "\n"
    "Exit status: 0 success, 1 when the service or the client refuses (the message says why),\n"
    "2 on bad usage.\n";

// A links command by the word that names it after "links", and as messages name it.
struct CommandName {
  Command command;
  std::string_view word;
  std::string_view text;
};
constexpr std::array kCommands{CommandName{Command::Query, "", "a query"},
                               CommandName{Command::ListLinks, "list", "links list"},
                               CommandName{Command::CreateLink, "create", "links create"},
                               CommandName{Command::DeleteLink, "delete", "links delete"},
                               CommandName{Command::Export, "export", "export"}};

std::string_view commandText(Command command) { return std::ranges::find(kCommands, command, &CommandName::command)->text; }

// Which commands take a flag.
constexpr unsigned bit(Command command) { return 1u << static_cast<unsigned>(command); }
constexpr unsigned kQuery = bit(Command::Query);
constexpr unsigned kCreate = bit(Command::CreateLink);
constexpr unsigned kExport = bit(Command::Export);
constexpr unsigned kAll = kQuery | bit(Command::ListLinks) | kCreate | bit(Command::DeleteLink) | kExport;

base::Result<std::int64_t> wholeNumber(std::string_view flag, std::string_view text, std::int64_t lowest,
                                       std::int64_t highest) {
  std::int64_t value = 0;
  auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (failure != std::errc() || end != text.data() + text.size() || value < lowest || value > highest) {
    return base::failf("-%s takes a whole number from %d to %d, not \"%s\"", flag, lowest, highest, text);
  }
  return value;
}

// Seconds since the epoch, up to the year 5138.
base::Status setTime(std::string& field, std::string_view flag, std::string_view text) {
  auto seconds = wholeNumber(flag, text, 0, 99'999'999'999);
  if (!seconds) return std::unexpected(seconds.error());
  field = text;
  return {};
}

struct Unit {
  char suffix;
  std::int64_t seconds;
};
constexpr std::array kUnits{Unit{'s', 1}, Unit{'m', 60}, Unit{'h', 3600}, Unit{'d', 86400}, Unit{'w', 604800}};

base::Status setWindow(Options& options, std::string_view flag, std::string_view text) {
  auto unit = text.empty() ? kUnits.end() : std::ranges::find(kUnits, text.back(), &Unit::suffix);
  if (unit != kUnits.end()) {
    std::string_view number = text.substr(0, text.size() - 1);
    std::int64_t count = 0;
    auto [end, failure] = std::from_chars(number.data(), number.data() + number.size(), count);
    // At most a thousand years, so that the start stays well inside the whole numbers.
    if (failure == std::errc() && end == number.data() + number.size() && count > 0 &&
        count <= std::int64_t{52'000} * 604800 / unit->seconds) {
      options.windowSeconds = count * unit->seconds;
      return {};
    }
  }
  return base::failf("-%s takes a duration such as 90s, 30m, 1h, 2d or 1w, not \"%s\"", flag, text);
}

base::Status setPointTagFilter(Options& options, std::string_view flag, std::string_view text) {
  auto equals = text.find('=');
  if (equals == std::string_view::npos || equals == 0) {
    return base::failf("-%s takes KEY=REGEX, not \"%s\"", flag, text);
  }
  options.link.PointTagFilterRegexes.insert_or_assign(std::string(text.substr(0, equals)),
                                                      std::string(text.substr(equals + 1)));
  return {};
}

base::Status setExportType(Options& options, std::string_view flag, std::string_view text) {
  auto types = exportableTypes();
  if (std::ranges::find(types, text) == types.end()) {
    std::string known;
    for (const auto& type : types) known += (known.empty() ? "" : ", ") + type;
    return base::failf("-%s: \"%s\" is not a type export lists; it lists %s", flag, text, known);
  }
  options.exported.types.emplace_back(text);
  return {};
}

base::Status setDashboardForm(Options& options, std::string_view flag, std::string_view text) {
  if (text != "nested" && text != "json") return base::failf("-%s takes nested or json, not \"%s\"", flag, text);
  options.exported.dashboardsJson = text == "json";
  return {};
}

using Setter = base::Status (*)(Options& options, std::string_view flag, std::string_view value);

struct Flag {
  std::string_view name;
  bool takesValue;
  unsigned commands;
  Setter set;
};

base::Status setText(std::string& field, std::string_view value) {
  field = value;
  return {};
}

constexpr std::array kFlags{
    Flag{"q", true, kQuery, [](Options& o, std::string_view, std::string_view v) { return setText(o.query.QueryString, v); }},
    Flag{"s", true, kQuery, [](Options& o, std::string_view f, std::string_view v) { return setTime(o.query.StartTime, f, v); }},
    Flag{"e", true, kQuery, [](Options& o, std::string_view f, std::string_view v) { return setTime(o.query.EndTime, f, v); }},
    Flag{"window", true, kQuery, setWindow},
    Flag{"g", true, kQuery, [](Options& o, std::string_view, std::string_view v) { return setText(o.query.Granularity, v); }},
    Flag{"p", true, kQuery,
         [](Options& o, std::string_view f, std::string_view v) -> base::Status {
           auto points = wholeNumber(f, v, 1, 1'000'000);
           if (!points) return std::unexpected(points.error());
           o.query.MaxPoints = v;
           return {};
         }},
    Flag{"name", true, kCreate | kExport,
         [](Options& o, std::string_view, std::string_view v) {
           return setText(o.command == Command::Export ? o.exported.nameRegex : o.link.Name, v);
         }},
    Flag{"out", true, kExport, [](Options& o, std::string_view, std::string_view v) { return setText(o.exported.dir, v); }},
    Flag{"type", true, kExport, setExportType},
    Flag{"tag", true, kExport, [](Options& o, std::string_view, std::string_view v) { return setText(o.exported.tag, v); }},
    Flag{"dashboards", true, kExport, setDashboardForm},
    Flag{"progress", false, kExport,
         [](Options& o, std::string_view, std::string_view) -> base::Status {
           o.exported.progress = true;
           return {};
         }},
    Flag{"plugin", true, kExport,
         [](Options& o, std::string_view, std::string_view v) { return setText(o.exported.plugin, v); }},
    Flag{"description", true, kCreate,
         [](Options& o, std::string_view, std::string_view v) { return setText(o.link.Description, v); }},
    Flag{"template", true, kCreate,
         [](Options& o, std::string_view, std::string_view v) { return setText(o.link.Template, v); }},
    Flag{"metric-filter", true, kCreate,
         [](Options& o, std::string_view, std::string_view v) { return setText(o.link.MetricFilterRegex, v); }},
    Flag{"source-filter", true, kCreate,
         [](Options& o, std::string_view, std::string_view v) { return setText(o.link.SourceFilterRegex, v); }},
    Flag{"point-tag-filter", true, kCreate, setPointTagFilter},
    Flag{"json", false, kAll & ~bit(Command::DeleteLink),
         [](Options& o, std::string_view, std::string_view) -> base::Status {
           o.json = true;
           return {};
         }},
    Flag{"help", false, kAll,
         [](Options& o, std::string_view, std::string_view) -> base::Status {
           o.help = true;
           return {};
         }},
    Flag{"h", false, kAll,
         [](Options& o, std::string_view, std::string_view) -> base::Status {
           o.help = true;
           return {};
         }},
};

// "links" and its subcommand, or "export", lead the line; anything else is a query.
base::Result<std::size_t> readCommand(std::span<const std::string_view> args, Options& options) {
  if (!args.empty() && args[0] == "export") {
    options.command = Command::Export;
    return 1;
  }
  if (args.empty() || args[0] != "links") return 0;
  if (args.size() < 2) return base::fail("links needs list, create or delete; see -help");
  auto known = std::ranges::find(kCommands, args[1], &CommandName::word);
  if (args[1].empty() || known == kCommands.end()) return base::failf("unknown links command \"%s\"; see -help", args[1]);
  options.command = known->command;
  return 2;
}

base::Status checkComplete(const Options& options, std::size_t positionals) {
  if (options.command == Command::DeleteLink) {
    if (positionals != 1) return base::fail("usage: orvant-query links delete ID");
    return {};
  }
  if (positionals != 0) return base::failf("%s takes no arguments, only flags; see -help", commandText(options.command));
  if (options.command == Command::Export) {
    if (options.exported.dir.empty()) return base::fail("export needs -out DIR, the folder to write; see -help");
    return {};
  }
  if (options.command != Command::Query) return {};
  if (options.query.QueryString.empty()) return base::fail("no query given: -q QUERY; see -help");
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
  auto first = readCommand(args, options);
  if (!first) return std::unexpected(first.error());
  std::size_t positionals = 0;
  bool windowGiven = false;
  for (std::size_t i = *first; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (!arg.starts_with('-') || arg == "-") {
      ++positionals;
      options.linkId = arg;
      continue;
    }
    std::string_view name = arg.substr(arg.starts_with("--") ? 2 : 1);
    std::optional<std::string_view> value;
    if (auto equals = name.find('='); equals != std::string_view::npos) {
      value = name.substr(equals + 1);
      name = name.substr(0, equals);
    }
    if (name == "token" || name == "address") {
      return base::failf("there is no -%s flag: the address and token come from ORVANT_ADDRESS and ORVANT_TOKEN, "
                         "so that the token stays out of the process list",
                         name);
    }
    auto flag = std::ranges::find(kFlags, name, &Flag::name);
    if (flag == kFlags.end()) return base::failf("unknown flag -%s; see -help", name);
    if ((flag->commands & bit(options.command)) == 0) {
      return base::failf("-%s is not a flag of %s; see -help", name, commandText(options.command));
    }
    if (flag->takesValue && !value) {
      if (i + 1 == args.size()) return base::failf("-%s needs a value", name);
      value = args[++i];
    }
    if (!flag->takesValue && value) return base::failf("-%s takes no value", name);
    if (auto set = flag->set(options, name, value.value_or("")); !set) return std::unexpected(set.error());
    if (name == "window") windowGiven = true;
  }
  if (options.help) return options;
  if (windowGiven && !options.query.StartTime.empty()) return base::fail("-s and -window cannot be used together");
  if (auto complete = checkComplete(options, positionals); !complete) return std::unexpected(complete.error());
  return options;
}

std::string_view usage() { return kUsage; }

}  // namespace query
