#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "common/http.hpp"
#include "common/listener.hpp"

struct ssl_ctx_st;
struct x509_st;
struct evp_pkey_st;

namespace common {

class TlsStream;

// One accepted connection, after its TLS handshake, as a conversation sees it.
class Connection {
 public:
  Connection(TlsStream& stream, const HttpLimits& limits, std::chrono::milliseconds write, int number, int stopping);
  ~Connection();

  // The next request (see RequestReader::next).
  std::expected<HttpRequest, std::optional<Refusal>> next();
  // Bytes as they are, within the write deadline; false when the peer is gone.
  bool write(std::string_view bytes);
  // Sends the refusal and ends the connection, reading on for a while, so that a client
  // still sending the body of a refused request gets to read it instead of a reset.
  void refuseAndClose(std::string_view answer);
  // Waits for `delay`, or less when the listener stops; false when it stopped.
  bool pause(std::chrono::milliseconds delay) const;
  // 1 for the first connection the listener accepted.
  int number() const { return number_; }

 private:
  TlsStream& stream_;
  RequestReader reader_;
  std::chrono::milliseconds write_;
  int number_;
  int stopping_;
};

// HTTPS on one loopback port, over the Listener: every connection has a thread of its own,
// so that a client that is slow or silent (in the handshake or between requests) holds up
// nobody else, and a connection is kept for as many requests as its client sends.
//
//   HttpsListener listener(settings, answering("the sandbox", handler, refusal));
//   listener.start("127.0.0.1", 0, certificate, key);  ...  listener.stop();
//
// A server that answers request by request gives `answering` its handler; one that must do
// more with a connection (hang up, stall) gives a conversation of its own.
class HttpsListener {
 public:
  using Conversation = std::function<void(Connection& connection)>;

  struct Settings {
    std::chrono::milliseconds handshake;  // from the accept to the end of the TLS handshake
    std::chrono::milliseconds write;      // to write one answer
    HttpLimits http;
    std::size_t maxConnections;
  };

  HttpsListener(Settings settings, Conversation conversation);
  ~HttpsListener();

  HttpsListener(const HttpsListener&) = delete;
  HttpsListener& operator=(const HttpsListener&) = delete;

  // Binds and starts accepting; port 0 takes any free one. The certificate and key come
  // from PEM files, or from memory.
  base::Status start(const std::string& host, int port, const std::filesystem::path& certificate,
                     const std::filesystem::path& key);
  base::Status start(const std::string& host, int port, x509_st* certificate, evp_pkey_st* key);
  // Stops accepting, ends the connections that wait for a request, and waits for the
  // requests in flight; safe to call more than once.
  void stop();

  int port() const { return listener_.port(); }
  std::size_t acceptedConnections() const { return listener_.acceptedConnections(); }

 private:
  void serve(const Listener::Accepted& peer);

  Settings settings_;
  Conversation conversation_;
  ssl_ctx_st* context_ = nullptr;
  Listener listener_;  // last: stops before what its connections use goes away
};

// The conversation of a server that answers each request with `handler`: requests one
// after the other until the client closes, falls silent or sends one that cannot be read,
// which is answered with `refusal` before the connection ends. A handler that throws is
// answered as a refusal with status 500 that names `server` ("the sandbox failed on ...").
HttpsListener::Conversation answering(std::string server, std::function<HttpResponse(const HttpRequest&)> handler,
                                      std::function<HttpResponse(const Refusal&)> refusal);

}  // namespace common
