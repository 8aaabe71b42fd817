/*
 * Accepts TCP connections on one thread and runs the handler for each on another. acceptLoop()
 * joins workers that have ended, waits for a free place, accepts a socket and starts a worker,
 * which lists itself in finished_ when done. mutex_ guards workers_ and finished_, while ended_
 * wakes the acceptor when a place frees up or a stop is asked for. stop() joins the acceptor
 * first, so that the set of workers can't grow while it waits for them.
 */
#include "common/listener.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace common {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int listenBacklog = 1024;

void setNoDelay(int socket) {
  int on = 1;
  ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

}  // namespace

// Sleeps in slices of at most one hour, so even a deadline of Clock::time_point::max() fits
// poll()'s int. A stop wins over a ready socket. With `stopping` at -1 the second entry isn't
// polled and its revents stays 0, which reads as no stop.
bool waitFor(int socket, short events, Clock::time_point deadline, int stopping) {
  for (;;) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left <= 0ms) return false;
    std::array<pollfd, 2> watched{pollfd{socket, events, 0}, pollfd{stopping, POLLIN, 0}};
    int ready = ::poll(watched.data(), stopping >= 0 ? 2 : 1,
                       int(std::min<std::chrono::milliseconds>(left, 1h).count()));
    if (ready < 0 && errno != EINTR) return false;
    if (ready <= 0) continue;
    // An error or a hang-up counts as ready: the next read or write tells which.
    return watched[1].revents == 0;
  }
}

Listener::Listener(std::size_t maxConnections, Handler handler)
    : maxConnections_(maxConnections), handler_(std::move(handler)) {}

Listener::~Listener() {
  stop();
  if (listener_ >= 0) ::close(listener_);
  if (stopping_ >= 0) ::close(stopping_);
}

base::Status Listener::start(const std::string& host, int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(std::uint16_t(port));
  socklen_t length = sizeof address;
  int reuse = 1;
  stopping_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (stopping_ < 0 || listener_ < 0 || ::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1 ||
      ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) != 0 ||
      ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, listenBacklog) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return base::failf("cannot listen on %s:%d: %s", host, port, std::strerror(errno));
  }
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { acceptLoop(); });
  return {};
}

void Listener::stop() {
  if (!acceptor_.joinable()) return;
  stopRequested_ = true;
  std::uint64_t once = 1;
  // Nothing here reads the eventfd back, so it stays readable and ends later waits too.
  [[maybe_unused]] ssize_t woken = ::write(stopping_, &once, sizeof once);
  {
    // Without the lock the notice could fall between the acceptor's check of stopRequested_ and
    // its sleep, and be lost.
    std::lock_guard lock(mutex_);
    ended_.notify_all();
  }
  acceptor_.join();
  std::map<std::thread::id, std::thread> workers;
  {
    std::lock_guard lock(mutex_);
    workers.swap(workers_);
  }
  // Joined without the lock, which serve() needs to report its end; holding it here would
  // deadlock.
  for (auto& [id, worker] : workers) worker.join();
}

void Listener::acceptLoop() {
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      // Ended workers stay in workers_ until joined here, hence the subtraction below: with a
      // bound of 64, 64 entries and 1 finished leave 63 running, so one more gets in.
      for (std::thread::id done : finished_) {
        workers_[done].join();
        workers_.erase(done);
      }
      finished_.clear();
      // Past the bound, new connections wait in the kernel's queue, not behind a busy thread.
      ended_.wait(lock, [&] { return stopRequested_ || workers_.size() - finished_.size() < maxConnections_; });
      if (stopRequested_) return;
    }
    if (!waitFor(listener_, POLLIN, Clock::time_point::max(), stopping_)) return;
    int socket = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (socket < 0) {
      // The pending connection keeps the listener readable, so without the sleep the loop would
      // spin until resources free up.
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) std::this_thread::sleep_for(10ms);
      continue;
    }
    // Small answers go out at once instead of waiting for the peer's delayed ACK.
    setNoDelay(socket);
    int number = int(++accepted_);
    // Held while the thread starts, so that a handler that returns at once can't report an id that
    // workers_ doesn't hold yet.
    std::lock_guard lock(mutex_);
    std::thread worker([this, socket, number] { serve(socket, number); });
    workers_.emplace(worker.get_id(), std::move(worker));
  }
}

void Listener::serve(int socket, int number) {
  // A peer that hangs up while its answer is written makes the write fail here instead of
  // ending the process.
  sigset_t brokenPipe;
  sigemptyset(&brokenPipe);
  sigaddset(&brokenPipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &brokenPipe, nullptr);

  handler_({.socket = socket, .number = number, .stopping = stopping_});
  ::close(socket);
  // The socket is already closed when the place is given up, so the bound on workers also limits
  // open connections.
  std::lock_guard lock(mutex_);
  finished_.push_back(std::this_thread::get_id());
  ended_.notify_all();
}

}  // namespace common
