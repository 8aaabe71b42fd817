/*
 * Lets a test act as the host of the provider binary, with a fake service in place of the real
 * one. A session points the provider to that service through environment variables, sends each
 * protocol method through call and returns the bare result. Creating, updating and destroying each
 * run a plan and pass its outcome on to an apply. Problems on the way are recorded as non-fatal
 * test failures, so the calling test carries on and has to cope with a null result.
 */
#include "provider_session.hpp"

#include <gtest/gtest.h>

namespace e2e {

namespace {

test_support::Environment sessionEnvironment(const test_support::FakeService& service,
                                             const test_support::Environment& extra) {
  test_support::Environment environment{
      {"ORVANT_ADDRESS", service.address()},
      {"ORVANT_TOKEN", kToken},
      {"SSL_CERT_FILE", service.certificateFile()},
  };
  // Applied last, so a test can replace the address, the token or the certificate as well as add
  // variables.
  for (const auto& [name, value] : extra) environment[name] = value;
  return environment;
}

}  // namespace

test_support::Answer ok(const json& response) {
  json body = {{"status", {{"result", "OK"}, {"message", ""}, {"code", 200}}}, {"response", response}};
  return {200, "OK", body.dump()};
}

// The status appears both in the HTTP status and in the body: failure(409, "Conflict") has 409 as
// its status and as code. There is no response member.
test_support::Answer failure(int status, const std::string& reason) {
  json body = {{"status", {{"result", "ERROR"}, {"message", reason}, {"code", status}}}};
  return {status, reason, body.dump()};
}

// moreItems is false, which marks this page as the last.
test_support::Answer page(const json& items) { return ok({{"items", items}, {"moreItems", false}}); }

std::vector<std::string> sequence(const std::vector<test_support::RecordedRequest>& requests) {
  std::vector<std::string> lines;
  for (const auto& r : requests) {
    // Empty parts are left out: a GET of /a with the query limit=5 and no body gives "GET
    // /a?limit=5".
    lines.push_back(r.method + " " + r.path + (r.query.empty() ? "" : "?" + r.query) +
                    (r.body.empty() ? "" : " " + r.body));
  }
  return lines;
}

namespace {

std::vector<std::string> summariesOf(const json& result, std::string_view severity) {
  std::vector<std::string> summaries;
  // A result without diagnostics, such as the null from a failed call, yields one made-up summary.
  // A test that expects an empty list then fails and shows what came back.
  if (!result.is_object() || !result.contains("diagnostics")) return {"no diagnostics in " + result.dump()};
  for (const auto& diagnostic : result["diagnostics"]) {
    if (diagnostic.value("severity", "") == severity) summaries.push_back(diagnostic.value("summary", ""));
  }
  return summaries;
}

}  // namespace

std::vector<std::string> errors(const json& result) { return summariesOf(result, "error"); }

std::vector<std::string> warnings(const json& result) { return summariesOf(result, "warning"); }

// host_ is built from the address and certificate of service, so service must be declared before
// it in the class.
ProviderSession::ProviderSession(test_support::Environment extra, bool configure)
    : host_(ORVANT_PROVIDER_BINARY, sessionEnvironment(service, extra)) {
  if (configure) {
    // this-> is needed because the parameter configure hides the method of that name.
    EXPECT_EQ(errors(this->configure()), std::vector<std::string>{});
  }
}

json ProviderSession::call(const std::string& method, const json& params) {
  json answer = host_.call(method, params);
  EXPECT_TRUE(answer.contains("result")) << method << ": " << answer.dump();
  return answer.contains("result") ? answer["result"] : json();
}

json ProviderSession::configure(const json& config) { return call("ConfigureProvider", {{"config", config}}); }

json ProviderSession::plan(const std::string& type, const json& prior, const json& config) {
  // config_unknown is empty, so every configured value counts as known when planning.
  return call("PlanResourceChange",
              {{"type", type}, {"prior_state", prior}, {"config", config}, {"config_unknown", json::array()}});
}

// planned must be a whole plan result: it is const, so operator[] cannot add a missing member and
// both have to be there.
json ProviderSession::apply(const std::string& type, const json& prior, const json& planned, const json& config) {
  return call("ApplyResourceChange", {{"type", type},
                                      {"prior_state", prior},
                                      {"planned_state", planned["planned_state"]},
                                      {"planned_unknown", planned["planned_unknown"]},
                                      {"config", config}});
}

// A null prior state is what makes this a create. Errors in the plan are recorded, but the apply
// runs all the same.
json ProviderSession::create(const std::string& type, const json& config) {
  json planned = plan(type, nullptr, config);
  EXPECT_EQ(errors(planned), std::vector<std::string>{});
  return apply(type, nullptr, planned, config);
}

json ProviderSession::update(const std::string& type, const json& prior, const json& config) {
  json planned = plan(type, prior, config);
  EXPECT_EQ(errors(planned), std::vector<std::string>{});
  return apply(type, prior, planned, config);
}

json ProviderSession::read(const std::string& type, const json& state) {
  return call("ReadResource", {{"type", type}, {"state", state}});
}

json ProviderSession::importState(const std::string& type, const std::string& id) {
  return call("ImportResourceState", {{"type", type}, {"id", id}});
}

json ProviderSession::destroy(const std::string& type, const json& state) {
  // A null configuration plans the removal, and the same null goes to the apply.
  json planned = plan(type, state, nullptr);
  EXPECT_EQ(errors(planned), std::vector<std::string>{});
  return apply(type, state, planned, nullptr);
}

json ProviderSession::readDataSource(const std::string& type, const json& config) {
  return call("ReadDataSource", {{"type", type}, {"config", config}});
}

std::vector<test_support::RecordedRequest> ProviderSession::requests(std::size_t from) const {
  auto all = service.requests();
  // Without this check a from beyond the end would form an invalid iterator. With 5 requests, from
  // 2 returns the last 3 and from 5 returns none.
  if (from >= all.size()) return {};
  return {all.begin() + static_cast<std::ptrdiff_t>(from), all.end()};
}

}  // namespace e2e
