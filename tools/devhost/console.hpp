#pragma once

#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace devhost {

// What the user reads: progress and plans on standard output, errors on standard error.
// Lines of concurrent callers never interleave. Standard output closed under the run (as
// by `apply | head`) is taken as an interrupt: `stop` is set, so that the objects in flight
// finish and are recorded and no more start, and nothing more is written there.
class Console {
 public:
  explicit Console(std::atomic<bool>& stop) : stop_(stop) {}

  // Whether the line reached standard output.
  bool say(std::string_view line) {
    std::lock_guard lock(mutex_);
    if (outputClosed_) return false;
    if (!write(stdout, line)) {
      outputClosed_ = true;
      stop_ = true;
      write(stderr, "Error: standard output is closed; the run ends once the objects in flight are recorded");
      return false;
    }
    return true;
  }
  void warn(std::string_view line) {
    std::lock_guard lock(mutex_);
    write(stderr, line);
  }

  // Counts an error of the plug-in shown by the cause it carries ("" for none), so that the
  // run can end with one line naming the cause all of them share.
  void countFailure(const std::string& cause) {
    std::lock_guard lock(mutex_);
    ++failures_[cause];
  }
  std::map<std::string, int> failures() {
    std::lock_guard lock(mutex_);
    return failures_;
  }

 private:
  static bool write(std::FILE* stream, std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fputc('\n', stream);
    return std::fflush(stream) == 0 && !std::ferror(stream);
  }

  std::atomic<bool>& stop_;
  std::mutex mutex_;
  bool outputClosed_ = false;
  std::map<std::string, int> failures_;
};

}  // namespace devhost
