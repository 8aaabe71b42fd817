/*
 * Starts programs with their outputs on pipes and collects how they end. spawn hands the read ends
 * and the process id to a ChildProcess, which owns them until its destructor. waitForExit and kill
 * both reap the child and keep the result in status_; once that is set, no method signals or waits
 * for the process id again. runToExit puts these together, with one thread for each output.
 */
#include "host/child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include "host/lines.hpp"

namespace host {

namespace {

// Turns waitpid's status into a single number: exit code 3 gives 3, an end by SIGKILL (9) gives
// 137.
int statusOf(int waited) {
  if (WIFEXITED(waited)) return WEXITSTATUS(waited);
  if (WIFSIGNALED(waited)) return 128 + WTERMSIG(waited);
  return -1;
}

// The pointers borrow from `texts`, which must outlive them unchanged; the null at the end is what
// exec expects.
std::vector<char*> pointersTo(const std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (const auto& text : texts) pointers.push_back(const_cast<char*>(text.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

void closeBoth(int (&ends)[2]) {
  ::close(ends[0]);
  ::close(ends[1]);
}

}  // namespace

base::Result<std::unique_ptr<ChildProcess>> ChildProcess::spawn(const std::string& binary,
                                                                const std::vector<std::string>& arguments,
                                                                const std::vector<std::string>& environment) {
  // Close-on-exec, so that other children started at the same time do not keep these pipes
  // open.
  int out[2];
  int err[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return base::failf("cannot start %s: %s", binary, std::strerror(errno));
  if (::pipe2(err, O_CLOEXEC) != 0) {
    // Saved first, because closing the pipe may change errno.
    int failure = errno;
    closeBoth(out);
    return base::failf("cannot start %s: %s", binary, std::strerror(failure));
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // The copies made by dup2 do not carry close-on-exec, so the child keeps these two while the
  // pipe's own descriptors close.
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);

  std::vector<std::string> argumentTexts{binary};
  argumentTexts.insert(argumentTexts.end(), arguments.begin(), arguments.end());
  auto argv = pointersTo(argumentTexts);
  auto envp = pointersTo(environment);
  pid_t pid = -1;
  int failed = ::posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), envp.data());
  // The parent's write ends are closed next; while they stayed open, its reads would never reach
  // the end of the stream.
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  // posix_spawn returns the error number itself, so errno is not consulted.
  if (failed != 0) {
    ::close(out[0]);
    ::close(err[0]);
    return base::failf("cannot start %s: %s", binary, std::strerror(failed));
  }
  return std::unique_ptr<ChildProcess>(new ChildProcess(pid, out[0], err[0]));
}

ChildProcess::~ChildProcess() {
  kill();
  ::close(stdout_);
  ::close(stderr_);
}

void ChildProcess::signal(int number) const {
  // After the child is reaped its process id may belong to another process, so nothing is sent
  // then.
  if (!status_) ::kill(pid_, number);
}

// Looks every 5 ms. The child is checked before the clock, so a timeout of zero still finds one
// that has ended.
std::optional<int> ChildProcess::waitForExit(std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  while (!status_) {
    int waited = 0;
    pid_t done = ::waitpid(pid_, &waited, WNOHANG);
    if (done == pid_) {
      status_ = statusOf(waited);
    } else if (done < 0 && errno != EINTR) {
      // There is no status to be had, for instance when the child was reaped elsewhere; -1 is
      // recorded so that later calls do not wait again.
      status_ = -1;
    } else if (Clock::now() >= deadline) {
      return std::nullopt;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  return status_;
}

int ChildProcess::kill() {
  if (!status_) {
    ::kill(pid_, SIGKILL);
    int waited = 0;
    while (::waitpid(pid_, &waited, 0) < 0 && errno == EINTR) {
    }
    status_ = statusOf(waited);
  }
  return *status_;
}

base::Result<Finished> runToExit(const std::string& binary, const std::vector<std::string>& arguments,
                                 const std::vector<std::string>& environment, std::chrono::milliseconds timeout) {
  auto child = ChildProcess::spawn(binary, arguments, environment);
  if (!child) return std::unexpected(child.error());
  Finished finished;
  auto deadline = Clock::now() + timeout;
  std::atomic<bool> stop = false;
  // Standard error is drained beside standard output; read one after the other, the child could
  // block on the full pipe nobody is reading.
  std::thread errors([&] {
    forEachLine((*child)->standardError(), {}, [&](const std::string& line) { finished.standardError += line + "\n"; },
                stop);
  });
  char buffer[4096];
  // Ends at the end of the stream, where the size is 0, or at the deadline, where there is no
  // size.
  for (std::optional<std::size_t> got;
       (got = readBefore((*child)->standardOutput(), buffer, sizeof buffer, deadline)) && *got > 0;) {
    finished.standardOutput.append(buffer, *got);
  }
  auto status = (*child)->waitForExit(std::chrono::duration_cast<std::chrono::milliseconds>(
      std::max(deadline - Clock::now(), Clock::duration::zero())));
  finished.killed = !status;
  finished.status = status ? *status : (*child)->kill();
  // Set only once the child has ended. A process it left behind may still hold the pipe open, and
  // without the flag the join would wait for that one too.
  stop = true;
  errors.join();
  return finished;
}

}  // namespace host
