#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "base/error.hpp"
#include "sandbox/http.hpp"

struct ssl_ctx_st;

namespace sandbox {

// HTTPS on one loopback port. Every connection has a thread of its own, so that a client
// that is slow or silent (in the handshake or between requests) holds up nobody else; past
// `maxConnections` new ones wait in the kernel's queue until one ends. Answers go out at
// once (no Nagle delay), and a connection is kept for as many requests as its client sends.
//
//   HttpsListener listener(settings, [](const HttpRequest& r) { return Reply{200, "{}"}; });
//   listener.start("127.0.0.1", 0, certificate, key);  ...  listener.stop();
class HttpsListener {
 public:
  using Handler = std::function<Reply(const HttpRequest& request)>;

  struct Settings {
    std::chrono::milliseconds handshake;  // from the accept to the end of the TLS handshake
    std::chrono::milliseconds write;      // to write one answer
    HttpLimits http;
    std::size_t maxConnections;
  };

  HttpsListener(Settings settings, Handler handler);
  ~HttpsListener();

  HttpsListener(const HttpsListener&) = delete;
  HttpsListener& operator=(const HttpsListener&) = delete;

  // Binds and starts accepting; port 0 takes any free one.
  base::Status start(const std::string& host, int port, const std::filesystem::path& certificate,
                     const std::filesystem::path& key);
  // Stops accepting, ends the connections that wait for a request, and waits for the
  // requests in flight; safe to call more than once.
  void stop();

  int port() const { return port_; }
  std::size_t acceptedConnections() const { return accepted_; }

 private:
  void acceptLoop();
  void serve(int socket);

  Settings settings_;
  Handler handler_;
  ssl_ctx_st* context_ = nullptr;
  int listener_ = -1;
  int stopping_ = -1;  // an eventfd that every wait also watches; readable once stop() ran
  int port_ = 0;
  std::atomic<bool> stopRequested_ = false;
  std::atomic<std::size_t> accepted_ = 0;
  std::thread acceptor_;
  std::mutex mutex_;
  std::condition_variable ended_;
  std::map<std::thread::id, std::thread> workers_;
  std::vector<std::thread::id> finished_;  // workers that are done, to be joined
};

}  // namespace sandbox
