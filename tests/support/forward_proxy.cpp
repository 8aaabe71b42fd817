#include "support/forward_proxy.hpp"

#include "common/http.hpp"

#include <gtest/gtest.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <string_view>

namespace test_support {

namespace {

constexpr std::size_t kMaxHeadBytes = 16 * 1024;
// Patient beyond any test; stop() ends every wait at once.
constexpr std::chrono::minutes kPatience{5};

std::chrono::steady_clock::time_point deadline() { return std::chrono::steady_clock::now() + kPatience; }

struct Target {
  std::string host;
  std::string port;
};

// The sockets are non-blocking: every read and write waits for its turn, or for the stop.
bool sendAll(int socket, std::string_view bytes, int stopping) {
  while (!bytes.empty()) {
    ssize_t sent = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && (errno == EAGAIN || errno == EINTR) && common::waitFor(socket, POLLOUT, deadline(), stopping))
      continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// The request head, and in `rest` whatever the client sent after it.
std::optional<std::string> readHead(int socket, std::string& rest, int stopping) {
  std::string buffer;
  char chunk[4096];
  std::size_t end;
  while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
    if (buffer.size() > kMaxHeadBytes || !common::waitFor(socket, POLLIN, deadline(), stopping)) return std::nullopt;
    ssize_t got = ::recv(socket, chunk, sizeof chunk, 0);
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (got <= 0) return std::nullopt;
    buffer.append(chunk, static_cast<std::size_t>(got));
  }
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

// Copies bytes both ways until either side hangs up or the proxy stops.
void relay(int client, int upstream, int stopping) {
  pollfd ends[3] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}, {stopping, POLLIN, 0}};
  char chunk[16 * 1024];
  while (::poll(ends, 3, -1) > 0 && ends[2].revents == 0) {
    for (int i = 0; i < 2; ++i) {
      if (ends[i].revents == 0) continue;
      ssize_t got = ::recv(ends[i].fd, chunk, sizeof chunk, 0);
      if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (got <= 0 || !sendAll(ends[1 - i].fd, std::string_view(chunk, static_cast<std::size_t>(got)), stopping))
        return;
    }
  }
}

}  // namespace

ForwardProxy::ForwardProxy()
    : server_(
          std::make_unique<common::Listener>(128, [this](const common::Listener::Accepted& peer) { serve(peer); })) {
  if (auto started = server_->start("127.0.0.1", 0); !started) {
    ADD_FAILURE() << "cannot start the forward proxy: " << started.error().message;
  }
}

ForwardProxy::~ForwardProxy() { server_->stop(); }

std::string ForwardProxy::url() const { return "http://127.0.0.1:" + std::to_string(server_->port()); }

std::vector<std::string> ForwardProxy::connectLines() const {
  std::lock_guard lock(mutex_);
  return connectLines_;
}

int ForwardProxy::connections() const { return int(server_->acceptedConnections()); }

void ForwardProxy::serve(const common::Listener::Accepted& peer) {
  int socket = peer.socket;
  std::string rest;
  auto head = readHead(socket, rest, peer.stopping);
  if (!head) return;
  std::string requestLine = head->substr(0, head->find("\r\n"));
  {
    std::lock_guard lock(mutex_);
    connectLines_.push_back(requestLine);
  }
  auto target = loopbackTarget(requestLine);
  if (!target) {
    sendAll(socket, common::responseText({.status = 403}, true, false), peer.stopping);
    return;
  }
  int upstream = connectTo(*target);
  if (upstream < 0) {
    sendAll(socket, common::responseText({.status = 502}, true, false), peer.stopping);
    return;
  }
  if (sendAll(socket, "HTTP/1.1 200 Connection established\r\n\r\n", peer.stopping) &&
      sendAll(upstream, rest, peer.stopping))
    relay(socket, upstream, peer.stopping);
  ::close(upstream);
}

}  // namespace test_support
