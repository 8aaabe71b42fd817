#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "client/externallinks.hpp"
#include "client/query.hpp"
#include "query/export.hpp"

namespace query {

enum class Command { Query, ListLinks, CreateLink, DeleteLink, Export };

// How one run of orvant-query was asked for.
struct Options {
  Command command = Command::Query;
  // The query: its text, granularity and most points, and -s/-e as given.
  orvant::chart::QueryParams query;
  // Without -s, the window is this many seconds before the end (-e, else now).
  std::int64_t windowSeconds = 3600;
  bool windowGiven = false;
  orvant::ExternalLink link;  // links create: the new link
  std::string linkId;         // links delete
  ExportOptions exported;     // export
  // How long one call of the service (export: also of the plug-in) may take.
  std::chrono::milliseconds callTimeout{std::chrono::minutes(10)};
  bool json = false;   // the service's answer as JSON instead of text
  bool epoch = false;  // points' times as seconds since the epoch instead of RFC 3339
  bool help = false;
  bool version = false;
};

// The options of a command line, the program name left out, read as common/flags.hpp says.
base::Result<Options> parseOptions(std::span<const std::string_view> args);

// The text of -help, made from the table of flags.
std::string usage();

}  // namespace query
