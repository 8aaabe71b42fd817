#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "client/alert.hpp"
#include "client/cloud_integration.hpp"
#include "client/config.hpp"
#include "client/dashboard.hpp"
#include "client/derivedmetric.hpp"
#include "client/event.hpp"
#include "client/externallinks.hpp"
#include "client/orvanter.hpp"
#include "client/query.hpp"
#include "client/role.hpp"
#include "client/search.hpp"
#include "client/target.hpp"
#include "client/user.hpp"
#include "client/usergroup.hpp"

namespace orvant {

// The API client of the service. Copies are cheap and share the settings, the base URL
// and the one connection pool, so the provider can hand copies to every callback; building
// and sending requests changes nothing in the client, from any number of threads.
class Client : public Orvanter {
 public:
  // Upper bound of one back-off sleep, not of their sum.
  std::int64_t MaxRetryDurationInMS = 5000;

  // How a throttled request waits before its next attempt; tests put a recorder here.
  std::function<void(std::chrono::milliseconds)> Sleep = [](std::chrono::milliseconds pause) {
    std::this_thread::sleep_for(pause);
  };

  Result<Request> NewRequest(std::string_view method, std::string_view path, const std::optional<QueryParams>& params,
                             std::optional<std::string> body) const override;

  // Retries while the service answers 406, at most ten times; any answer from 200 to 204
  // is success, any other is an error that starts with "server returned " and the status
  // line as the server sent it.
  Result<std::string> Do(Request& request) const override;

  // Request dumps and retry notices on standard output; off when the client is made.
  void Debug(bool on);

  // The back-off before the given retry (1 for the first).
  std::chrono::milliseconds getSleepTime(int retry) const;

  // A search of the given type among live objects.
  orvant::Search NewSearch(std::string type, SearchParams& params) const {
    return orvant::NewSearch(*this, std::move(type), params);
  }

  // A chart query over the given parameters, which the query's time setters write into.
  chart::Query NewQuery(chart::QueryParams& params) const& { return chart::NewQuery(*this, params); }
  chart::Query NewQuery(chart::QueryParams& params) const&& = delete;

  const orvant::Config& Config() const;
  const std::string& BaseURL() const;

 private:
  struct Shared;
  friend Result<Client> NewClient(const orvant::Config& config, TransferBounds bounds);
  explicit Client(std::shared_ptr<const Shared> shared);

  std::shared_ptr<const Shared> shared_;
  bool debug = false;
};

// Forms and parses the base URL "https://" + Address + "/api/v2/" (a parse failure is the
// error) and builds the transport. An address without a host is accepted; every request
// built from such a client fails. Every transfer is held to `bounds`.
Result<Client> NewClient(const Config& config, TransferBounds bounds = {});

}  // namespace orvant
