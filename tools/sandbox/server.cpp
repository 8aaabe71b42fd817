#include "sandbox/server.hpp"

#include <httplib.h>

#include <chrono>
#include <random>

#include "base/log.hpp"
#include "sandbox/bearer.hpp"
#include "sandbox/certificate.hpp"
#include "sandbox/faults.hpp"
#include "sandbox/router.hpp"
#include "sandbox/store.hpp"
#include "sandbox/types.hpp"

namespace sandbox {
namespace {

constexpr std::string_view host = "127.0.0.1";

// The HTTP layer reads no body of a GET, and the client sends one. Left in the stream it
// would be taken for the start of the next request on the connection, so such a connection
// is not reused.
bool leavesBodyUnread(const httplib::Request& request) {
  bool readsBody = request.method == "POST" || request.method == "PUT" || request.method == "PATCH" ||
                   request.method == "DELETE";
  bool carriesBody = (request.has_header("Content-Length") && request.get_header_value("Content-Length") != "0") ||
                     request.has_header("Transfer-Encoding");
  return carriesBody && !readsBody;
}

std::multimap<std::string, std::string> paramsOf(const httplib::Request& request) {
  return {request.params.begin(), request.params.end()};
}

void send(httplib::Response& response, const Reply& reply) {
  response.status = reply.status;
  if (!reply.body.empty()) response.set_content(reply.body, "application/json");
}

}  // namespace

Server::Server(Options options) : options_(std::move(options)) {}

Server::~Server() { stop(); }

std::string Server::address() const { return std::string(host) + ":" + std::to_string(port_); }

base::Status Server::start() {
  auto certificate = ensureCertificate(options_.dataDir);
  if (!certificate) return std::unexpected(certificate.error());
  certificatePath_ = certificate->certificate;

  store_ = std::make_unique<Store>(objectTypes());
  if (options_.dataFile) {
    if (auto loaded = store_->persistIn(DataFile(*options_.dataFile)); !loaded) return loaded;
  }
  router_ = std::make_unique<Router>(objectTypes(), *store_);
  bearer_ = std::make_unique<BearerCheck>(options_.token);
  faults_ = std::make_unique<FaultInjector>(options_.faults, options_.seed.value_or(std::random_device{}()));

  http_ = std::make_unique<httplib::SSLServer>(certificate->certificate.c_str(), certificate->key.c_str());
  if (!http_->is_valid()) return base::failf("cannot serve with the certificate %s", certificatePath_.string());
  // An idle kept-alive connection holds up a stop for this long.
  http_->set_keep_alive_timeout(1);
  auto handler = [this](const httplib::Request& request, httplib::Response& response) { serve(request, response); };
  http_->Get(".*", handler).Post(".*", handler).Put(".*", handler).Delete(".*", handler);
  // What the HTTP layer refuses by itself (unknown methods, malformed requests) still
  // answers in the envelope.
  http_->set_error_handler([](const httplib::Request& request, httplib::Response& response) {
    if (!response.body.empty()) return;
    send(response, refusal({response.status, base::format("%s %s cannot be served", request.method, request.path)}));
  });

  port_ = options_.port == 0 ? http_->bind_to_any_port(std::string(host))
                             : (http_->bind_to_port(std::string(host), options_.port) ? options_.port : -1);
  if (port_ < 0) {
    port_ = 0;
    return base::failf("cannot listen on %s:%d", host, options_.port);
  }
  listener_ = std::thread([this] {
    http_->listen_after_bind();
    listenerEnded_ = true;
  });
  // A stop that comes before the listener runs would be lost by the HTTP layer, which only
  // stops a server that is running; so start returns once it is.
  while (!http_->is_running() && !listenerEnded_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (!http_->is_running()) {
    stop();
    return base::failf("cannot accept connections on %s", address());
  }
  return {};
}

void Server::stop() {
  if (!listener_.joinable()) return;
  http_->stop();
  listener_.join();
}

void Server::serve(const httplib::Request& request, httplib::Response& response) {
  if (options_.latency.count() > 0) std::this_thread::sleep_for(options_.latency);
  Reply reply{0, ""};
  if (!bearer_->admits(request.get_header_value("Authorization"))) {
    reply = refusal({401, "a valid \"Authorization: Bearer\" token is required"});
  } else if (auto fault = faults_->draw()) {
    reply = refusal({*fault, *fault == 406 ? "throttled by the sandbox's fault injection"
                                           : "failed by the sandbox's fault injection"});
  } else {
    reply = router_->answer(Call{request.method, pathSegments(request.target), paramsOf(request), request.body});
  }
  if (leavesBodyUnread(request)) response.set_header("Connection", "close");
  send(response, reply);
  base::logf("[INFO] %s %s %d", request.method, request.path, reply.status);
}

}  // namespace sandbox
