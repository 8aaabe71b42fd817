#pragma once

#include <string_view>

#include "base/format.hpp"

namespace base {

// Writes one line to standard error: a time stamp, then the message, which as a rule
// begins with its level tag ("[INFO] ...", "[DEBUG] ..."). Lines of concurrent callers
// never interleave. Never pass a token or a sensitive value.
void log(std::string_view message);

template <class... Args>
void logf(std::string_view pattern, const Args&... args) {
  log(format(pattern, args...));
}

}  // namespace base
