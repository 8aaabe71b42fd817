#pragma once

#include <atomic>

#include "devhost/console.hpp"
#include "devhost/options.hpp"

namespace devhost {

// Runs the command the options ask for and returns the exit status: 0 success, 1 failure,
// and for plan -detailed-exitcode 2 when there are changes. The plug-in is always shut
// down at the end. Setting `stop` (from a signal) lets the objects in flight finish and
// starts no more; `interrupted`, set with it by the user's interrupt, has that said.
int runCommand(const Options& options, Console& console, std::atomic<bool>& stop,
               const std::atomic<bool>* interrupted = nullptr);

// The plug-in to start: the -plugin flag, else $PLINTHAR_PLUGIN, else the
// plinthar-provider-orvant beside this program.
std::string pluginPath(const Options& options);

}  // namespace devhost
