#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace test_support {

// A TCP listener on 127.0.0.1 at a free port that serves every accepted connection on a
// thread of its own, counts the connections, and on stop() wakes and joins every thread.
// The handler owns nothing: the socket is closed after it returns.
class LoopbackServer {
 public:
  // Called with the connected socket and the connection's number (1 for the first).
  using Handler = std::function<void(int socket, int connection)>;

  explicit LoopbackServer(Handler handler);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  bool listening() const { return port_ != 0; }
  int port() const { return port_; }
  int connections() const { return accepted_.load(); }
  bool stopping() const { return stopping_.load(); }

  // Idempotent; the owner calls it before the state its handler uses goes away.
  void stop();

 private:
  void acceptLoop();
  void serve(int socket, int connection);

  Handler handler_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<int> accepted_{0};
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  std::mutex mutex_;
  std::map<int, std::thread> workers_;  // by connection number
  std::map<int, int> openSockets_;      // connection number -> socket
  std::vector<int> finished_;           // connections whose thread is done, to be joined
};

}  // namespace test_support
