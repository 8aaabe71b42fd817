#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"

namespace host {

// A child process started as a host starts a plug-in: standard input from /dev/null,
// standard output and standard error each into a pipe of its own. An exit status is the
// exit code, or 128 + the signal that ended the process (as a shell reports it).
class ChildProcess {
 public:
  // `arguments` follow the program name; `environment` holds "NAME=value" texts and is the
  // whole environment of the child.
  static base::Result<std::unique_ptr<ChildProcess>> spawn(const std::string& binary,
                                                           const std::vector<std::string>& arguments,
                                                           const std::vector<std::string>& environment);
  ~ChildProcess();  // kills and reaps a child still running

  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  int standardOutput() const { return stdout_; }
  int standardError() const { return stderr_; }

  void signal(int number) const;

  // The exit status, or nothing when the child is still running at the deadline.
  std::optional<int> waitForExit(std::chrono::milliseconds timeout);

  // Ends the child with SIGKILL unless it has already ended; returns its exit status.
  int kill();

 private:
  ChildProcess(pid_t pid, int out, int err) : pid_(pid), stdout_(out), stderr_(err) {}

  pid_t pid_;
  int stdout_;
  int stderr_;
  std::optional<int> status_;
};

// How a program run to its end finished.
struct Finished {
  int status = -1;      // as above
  bool killed = false;  // it was still running at the deadline
  std::string standardOutput;
  std::string standardError;
};

// Runs a program to its end, collecting both of its outputs; at `timeout` it is killed.
base::Result<Finished> runToExit(const std::string& binary, const std::vector<std::string>& arguments,
                                 const std::vector<std::string>& environment, std::chrono::milliseconds timeout);

}  // namespace host
