#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/client.hpp"
#include "support/fake_service.hpp"
#include "support/refusing_port.hpp"

namespace client_test {

// Sets or clears one environment variable for the life of the object.
class ScopedEnvironment {
 public:
  // The old value is copied into a string before the change, because the pointer from getenv may
  // not survive setenv or unsetenv.
  ScopedEnvironment(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) previous_ = old;
    apply(value);
  }
  ~ScopedEnvironment() { apply(previous_); }
  // A copy would restore the variable a second time, possibly after other code had changed it.
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  void apply(const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name_.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }

  std::string name_;
  // Empty optional means the variable was not set before, so the destructor removes it; an empty
  // string is put back as an empty string.
  std::optional<std::string> previous_;
};

using test_support::RefusingPort;

inline constexpr char kToken[] = "secret-token-0123";

// A fake service whose certificate the client trusts, a client pointed at it, and the
// sleeps the client asked for instead of sleeping. `idle` is how long the service keeps a
// connection that waits for its next request.
class ClientTest : public ::testing::Test {
 protected:
  ClientTest() : ClientTest(std::chrono::minutes(10)) {}
  explicit ClientTest(std::chrono::milliseconds idle) : service(idle) {
    client.Sleep = [this](std::chrono::milliseconds pause) { sleeps.push_back(pause); };
  }

  orvant::Client newClient(orvant::Config config) { return orvant::NewClient(config).value(); }

  orvant::Config serviceConfig() const { return {.Address = service.address(), .Token = kToken}; }

  orvant::Result<std::string> call(const orvant::Client& through, std::string_view method, std::string_view path,
                                   std::optional<std::string> body = std::nullopt,
                                   const std::optional<orvant::QueryParams>& params = std::nullopt) {
    auto request = through.NewRequest(method, path, params, std::move(body));
    if (!request) return std::unexpected(request.error());
    return through.Do(*request);
  }

  orvant::Result<std::string> call(std::string_view method, std::string_view path,
                                   std::optional<std::string> body = std::nullopt,
                                   const std::optional<orvant::QueryParams>& params = std::nullopt) {
    return call(client, method, path, std::move(body), params);
  }

  // The order of these members matters. The service must exist before its certificate file and
  // address are read, and the trust must be in place before the client is built; destruction runs
  // the other way round.
  test_support::FakeService service;
  ScopedEnvironment trust{"SSL_CERT_FILE", service.certificateFile()};
  orvant::Client client = newClient(serviceConfig());
  std::vector<std::chrono::milliseconds> sleeps;
};

}  // namespace client_test
