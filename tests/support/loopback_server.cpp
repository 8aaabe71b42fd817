/*
 * Accepts loopback connections on one thread and runs the handler for each on another. Workers
 * list themselves in finished_ when done, and the acceptor joins them at the next connection, or
 * stop() does at the end. mutex_ guards the two maps and finished_, while the connection count and
 * the stopping flag are atomic.
 */
#include "support/loopback_server.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace test_support {

LoopbackServer::LoopbackServer(Handler handler) : handler_(std::move(handler)) {
  // A peer that hangs up while an answer is written must not end the test program.
  std::signal(SIGPIPE, SIG_IGN);
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Port 0 from the zeroed address lets the system choose a free one; getsockname() then reads the
  // number back.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int yes = 1;
  if (listener_ < 0 || ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) != 0 ||
      ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 128) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ADD_FAILURE() << "cannot listen on 127.0.0.1: " << std::strerror(errno);
    if (listener_ >= 0) ::close(listener_);
    listener_ = -1;
    return;
  }
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { acceptLoop(); });
}

LoopbackServer::~LoopbackServer() { stop(); }

void LoopbackServer::stop() {
  if (stopping_.exchange(true)) return;
  if (listener_ >= 0) {
    // Wakes the blocked accept().
    ::shutdown(listener_, SHUT_RDWR);
    // Once the acceptor is joined no new worker can appear, so the map taken below is complete.
    acceptor_.join();
    ::close(listener_);
  }
  std::map<int, std::thread> workers;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [connection, socket] : openSockets_) ::shutdown(socket, SHUT_RDWR);
    // Moved out so that the joins run without the lock, which each worker needs to finish serve().
    workers.swap(workers_);
  }
  for (auto& [connection, worker] : workers) worker.join();
}

void LoopbackServer::acceptLoop() {
  while (!stopping_.load()) {
    int socket = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (socket < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    std::lock_guard lock(mutex_);
    // Tested again under the lock: a connection accepted just as stop() began gets no worker.
    if (stopping_.load()) {
      ::close(socket);
      return;
    }
    for (int done : finished_) {
      // Cannot deadlock: a worker lists itself while holding the lock, so by now it has let go of
      // it.
      workers_[done].join();
      workers_.erase(done);
    }
    finished_.clear();
    // Small answers go out at once instead of waiting for the peer's delayed ACK.
    int yes = 1;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    int connection = ++accepted_;
    openSockets_[connection] = socket;
    workers_[connection] = std::thread([this, socket, connection] { serve(socket, connection); });
  }
}

void LoopbackServer::serve(int socket, int connection) {
  handler_(socket, connection);
  // Closed under the lock, so stop() never shuts down a number that was reused meanwhile.
  std::lock_guard lock(mutex_);
  openSockets_.erase(connection);
  finished_.push_back(connection);
  ::close(socket);
}

}  // namespace test_support
