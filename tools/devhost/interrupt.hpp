#pragma once

#include <atomic>
#include <functional>

#include "base/error.hpp"
#include "devhost/console.hpp"

namespace devhost {

// The user's interrupts (SIGINT, as a terminal's Ctrl-C sends it, or SIGTERM). The first sets
// `interrupted` and `stop`: the run starts nothing more and lets what is in flight finish.
// The second stops the program at once, exiting with 128 plus the signal's number, after one
// line on standard output:
//   "second interrupt: stopping now; the 2 creates in flight are listed by the next plan"
// which holds, as every create's intent is on disk before it is sent. Installed once, before
// any other thread starts. SIGPIPE and SIGXFSZ are ignored, so that a closed standard output
// or a file grown past its limit shows as a failed write.
void handleInterrupts(Console& console, std::atomic<bool>& stop, std::atomic<bool>& interrupted);

// Creates counted from the moment their intent is noted until the record that ends it is on
// disk: what a second interrupt leaves for the next plan to list. `intend` notes the intent;
// no second interrupt counts while it runs, and the create counts once it succeeded.
base::Status noteCreate(const std::function<base::Status()>& intend);
void createSettled();

}  // namespace devhost
