#pragma once

// orvant-query export: the objects of the account, read by the plug-in's own import, as a
// development-host configuration with an import block per object.
//
//   DIR/main.json       the configuration
//   DIR/variables.txt   a line per secret the configuration takes from PLINTHAR_VAR_<name>
//   DIR/skipped.txt     a line per object it could not express, with the reason

#include <chrono>
#include <string>
#include <vector>

#include "client/client.hpp"

namespace query {

struct Console;

struct ExportOptions {
  std::string dir{};
  std::vector<std::string> types{};  // resource types; empty: every one listable
  std::string nameRegex{};           // the objects whose service name it matches; empty: all
  std::string tag{};                 // the objects carrying this tag; empty: all
  bool dashboardsJson = false;       // dashboards as orvant_dashboard_json texts
  bool progress = false;             // also when standard error is no terminal
  std::string plugin{};              // the plug-in binary; empty: the usual places
};

// The resource types export can list, in the order they are read.
std::vector<std::string> exportableTypes();

// Exit status 0 done (objects skipped included), 1 when the service, the plug-in or the
// folder refused; nothing is written then.
// Each call of the plug-in may take `callTimeout`: a plug-in that does not answer in time is
// stopped.
int runExport(const ExportOptions& options, std::chrono::milliseconds callTimeout, const orvant::Client& client,
              const Console& console);

}  // namespace query
