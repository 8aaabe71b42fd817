#include "plugin/server/server.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "base/error.hpp"
#include "base/log.hpp"

namespace plugin::server {

namespace {

constexpr std::string_view kSocketName = "provider.sock";
constexpr std::string_view kDirectoryTemplate = "plinthar-plugin-XXXXXX";

std::string systemError(std::string_view what) {
  return base::format("%s: %s", what, std::string_view(std::strerror(errno)));
}

// Owns one descriptor and closes it on destruction; -1 stands for none. Copying is barred because
// two owners would close the same number twice, the second time perhaps hitting a descriptor
// opened since.
class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

// $TMPDIR when set, else /tmp, as an absolute path: the handshake must carry one.
std::string temporaryRoot() {
  // An empty TMPDIR counts as unset. A relative one is joined to the working directory, so "tmp"
  // under "/srv" gives "/srv/tmp".
  const char* tmpdir = std::getenv("TMPDIR");
  std::string root = tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
  if (root.front() != '/') {
    char cwd[4096];
    if (::getcwd(cwd, sizeof cwd) != nullptr) root = std::string(cwd) + "/" + root;
  }
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root;
}

// The directory (mode 0700, as mkdtemp makes it) and the listening socket inside it; both
// are removed when this goes, whatever way the server ends.
class SocketDirectory {
 public:
  SocketDirectory() = default;
  SocketDirectory(const SocketDirectory&) = delete;
  SocketDirectory& operator=(const SocketDirectory&) = delete;
  // The order matters: rmdir removes only an empty directory, so the socket file must go first.
  // Each path is recorded once its object exists, so after a failed create this undoes just the
  // steps that succeeded.
  ~SocketDirectory() {
    listener_.reset();
    if (!socketPath_.empty()) ::unlink(socketPath_.c_str());
    if (!directory_.empty()) ::rmdir(directory_.c_str());
  }

  base::Status create() {
    std::string pattern = temporaryRoot() + "/" + std::string(kDirectoryTemplate);
    // mkdtemp overwrites the six X in place, so pattern holds the real name afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) {
      return base::fail(systemError("cannot create the socket directory under " + temporaryRoot()));
    }
    directory_ = pattern;
    std::string path = directory_ + "/" + std::string(kSocketName);

    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The terminating NUL must fit too: on Linux sun_path has 108 bytes, so a path of 107 passes
    // and one of 108 is refused.
    if (path.size() >= sizeof address.sun_path) {
      return base::failf("the socket path %s is too long for a Unix socket", path);
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

    listener_.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (listener_.get() < 0) return base::fail(systemError("cannot create the socket"));
    if (::bind(listener_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      return base::fail(systemError("cannot bind the socket " + path));
    }
    socketPath_ = path;
    // Listening starts before the handshake goes out, so a host that connects as soon as it reads
    // the path finds the socket ready.
    if (::listen(listener_.get(), 1) != 0) return base::fail(systemError("cannot listen on " + path));
    return {};
  }

  const std::string& socketPath() const { return socketPath_; }

  // The host's connection, or nothing when `stopFd` fired first. The socket stops listening
  // once the host is in: the protocol has one connection.
  base::Result<std::optional<int>> acceptHost(int stopFd) {
    for (;;) {
      pollfd watched[2] = {{listener_.get(), POLLIN, 0}, {stopFd, POLLIN, 0}};
      if (::poll(watched, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return base::fail(systemError("waiting for the host failed"));
      }
      // Checked first, so a stop wins when a host is waiting at the same moment.
      if (watched[1].revents != 0) return std::nullopt;
      if (watched[0].revents == 0) continue;
      int connection = ::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) {
        // ECONNABORTED means that a peer left before it was accepted; another may still connect.
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return base::fail(systemError("cannot accept the host's connection"));
      }
      listener_.reset();
      return connection;
    }
  }

 private:
  std::string directory_;
  std::string socketPath_;
  UniqueFd listener_;
};

// Whether the host said that it stops the plug-in itself on an interrupt. A terminal's Ctrl-C
// reaches every process of its group, the plug-in beside its host: the host then ends its
// work in order and the plug-in with Shutdown (then SIGTERM), which it could not if the
// plug-in ended at once and left the calls in flight unanswered.
bool hostTakesInterrupts() {
  const char* value = std::getenv(std::string(kInterruptVariable).c_str());
  return value != nullptr && value == kInterruptIgnored;
}

// Routes SIGTERM and SIGINT (SIGTERM alone when the host takes interrupts, SIGINT then being
// ignored) into a descriptor that poll can watch, so that no work happens in a signal
// handler. Blocked before any worker starts, the signals reach no thread.
base::Result<int> openStopSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  if (hostTakesInterrupts()) {
    if (::signal(SIGINT, SIG_IGN) == SIG_ERR) return base::fail(systemError("cannot ignore SIGINT"));
  } else {
    sigaddset(&signals, SIGINT);
  }
  if (int failed = ::pthread_sigmask(SIG_BLOCK, &signals, nullptr); failed != 0) {
    errno = failed;
    return base::fail(systemError("cannot block SIGTERM and SIGINT"));
  }
  int fd = ::signalfd(-1, &signals, SFD_CLOEXEC);
  if (fd < 0) return base::fail(systemError("cannot watch SIGTERM and SIGINT"));
  return fd;
}

// A host that closes its end of standard output or standard error must cost only the log
// lines written there: the logger drops what it cannot write.
base::Status ignoreBrokenPipes() {
  if (::signal(SIGPIPE, SIG_IGN) == SIG_ERR) return base::fail(systemError("cannot ignore SIGPIPE"));
  return {};
}

base::Status writeHandshake(const std::string& socketPath) {
  std::string line = "1|1|unix|" + socketPath + "|jsonl\n";
  // Flushed at once: standard output to a pipe is buffered, and the host would otherwise wait for
  // a path still held here.
  if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size() || std::fflush(stdout) != 0) {
    return base::fail("cannot write the handshake to standard output");
  }
  return {};
}

std::string_view describe(ConnectionEnd end) {
  switch (end) {
    case ConnectionEnd::Shutdown: return "the host sent Shutdown";
    case ConnectionEnd::EndOfInput: return "the host closed the connection";
    case ConnectionEnd::Stopped: return "a stop signal arrived";
  }
  return "";
}

int failStart(const base::Error& error) {
  base::logf("[ERROR] the plug-in cannot start: %s", error.message);
  return 1;
}

}  // namespace

bool confirmStartedByHost() {
  const char* cookie = std::getenv(std::string(kCookieVariable).c_str());
  if (cookie != nullptr && cookie == kCookieValue) return true;
  std::fputs("This binary is a plug-in of the Plinthar host: the host starts it, not a person by hand.\n", stderr);
  return false;
}

// Signals are blocked before the directory is made, so a SIGTERM from then on ends a wait, not the
// process, and the directory is still removed. Locals go in reverse order: the connection, then
// the directory, then the stop descriptor.
int runServer(RequestHandler& handler, ConnectionOptions options) {
  if (auto ignored = ignoreBrokenPipes(); !ignored) return failStart(ignored.error());
  auto stopSignals = openStopSignals();
  if (!stopSignals) return failStart(stopSignals.error());
  UniqueFd stopFd(*stopSignals);

  SocketDirectory directory;
  if (auto created = directory.create(); !created) return failStart(created.error());
  if (auto written = writeHandshake(directory.socketPath()); !written) return failStart(written.error());

  auto host = directory.acceptHost(stopFd.get());
  if (!host) return failStart(host.error());
  if (!*host) {
    base::log("[INFO] stopped by a signal before the host connected");
    return 0;
  }
  UniqueFd connection(**host);
  ConnectionEnd end = serveConnection(connection.get(), handler, stopFd.get(), options);
  base::logf("[INFO] plug-in ending: %s", describe(end));
  return 0;
}

}  // namespace plugin::server
