#pragma once

#include <httplib.h>

#include <chrono>
#include <string>
#include <string_view>

#include "sandbox/server.hpp"

namespace sandbox_test {

inline constexpr std::string_view testToken = "sandbox-test-token";

struct Exchange {
  int status = -1;  // -1: no answer; `body` then holds the transport's error
  std::string reason;
  std::string body;
  httplib::Headers headers;
};

// An HTTPS client that trusts the sandbox's certificate and verifies the host name, and
// sends requests the way the project's client does: a JSON body with every method.
class HttpsClient {
 public:
  HttpsClient(const std::string& host, int port, const std::string& certificatePath) : client_(host, port) {
    client_.set_ca_cert_path(certificatePath);
    client_.enable_server_certificate_verification(true);
    client_.set_keep_alive(true);
  }
  explicit HttpsClient(const sandbox::Server& server, const std::string& host = "127.0.0.1")
      : HttpsClient(host, server.port(), server.certificatePath().string()) {}

  Exchange send(std::string_view method, std::string_view path, std::string_view body = "null",
                const std::string& authorization = bearerHeader()) {
    httplib::Request request;
    request.method = method;
    request.path = path;
    request.body = body;
    request.set_header("Accept", "application/json");
    request.set_header("Content-Type", "application/json");
    if (!authorization.empty()) request.set_header("Authorization", authorization);
    httplib::Result result = client_.send(request);
    if (!result) return Exchange{-1, "", httplib::to_string(result.error()), {}};
    return Exchange{result->status, result->reason, result->body, result->headers};
  }

  static std::string bearerHeader() { return "Bearer " + std::string(testToken); }

  // How long an answer is waited for; httplib's own default is five seconds.
  void setReadTimeout(std::chrono::seconds timeout) { client_.set_read_timeout(timeout); }

 private:
  httplib::SSLClient client_;
};

}  // namespace sandbox_test
