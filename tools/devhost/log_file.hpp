#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "base/error.hpp"

namespace devhost {

// Where the plug-in's log lines go: appended to a file readable by its owner only, and, when
// `echo` is set, to standard error as well.
class LogFile {
 public:
  static base::Result<std::unique_ptr<LogFile>> open(const std::string& path, bool echo);
  // No file: the lines go only to standard error, and there only when `echo` is set.
  static std::unique_ptr<LogFile> none(bool echo);
  ~LogFile();

  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  void write(const std::string& line);

 private:
  LogFile(int fd, bool echo) : fd_(fd), echo_(echo) {}

  int fd_;
  bool echo_;
  std::mutex mutex_;
};

// The log file's place when none is given: beside the state file.
std::string defaultLogPath(const std::string& statePath);

}  // namespace devhost
