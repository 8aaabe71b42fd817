/*
 * Writes each log line to a file opened for appending, to standard error, or to both, under a
 * mutex that keeps lines from different threads apart; a descriptor of -1 stands for no file,
 * which both write and the destructor test for.
 */
#include "devhost/log_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

namespace devhost {

namespace {

constexpr std::string_view kLogName = ".plinthar-devhost.log";

// One write may take only part of the bytes: of 10 with 4 taken, the last 6 go in the next round.
void writeWhole(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;  // a log that cannot be written must not stop the run
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace

base::Result<std::unique_ptr<LogFile>> LogFile::open(const std::string& path, bool echo) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return base::failf("cannot open the log file %s: %s", path, std::strerror(errno));
  return std::unique_ptr<LogFile>(new LogFile(fd, echo));
}

std::unique_ptr<LogFile> LogFile::none(bool echo) { return std::unique_ptr<LogFile>(new LogFile(-1, echo)); }

LogFile::~LogFile() {
  if (fd_ >= 0) ::close(fd_);
}

void LogFile::write(const std::string& line) {
  std::string whole = line + "\n";
  std::lock_guard lock(mutex_);
  if (fd_ >= 0) writeWhole(fd_, whole);
  if (echo_) writeWhole(STDERR_FILENO, whole);
}

std::string defaultLogPath(const std::string& statePath) {
  // "out/state.json" puts the log in "out"; a bare "state.json" has an empty parent, which leaves
  // the log's name alone.
  return (std::filesystem::path(statePath).parent_path() / kLogName).string();
}

}  // namespace devhost
