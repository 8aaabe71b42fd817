#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/child_process.hpp"

namespace test_support {

// A child process started as a host starts a plug-in (see host::ChildProcess), in the
// calling form the tests use: no arguments, and a failure to start told through `error`.
class ChildProcess {
 public:
  // `environment` holds "NAME=value" texts and is the whole environment of the child.
  // Nothing, with `error` filled, when the binary cannot be started.
  static std::unique_ptr<ChildProcess> spawn(const std::string& binary, const std::vector<std::string>& environment,
                                             std::string& error);

  int standardOutput() const { return process_->standardOutput(); }
  int standardError() const { return process_->standardError(); }

  void signal(int number) const { process_->signal(number); }

  // The exit status, or nothing when the child is still running at the deadline.
  std::optional<int> waitForExit(std::chrono::milliseconds timeout) { return process_->waitForExit(timeout); }

  // Ends the child with SIGKILL unless it has already ended; returns its exit status.
  int kill() { return process_->kill(); }

 private:
  explicit ChildProcess(std::unique_ptr<host::ChildProcess> process) : process_(std::move(process)) {}

  std::unique_ptr<host::ChildProcess> process_;
};

}  // namespace test_support
