#pragma once

#include <cstdio>
#include <mutex>
#include <string_view>

namespace devhost {

// What the user reads: progress and plans on standard output, errors on standard error.
// Lines of concurrent callers never interleave.
class Console {
 public:
  void say(std::string_view line) { write(stdout, line); }
  void warn(std::string_view line) { write(stderr, line); }

 private:
  void write(std::FILE* stream, std::string_view line) {
    std::lock_guard lock(mutex_);
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
  }

  std::mutex mutex_;
};

}  // namespace devhost
