#pragma once

// Drives the built plug-in the way the host does, against a fake Orvant service:
//
//   e2e::ProviderSession session;                 // service + plug-in, configured from the environment
//   session.service.enqueue("POST", "/api/v2/derivedmetric", e2e::ok({{"id", "m1"}}));
//   auto applied = session.create("orvant_derived_metric", config);
//   EXPECT_EQ(e2e::errors(applied), std::vector<std::string>{});
//
// Every call returns the method's result object (a protocol error fails the test).

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/fake_service.hpp"
#include "support/test_host.hpp"

namespace e2e {

using nlohmann::json;

inline constexpr const char* kToken = "e2e-secret-token";

// An answer of the service: 200 with `response` inside the envelope.
test_support::Answer ok(const json& response);
// An answer with the given status, reason phrase and a JSON body of the service's form.
test_support::Answer failure(int status, const std::string& reason);

// A search page of the service holding these items and no more pages.
test_support::Answer page(const json& items);
// Each request as one line, "METHOD path?query body" (without "?" or body when empty), in
// the order they arrived.
std::vector<std::string> sequence(const std::vector<test_support::RecordedRequest>& requests);

// The summaries of the error diagnostics of a result.
std::vector<std::string> errors(const json& result);
// The summaries of the warning diagnostics of a result.
std::vector<std::string> warnings(const json& result);

// `base` merge-patched by `changes`: members set, objects merged member by member, and a
// null removes a member.
inline json with(json base, const json& changes) {
  base.merge_patch(changes);
  return base;
}

class ProviderSession {
 public:
  // The plug-in is started with ORVANT_ADDRESS and ORVANT_TOKEN pointing at the fake
  // service and SSL_CERT_FILE trusting its certificate; `extra` is laid over that.
  // Unless `configure` is false, the provider is configured with an empty block.
  explicit ProviderSession(test_support::Environment extra = {}, bool configure = true);

  test_support::FakeService service;

  test_support::TestHost& host() { return host_; }

  json call(const std::string& method, const json& params);
  json configure(const json& config = json::object());
  json plan(const std::string& type, const json& prior, const json& config);
  // Applies a plan result as the host does.
  json apply(const std::string& type, const json& prior, const json& planned, const json& config);
  // Plans and applies a create.
  json create(const std::string& type, const json& config);
  // Plans and applies an update from `prior` to `config`.
  json update(const std::string& type, const json& prior, const json& config);
  json read(const std::string& type, const json& state);
  json importState(const std::string& type, const std::string& id);
  json destroy(const std::string& type, const json& state);
  json readDataSource(const std::string& type, const json& config);

  // The requests the service received, from the index `from` on.
  std::vector<test_support::RecordedRequest> requests(std::size_t from = 0) const;

 private:
  test_support::TestHost host_;
};

}  // namespace e2e
