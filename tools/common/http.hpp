#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/format.hpp"

namespace common {

// HTTP/1.1 as the tools' servers speak it: one request at a time per connection, kept alive
// between requests. Every request is framed strictly (one Content-Length or chunked, never
// both, head and body bounded) and its body is read whatever the method, so that a body
// sent with a GET never runs into the next request.
//
//   RequestReader reader(stream, limits);
//   while (auto request = reader.next()) { ... stream.write(responseText(response, ...)) ... }
//   // reader.next().error(): a refusal to answer before closing, or nothing when the
//   // peer went away

using Clock = std::chrono::steady_clock;
using HeaderLines = std::vector<std::pair<std::string, std::string>>;

// A server's way of saying no: the HTTP status and what went wrong.
struct Refusal {
  int status;
  std::string message;
};

template <class T>
using Answer = std::expected<T, Refusal>;

template <class... Args>
std::unexpected<Refusal> refuse(int status, std::string_view pattern, const Args&... args) {
  return std::unexpected(Refusal{status, base::format(pattern, args...)});
}

// The bytes of one connection.
class ByteStream {
 public:
  virtual ~ByteStream() = default;
  // Up to `size` bytes, waiting until `deadline`; 0 when the peer closed, the time ran out,
  // or, if the wait is `stoppable`, the server stops.
  virtual std::size_t read(char* into, std::size_t size, Clock::time_point deadline, bool stoppable) = 0;
  virtual bool write(std::string_view bytes, Clock::time_point deadline) = 0;
};

struct HttpLimits {
  std::size_t maxHeadBytes;
  std::size_t maxBodyBytes;
  std::chrono::milliseconds idle;     // between requests on a kept-alive connection
  std::chrono::milliseconds request;  // from the first byte of a request to its last
};

struct HttpRequest {
  std::string method;
  std::string target;   // as on the request line
  std::string version;  // "HTTP/1.1" or "HTTP/1.0"
  HeaderLines headers;  // in arrival order, names as sent, values without the white space around
  std::string body;

  // The first value of the header, whatever the case of its name; empty when absent.
  std::string_view header(std::string_view name) const;
  bool keepsAlive() const;
};

class RequestReader {
 public:
  RequestReader(ByteStream& stream, HttpLimits limits) : stream_(stream), limits_(limits) {}

  // The next request on the connection. A request that cannot be framed ends the
  // connection: the error is the refusal to send before closing, or nothing when the peer
  // closed or fell silent.
  std::expected<HttpRequest, std::optional<Refusal>> next();

 private:
  bool fill(Clock::time_point deadline, bool stoppable);
  std::expected<std::string, std::optional<Refusal>> line(std::size_t limit, Clock::time_point deadline);
  std::expected<std::string, std::optional<Refusal>> chunkedBody(Clock::time_point deadline);

  ByteStream& stream_;
  HttpLimits limits_;
  std::string buffer_;  // what arrived after the last request read
};

// An answer to a request.
struct HttpResponse {
  int status = 200;
  std::string reason{};  // empty: the usual phrase of the status
  HeaderLines headers{};
  std::string body{};
};

// The answer as it goes on the wire: the status line, Content-Length (but for 1xx, 204 and
// 304), the headers as given, Connection: close when the connection ends after it; a HEAD
// answer leaves the body out.
std::string responseText(const HttpResponse& response, bool closes, bool head);

}  // namespace common
