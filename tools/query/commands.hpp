#pragma once

#include <cstdio>

#include "client/client.hpp"
#include "query/options.hpp"

namespace query {

// Where a run writes: its results and its complaints.
struct Console {
  std::FILE* out = stdout;
  std::FILE* err = stderr;
};

// Runs the command through the client; the exit status: 0 done, 1 refused by the service
// or the client, with the message on the error stream.
int runCommand(const Options& options, const orvant::Client& client, const Console& console);

}  // namespace query
