#include "sandbox/server.hpp"

#include <algorithm>
#include <chrono>
#include <random>
#include <thread>

#include "base/log.hpp"
#include "sandbox/access.hpp"
#include "sandbox/bearer.hpp"
#include "sandbox/certificate.hpp"
#include "sandbox/faults.hpp"
#include "sandbox/router.hpp"
#include "sandbox/store.hpp"
#include "sandbox/types.hpp"
#include "sandbox/ui.hpp"

namespace sandbox {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view host = "127.0.0.1";

// A local client finishes its handshake in milliseconds; one that has not after this long
// is not going to. Requests have the same patience for their bytes, and no body the client
// sends comes near the bound. An idle kept-alive connection is given up after a while, and
// at once when the sandbox stops.
constexpr common::HttpsListener::Settings settings{
    .handshake = 3s,
    .write = 10s,
    .http = {.maxHeadBytes = 64 * 1024, .maxBodyBytes = 16 * 1024 * 1024, .idle = 30s, .request = 10s},
    // Far beyond the connections a development host opens (one per object in flight).
    .maxConnections = 256,
};

std::string_view pathOf(std::string_view target) { return target.substr(0, target.find('?')); }

// What the service's own answers say beside their body, as the page's do: they are the
// objects themselves, which no browser may keep or read as anything but what they say.
Reply asServiceAnswer(Reply reply) {
  reply.headers.emplace_back("Cache-Control", "no-store");
  reply.headers.emplace_back("X-Content-Type-Options", "nosniff");
  return reply;
}

// A body is JSON unless the reply says what it is.
common::HttpResponse onTheWire(Reply reply) {
  common::HttpResponse response{.status = reply.status,
                                .headers = std::move(reply.headers),
                                .body = std::move(reply.body)};
  bool typed = std::ranges::any_of(response.headers, [](const auto& header) { return header.first == "Content-Type"; });
  if (!response.body.empty() && !typed)
    response.headers.emplace(response.headers.begin(), "Content-Type", "application/json");
  return response;
}

}  // namespace

Server::Server(Options options) : options_(std::move(options)) {}

Server::~Server() { stop(); }

int Server::port() const { return https_ ? https_->port() : 0; }

std::size_t Server::acceptedConnections() const { return https_ ? https_->acceptedConnections() : 0; }

std::string Server::address() const { return std::string(host) + ":" + std::to_string(port()); }

base::Status Server::start() {
  auto certificate = ensureCertificate(options_.dataDir);
  if (!certificate) return std::unexpected(certificate.error());
  certificatePath_ = certificate->certificate;

  store_ = std::make_unique<Store>(objectTypes());
  if (options_.dataFile) {
    if (auto loaded = store_->persistIn(DataFile(*options_.dataFile)); !loaded) return loaded;
  }
  if (auto seeded = seedDefaultGroup(*store_, objectTypes()); !seeded) return seeded;
  router_ = std::make_unique<Router>(objectTypes(), *store_);
  bearer_ = std::make_unique<BearerCheck>(options_.token);
  faults_ = std::make_unique<FaultInjector>(options_.faults, options_.seed.value_or(std::random_device{}()));

  auto listener = std::make_unique<common::HttpsListener>(
      settings, common::answering(
                    "the sandbox", [this](const common::HttpRequest& request) { return onTheWire(serve(request)); },
                    [](const Refusal& refused) { return onTheWire(asServiceAnswer(refusal(refused))); }));
  if (auto listening = listener->start(std::string(host), options_.port, certificate->certificate, certificate->key);
      !listening) {
    return listening;
  }
  https_ = std::move(listener);
  return {};
}

void Server::stop() {
  if (https_) https_->stop();
}

Reply Server::serve(const common::HttpRequest& request) {
  if (options_.latency.count() > 0) std::this_thread::sleep_for(options_.latency);
  // The page's own files hold no data: they need no token and draw no faults.
  std::optional<Reply> page = pageReply(request.method, request.target);
  Reply reply{0, ""};
  if (page) {
    reply = std::move(*page);
  } else if (!bearer_->admits(request.header("Authorization"))) {
    reply = refusal({401, "a valid \"Authorization: Bearer\" token is required"});
  } else if (auto fault = faults_->draw()) {
    reply = refusal({*fault, *fault == 406 ? "throttled by the sandbox's fault injection"
                                           : "failed by the sandbox's fault injection"});
  } else {
    // A body sent with GET or DELETE has been read with the request; the routes that take
    // none ignore it.
    reply = router_->answer(
        Call{request.method, pathSegments(request.target), queryParams(request.target), request.body});
  }
  if (!page) reply = asServiceAnswer(std::move(reply));
  base::logf("[INFO] %s %s %d", request.method, pathOf(request.target), reply.status);
  return reply;
}

}  // namespace sandbox
