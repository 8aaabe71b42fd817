#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/listener.hpp"

namespace test_support {

// A forward proxy on 127.0.0.1 that serves CONNECT only, tunnels to loopback targets only,
// and records the request line of every CONNECT it was asked for.
//
//   ForwardProxy proxy;
//   config.HttpProxy = proxy.url();
//   ... proxy.connectLines() == {"CONNECT 127.0.0.1:<port> HTTP/1.1"}
class ForwardProxy {
 public:
  ForwardProxy();
  ~ForwardProxy();
  ForwardProxy(const ForwardProxy&) = delete;
  ForwardProxy& operator=(const ForwardProxy&) = delete;

  std::string url() const;  // "http://127.0.0.1:<port>"
  std::vector<std::string> connectLines() const;
  int connections() const;

 private:
  void serve(const common::Listener::Accepted& peer);

  mutable std::mutex mutex_;
  std::vector<std::string> connectLines_;
  std::unique_ptr<common::Listener> server_;  // last: stops before the state it serves
};

}  // namespace test_support
