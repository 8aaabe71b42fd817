#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace sandbox_test {

// A TCP connection to 127.0.0.1; -1 when it cannot be made.
inline int connectTcp(int port) {
  int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(std::uint16_t(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (socket >= 0 && ::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return socket;
  if (socket >= 0) ::close(socket);
  return -1;
}

// Gives up a blocking read or write after `timeout`.
inline void setTimeout(int socket, std::chrono::milliseconds timeout) {
  timeval limit{static_cast<time_t>(timeout.count() / 1000), static_cast<suseconds_t>(timeout.count() % 1000 * 1000)};
  ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

struct RawAnswer {
  int status = 0;
  std::string head;  // the status line and the headers
  std::string body;
};

// A TLS connection that sends bytes exactly as given, so that tests can frame requests in
// ways no client library would, and reads answers one by one.
class RawTlsConnection {
 public:
  RawTlsConnection(int port, const std::filesystem::path& certificate) {
    context_ = SSL_CTX_new(TLS_client_method());
    socket_ = connectTcp(port);
    if (context_ == nullptr || socket_ < 0 ||
        SSL_CTX_load_verify_locations(context_, certificate.c_str(), nullptr) != 1) {
      return;
    }
    SSL_CTX_set_verify(context_, SSL_VERIFY_PEER, nullptr);
    setTimeout(socket_, std::chrono::seconds(10));
    ssl_ = SSL_new(context_);
    SSL_set_fd(ssl_, socket_);
    connected_ = SSL_connect(ssl_) == 1;
  }
  ~RawTlsConnection() {
    if (ssl_ != nullptr) SSL_free(ssl_);
    if (socket_ >= 0) ::close(socket_);
    SSL_CTX_free(context_);
  }
  RawTlsConnection(const RawTlsConnection&) = delete;
  RawTlsConnection& operator=(const RawTlsConnection&) = delete;

  bool connected() const { return connected_; }

  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      int written = SSL_write(ssl_, bytes.data(), int(bytes.size()));
      if (written <= 0) return false;
      bytes.remove_prefix(std::size_t(written));
    }
    return true;
  }

  // The next answer, its body delimited by its Content-Length; nothing when the connection
  // ended first.
  std::optional<RawAnswer> answer() {
    std::size_t end;
    while ((end = buffer_.find("\r\n\r\n")) == std::string::npos) {
      if (!fill()) return std::nullopt;
    }
    RawAnswer answer;
    answer.head = buffer_.substr(0, end);
    buffer_.erase(0, end + 4);
    if (answer.head.size() > 12) answer.status = std::stoi(answer.head.substr(9, 3));
    std::size_t length = 0;
    if (std::size_t field = answer.head.find("\r\nContent-Length: "); field != std::string::npos) {
      length = std::stoul(answer.head.substr(field + 18));
    }
    while (buffer_.size() < length) {
      if (!fill()) return std::nullopt;
    }
    answer.body = buffer_.substr(0, length);
    buffer_.erase(0, length);
    return answer;
  }

  // True once the server has ended the connection and sent nothing more; false when it
  // kept quiet past the read time-out instead.
  bool endedByServer() { return buffer_.empty() && !fill() && !timedOut_; }

 private:
  bool fill() {
    char chunk[16 * 1024];
    int got = SSL_read(ssl_, chunk, sizeof chunk);
    timedOut_ = got <= 0 && SSL_get_error(ssl_, got) == SSL_ERROR_SYSCALL && (errno == EAGAIN || errno == EWOULDBLOCK);
    if (got <= 0) return false;
    buffer_.append(chunk, std::size_t(got));
    return true;
  }

  SSL_CTX* context_ = nullptr;
  SSL* ssl_ = nullptr;
  int socket_ = -1;
  bool connected_ = false;
  bool timedOut_ = false;
  std::string buffer_;
};

}  // namespace sandbox_test
