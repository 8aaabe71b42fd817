/*
 * Carries out one parsed command against the service and returns the process's exit status.
 * runCommand looks the command up in a table of functions that share one signature; each calls the
 * client, then writes its result to the console's output or its error to the console's error
 * stream. The helpers return the status themselves, so a command can end with "return print(...)"
 * or "return refused(...)".
 */
#include "query/commands.hpp"

#include <chrono>
#include <ctime>
#include <string>
#include <vector>

#include "query/export.hpp"

namespace query {

namespace {

constexpr int kDone = 0;
constexpr int kRefused = 1;

// Written whole, ending in a line break; a failed write (a closed pipe) is a failed run.
int print(const Console& console, std::string text) {
  // Empty text stays empty, so nothing is written for it, not even a line break.
  if (!text.empty() && !text.ends_with('\n')) text += '\n';
  bool written = std::fwrite(text.data(), 1, text.size(), console.out) == text.size();
  // Buffered output may meet a closed pipe only when it is flushed, so the flush is part of the
  // test.
  return written && std::fflush(console.out) == 0 ? kDone : kRefused;
}

int refused(const Console& console, const base::Error& error) {
  std::string text = "orvant-query: " + error.message;
  if (!text.ends_with('\n')) text += '\n';
  std::fputs(text.c_str(), console.err);
  return kRefused;
}

template <class T>
int printJson(const Console& console, const T& value) {
  // Encoded in full first, so a failure leaves nothing on the output.
  auto encoded = json::encode(value);
  if (!encoded) return refused(console, encoded.error());
  return print(console, *encoded);
}

// A point's time as a person reads it, RFC 3339 in UTC; a time outside the years 0 to 9999,
// which that form cannot write, stays in seconds.
std::string rfc3339(std::int64_t seconds) {
  std::tm utc{};
  auto time = static_cast<std::time_t>(seconds);
  // tm_year counts from 1900, so the year 9999 is 8099 here. The limit also keeps the text within
  // the buffer below.
  if (gmtime_r(&time, &utc) == nullptr || utc.tm_year < -1900 || utc.tm_year > 9999 - 1900) {
    return std::to_string(seconds);
  }
  char text[sizeof "9999-12-31T23:59:59Z"];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

int runQuery(const Options& options, const orvant::Client& client, const Console& console) {
  orvant::chart::QueryParams params = options.query;
  auto query = client.NewQuery(params);
  // A given start is used as it is, and the window then plays no part. Otherwise the end is
  // settled, now unless given, before the window is turned into a start.
  if (params.StartTime.empty()) {
    if (params.EndTime.empty()) query.SetEndTime(std::chrono::system_clock::now());
    if (auto started = query.SetStartTime(options.windowSeconds); !started) return refused(console, started.error());
  }
  auto response = query.Execute();
  if (!response) return refused(console, response.error());
  // JSON wins over epoch when both are set. The answer is printed even if it carries an error; the
  // status is then kRefused, however the printing went.
  int printed = print(console, options.json    ? response->RawResponse
                               : options.epoch ? response->String()
                                               : response->String(rfc3339));
  // An answer can carry the service's verdict that the query itself failed.
  if (!response->ErrType.empty() || !response->ErrMessage.empty()) {
    return refused(console,
                   base::Error{base::format("the query failed: %s %s", response->ErrType, response->ErrMessage)});
  }
  return printed;
}

int listLinks(const Options& options, const orvant::Client& client, const Console& console) {
  auto links = orvant::ExternalLinks(client).Find({});
  if (!links) return refused(console, links.error());
  // Tested before the empty case, so JSON output of an account without links is still a JSON
  // document.
  if (options.json) return printJson(console, *links);
  // Said on standard error, so that a script reading the list gets an empty one.
  if (links->empty()) return std::fputs("orvant-query: the account has no external links\n", console.err), kDone;
  std::string text;
  for (const auto& link : *links) {
    // Three columns separated by tabs; a link without an ID keeps its place with an empty first
    // column.
    text += base::format("%s\t%s\t%s\n", link.ID.value_or(""), link.Name, link.Template);
  }
  return print(console, std::move(text));
}

int createLink(const Options& options, const orvant::Client& client, const Console& console) {
  // A copy, as the options are const; what is printed after Create, the ID included, is read from
  // this same object.
  orvant::ExternalLink link = options.link;
  if (auto created = orvant::ExternalLinks(client).Create(link); !created) return refused(console, created.error());
  if (options.json) return printJson(console, link);
  return print(console, link.ID.value_or(""));
}

int deleteLink(const Options& options, const orvant::Client& client, const Console& console) {
  // The link is named by its ID alone; success prints nothing.
  orvant::ExternalLink link{.ID = options.linkId};
  if (auto deleted = orvant::ExternalLinks(client).Delete(link); !deleted) return refused(console, deleted.error());
  return kDone;
}

using Runner = int (*)(const Options&, const orvant::Client&, const Console&);

struct CommandRunner {
  Command command;
  Runner run;
};
// Each command needs a row here: without one, runCommand returns kRefused and writes no message.
// The lambda captures nothing, so it converts to a Runner, and it adapts runExport, which takes
// its own options and the call time-out.
constexpr CommandRunner kRunners[] = {{Command::Query, runQuery},
                                      {Command::ListLinks, listLinks},
                                      {Command::CreateLink, createLink},
                                      {Command::DeleteLink, deleteLink},
                                      {Command::Export, [](const Options& options, const orvant::Client& client,
                                                           const Console& console) {
                                         return runExport(options.exported, options.callTimeout, client, console);
                                       }}};

}  // namespace

int runCommand(const Options& options, const orvant::Client& client, const Console& console) {
  for (const auto& runner : kRunners) {
    if (runner.command == options.command) return runner.run(options, client, console);
  }
  return kRefused;
}

}  // namespace query
