/*
 * Puts a TLS session on each TCP connection that the Listener hands over on a worker thread.
 * HttpsListener::serve completes the handshake on a TlsStream, wraps it in a Connection and runs
 * the conversation; answering() supplies a read, handle and write loop for that. Requests are
 * parsed by a RequestReader pulling its bytes from the same stream. The workers share one SSL_CTX,
 * filled before the listener starts and freed after they are joined. The stopping descriptor is
 * passed down so that stop() can cut idle waits short.
 */
#include "common/https_listener.hpp"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>

namespace common {
namespace {

using namespace std::chrono_literals;

// How long a refused client may go on sending before the connection is cut.
constexpr auto lingerAfterRefusal = 1s;

std::string openSslError() {
  std::array<char, 256> text{};
  ERR_error_string_n(ERR_get_error(), text.data(), text.size());
  ERR_clear_error();
  return text.data();
}

}  // namespace

// One TLS connection over a non-blocking socket, every operation bounded by a deadline.
class TlsStream : public ByteStream {
 public:
  TlsStream(SSL* ssl, int socket, int stopping) : ssl_(ssl), socket_(socket), stopping_(stopping) {}

  bool handshake(Clock::time_point deadline) {
    return drive([&] { return SSL_accept(ssl_); }, deadline, true) > 0;
  }

  std::size_t read(char* into, std::size_t size, Clock::time_point deadline, bool stoppable) override {
    int got = drive([&] { return SSL_read(ssl_, into, int(std::min<std::size_t>(size, INT_MAX))); }, deadline,
                    stoppable);
    return got > 0 ? std::size_t(got) : 0;
  }

  bool write(std::string_view bytes, Clock::time_point deadline) override {
    // The deadline covers the whole text, not each piece. With the partial writes enabled in
    // start(), SSL_write may return after one TLS record of at most 16384 bytes, so 40000 bytes
    // can go out as 16384, 16384 and 7232. A stop doesn't interrupt the wait.
    while (!bytes.empty()) {
      int written =
          drive([&] { return SSL_write(ssl_, bytes.data(), int(std::min<std::size_t>(bytes.size(), INT_MAX))); },
                deadline, false);
      if (written <= 0) return false;
      bytes.remove_prefix(std::size_t(written));
    }
    return true;
  }

  // Ends the TLS session, and the sending side of the connection, and then reads on for a
  // while, so that a client still sending the body of a refused request gets to read the
  // refusal instead of a reset.
  void closeAfterRefusal(Clock::time_point until) {
    close();
    ::shutdown(socket_, SHUT_WR);
    char discarded[16 * 1024];
    // Reads the raw socket, since discarded bytes need no decrypting. `until` is fixed, so a
    // client that keeps sending can't prolong the loop.
    while (waitFor(socket_, POLLIN, until, stopping_) && ::read(socket_, discarded, sizeof discarded) > 0) {
    }
  }

  void close() {
    // serve() calls close() again after a refusal; the flag keeps SSL_shutdown from running a
    // second time.
    if (!closed_) SSL_shutdown(ssl_);
    closed_ = true;
  }

 private:
  // Runs a TLS operation again whenever the socket is ready for what it waits on.
  template <class Operation>
  int drive(Operation operation, Clock::time_point deadline, bool stoppable) {
    // The operation runs before any wait because OpenSSL may already hold decrypted bytes that
    // poll() on the socket can't see.
    for (;;) {
      // SSL_get_error also looks at the thread's error queue, so an old entry could make a plain
      // want-read look like a failure.
      ERR_clear_error();
      int done = operation();
      if (done > 0) return done;
      int error = SSL_get_error(ssl_, done);
      // A read can need to send first, and a write to receive. Any other result is final: events
      // stays 0 and the loop ends without waiting.
      short events = error == SSL_ERROR_WANT_READ ? POLLIN : error == SSL_ERROR_WANT_WRITE ? POLLOUT : 0;
      if (events == 0 || !waitFor(socket_, events, deadline, stoppable ? stopping_ : -1)) {
        ERR_clear_error();
        return 0;
      }
    }
  }

  SSL* ssl_;
  int socket_;
  int stopping_;
  bool closed_ = false;
};

Connection::Connection(TlsStream& stream, const HttpLimits& limits, std::chrono::milliseconds write, int number,
                       int stopping)
    : stream_(stream), reader_(stream, limits), write_(write), number_(number), stopping_(stopping) {}

Connection::~Connection() = default;

std::expected<HttpRequest, std::optional<Refusal>> Connection::next() { return reader_.next(); }

bool Connection::write(std::string_view bytes) { return stream_.write(bytes, Clock::now() + write_); }

void Connection::refuseAndClose(std::string_view answer) {
  write(answer);
  stream_.closeAfterRefusal(Clock::now() + lingerAfterRefusal);
}

bool Connection::pause(std::chrono::milliseconds delay) const {
  if (delay <= 0ms) return true;
  // Only the stop can wake this wait: the descriptor is readable once stop() ran.
  pollfd stop{stopping_, POLLIN, 0};
  Clock::time_point until = Clock::now() + delay;
  for (;;) {
    // Rounded up, because 0.4 ms left would otherwise become 0 and end the pause early. The cap of
    // 1h keeps the count within poll()'s int, so a delay of 3h takes several rounds.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
    if (left <= 0ms) return true;
    int ready = ::poll(&stop, 1, int(std::min<std::chrono::milliseconds>(left, 1h).count()));
    if (ready > 0) return false;
    if (ready < 0 && errno != EINTR) return true;
  }
}

HttpsListener::Conversation answering(std::string server, std::function<HttpResponse(const HttpRequest&)> handler,
                                      std::function<HttpResponse(const Refusal&)> refusal) {
  return [server = std::move(server), handler = std::move(handler),
          refusal = std::move(refusal)](Connection& connection) {
    for (;;) {
      auto request = connection.next();
      if (!request) {
        if (request.error()) connection.refuseAndClose(responseText(refusal(*request.error()), true, false));
        return;
      }
      HttpResponse response;
      try {
        response = handler(*request);
      } catch (const std::exception& failure) {
        // The request was read whole before the handler ran, so the stream stands at the start of
        // the next one and the connection can stay open after a 500.
        response = refusal(
            {500, base::format("%s failed on %s %s: %s", server, request->method, request->target, failure.what())});
      }
      bool keepsAlive = request->keepsAlive();
      if (!connection.write(responseText(response, !keepsAlive, request->method == "HEAD")) || !keepsAlive) return;
    }
  };
}

HttpsListener::HttpsListener(Settings settings, Conversation conversation)
    : settings_(settings),
      conversation_(std::move(conversation)),
      listener_(settings.maxConnections, [this](const Listener::Accepted& peer) { serve(peer); }) {}

HttpsListener::~HttpsListener() {
  // Workers create their sessions from the context, so they are joined before it is freed.
  // SSL_CTX_free accepts the null left when start() never ran.
  listener_.stop();
  SSL_CTX_free(context_);
}

void HttpsListener::stop() { listener_.stop(); }

base::Status HttpsListener::start(const std::string& host, int port, const std::filesystem::path& certificate,
                                  const std::filesystem::path& key) {
  // The context is complete before listener_.start() launches the accepting thread, since serve()
  // uses it without a lock. After a failure the destructor frees it.
  context_ = SSL_CTX_new(TLS_server_method());
  if (context_ == nullptr || SSL_CTX_set_min_proto_version(context_, TLS1_2_VERSION) != 1 ||
      SSL_CTX_use_certificate_chain_file(context_, certificate.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(context_, key.c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_check_private_key(context_) != 1) {
    return base::failf("cannot serve with the certificate %s: %s", certificate.string(), openSslError());
  }
  SSL_CTX_set_mode(context_, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  return listener_.start(host, port);
}

// Loads a single certificate, where the file version reads a whole chain. OpenSSL takes references
// of its own, so the caller keeps its own to release.
base::Status HttpsListener::start(const std::string& host, int port, x509_st* certificate, evp_pkey_st* key) {
  context_ = SSL_CTX_new(TLS_server_method());
  if (context_ == nullptr || SSL_CTX_set_min_proto_version(context_, TLS1_2_VERSION) != 1 ||
      SSL_CTX_use_certificate(context_, certificate) != 1 || SSL_CTX_use_PrivateKey(context_, key) != 1 ||
      SSL_CTX_check_private_key(context_) != 1) {
    return base::failf("cannot serve with the certificate given: %s", openSslError());
  }
  SSL_CTX_set_mode(context_, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  return listener_.start(host, port);
}

void HttpsListener::serve(const Listener::Accepted& peer) {
  if (SSL* ssl = SSL_new(context_)) {
    TlsStream stream(ssl, peer.socket, peer.stopping);
    // SSL_set_fd doesn't hand over the socket, so SSL_free below leaves it open for the Listener
    // to close.
    if (SSL_set_fd(ssl, peer.socket) == 1 && stream.handshake(Clock::now() + settings_.handshake)) {
      Connection connection(stream, settings_.http, settings_.write, peer.number, peer.stopping);
      conversation_(connection);
      stream.close();
    }
    SSL_free(ssl);
  }
  ERR_clear_error();
}

}  // namespace common
