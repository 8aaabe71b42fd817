#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace test_support {

// A port of 127.0.0.1 that is bound but not listening, so that every connection to it is
// refused; with `containing`, the first free port whose number holds that text.
class RefusingPort {
 public:
  explicit RefusingPort(std::string_view containing = "") : socket_(::socket(AF_INET, SOCK_STREAM, 0)) {
    for (int candidate = containing.empty() ? 0 : 1024; candidate <= 65535; ++candidate) {
      if (!containing.empty() && std::to_string(candidate).find(containing) == std::string::npos) continue;
      if (bindTo(candidate)) return;
      if (containing.empty()) break;
    }
    ADD_FAILURE() << "no free port containing \"" << containing << "\"";
  }
  ~RefusingPort() { ::close(socket_); }
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;

  int port() const { return port_; }

 private:
  bool bindTo(int candidate) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(candidate));
    if (::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return false;
    socklen_t length = sizeof address;
    ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    return true;
  }

  int socket_;
  int port_ = 0;
};

}  // namespace test_support
