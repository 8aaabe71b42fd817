/*
 * Tunnels TCP for clients that ask with CONNECT. Each connection gets one serve() call on a
 * LoopbackServer thread: it reads the head, records the request line, checks the target, connects
 * to it and then relays bytes until one side ends. A refused target is answered with 403 and a
 * failed connection with 502. The recorded lines are shared with the test under mutex_.
 */
#include "support/forward_proxy.hpp"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <string_view>

namespace test_support {

namespace {

constexpr std::size_t kMaxHeadBytes = 16 * 1024;

struct Target {
  std::string host;
  std::string port;
};

bool sendAll(int socket, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t sent = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// The request head, and in `rest` whatever the client sent after it.
std::optional<std::string> readHead(int socket, std::string& rest) {
  std::string buffer;
  char chunk[4096];
  std::size_t end;
  while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
    ssize_t got = ::recv(socket, chunk, sizeof chunk, 0);
    if (got <= 0 || buffer.size() > kMaxHeadBytes) return std::nullopt;
    buffer.append(chunk, static_cast<std::size_t>(got));
  }
  // A client may send its first tunnel bytes along with the head; they must reach the target
  // before relay() reads more.
  rest = buffer.substr(end + 4);
  return buffer.substr(0, end);
}

// "CONNECT host:port HTTP/1.1" to a target on this machine; nothing else is tunnelled.
std::optional<Target> loopbackTarget(std::string_view requestLine) {
  if (!requestLine.starts_with("CONNECT ")) return std::nullopt;
  std::string_view authority = requestLine.substr(8, requestLine.find(' ', 8) - 8);
  std::size_t colon = authority.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  Target target{std::string(authority.substr(0, colon)), std::string(authority.substr(colon + 1))};
  if (target.host != "127.0.0.1" && target.host != "localhost") return std::nullopt;
  return target;
}

// Gives a connected IPv4 socket that the caller has to close, or -1 on failure.
int connectTo(const Target& target) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(target.host.c_str(), target.port.c_str(), &hints, &found) != 0) return -1;
  int socket = ::socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC, found->ai_protocol);
  if (socket >= 0 && ::connect(socket, found->ai_addr, found->ai_addrlen) != 0) {
    ::close(socket);
    socket = -1;
  }
  ::freeaddrinfo(found);
  return socket;
}

// Copies bytes both ways until either side hangs up.
void relay(int client, int upstream) {
  pollfd ends[2] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}};
  char chunk[16 * 1024];
  while (::poll(ends, 2, -1) > 0) {
    for (int i = 0; i < 2; ++i) {
      // A hang-up or socket error also sets revents, without being asked for; recv() then reports
      // it and the tunnel ends.
      if (ends[i].revents == 0) continue;
      ssize_t got = ::recv(ends[i].fd, chunk, sizeof chunk, 0);
      if (got <= 0 || !sendAll(ends[1 - i].fd, std::string_view(chunk, static_cast<std::size_t>(got))))
        return;
    }
  }
}

}  // namespace

ForwardProxy::ForwardProxy()
    : server_(std::make_unique<LoopbackServer>([this](int socket, int) { serve(socket); })) {}

ForwardProxy::~ForwardProxy() { server_->stop(); }

std::string ForwardProxy::url() const { return "http://127.0.0.1:" + std::to_string(server_->port()); }

std::vector<std::string> ForwardProxy::connectLines() const {
  std::lock_guard lock(mutex_);
  return connectLines_;
}

int ForwardProxy::connections() const { return server_->connections(); }

void ForwardProxy::serve(int socket) {
  std::string rest;
  auto head = readHead(socket, rest);
  if (!head) return;
  std::string requestLine = head->substr(0, head->find("\r\n"));
  {
    // Recorded before the target is checked, so refused ones show up too. The lock covers just
    // this block, so connectLines() need not wait for the tunnel to end.
    std::lock_guard lock(mutex_);
    connectLines_.push_back(requestLine);
  }
  auto target = loopbackTarget(requestLine);
  if (!target) {
    sendAll(socket, "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
    return;
  }
  int upstream = connectTo(*target);
  if (upstream < 0) {
    sendAll(socket, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
    return;
  }
  if (sendAll(socket, "HTTP/1.1 200 Connection established\r\n\r\n") && sendAll(upstream, rest))
    relay(socket, upstream);
  ::close(upstream);
}

}  // namespace test_support
