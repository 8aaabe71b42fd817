#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/error.hpp"

namespace common {

// TCP on one local address, every accepted connection served on a thread of its own, so
// that a peer that is slow or silent holds up nobody else; past `maxConnections` new ones
// wait in the kernel's queue until one ends. Sockets are non-blocking and answers go out at
// once (no Nagle delay); every wait of a connection also watches `stopping`, so that stop()
// ends them.
//
//   Listener listener(64, [](const Listener::Accepted& peer) { ... waitFor(peer.socket, ...) ... });
//   listener.start("127.0.0.1", 0);  ...  listener.stop();
class Listener {
 public:
  struct Accepted {
    int socket;    // closed by the listener once the handler returns
    int number;    // 1 for the first connection accepted
    int stopping;  // a descriptor that turns readable once stop() ran
  };
  using Handler = std::function<void(const Accepted& peer)>;

  Listener(std::size_t maxConnections, Handler handler);
  ~Listener();

  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  // Binds and starts accepting; port 0 takes any free one.
  base::Status start(const std::string& host, int port);
  // Stops accepting, wakes every wait on `stopping` and waits for the handlers to return;
  // safe to call more than once.
  void stop();

  int port() const { return port_; }
  std::size_t acceptedConnections() const { return accepted_; }

 private:
  void acceptLoop();
  void serve(int socket, int number);

  std::size_t maxConnections_;
  Handler handler_;
  int listener_ = -1;
  int stopping_ = -1;  // an eventfd, written once by stop()
  int port_ = 0;
  std::atomic<bool> stopRequested_ = false;
  std::atomic<std::size_t> accepted_ = 0;
  std::thread acceptor_;
  std::mutex mutex_;
  std::condition_variable ended_;
  std::map<std::thread::id, std::thread> workers_;
  std::vector<std::thread::id> finished_;  // workers that are done, to be joined
};

// Waits until the socket is ready for `events` (POLLIN, POLLOUT); false when the deadline
// passes first or, given a `stopping` descriptor (else -1), the listener stops.
bool waitFor(int socket, short events, std::chrono::steady_clock::time_point deadline, int stopping);

}  // namespace common
