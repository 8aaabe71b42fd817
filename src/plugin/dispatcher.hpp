#pragma once

// plugin::Dispatcher: serves the protocol's methods (all but Shutdown, which the server
// answers itself) over one provider definition.
//
//   plugin::Dispatcher dispatcher(provider);
//   auto result = dispatcher.handle("PlanResourceChange", params);
//
// handle returns the method's result object, or the message of a protocol error for what
// cannot be served at all: an unknown method, an unknown type name, params or members of
// params missing or of the wrong kind. Everything else, callback failures included, is an
// error diagnostic inside the result. Resource and data-source calls other than validation
// fail with an error diagnostic until ConfigureProvider has succeeded. Validation calls
// accept an optional "config_unknown" beside "config". Safe to call from many threads at
// once; a later ConfigureProvider replaces the meta value for the calls that follow it.

#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "plugin/definition.hpp"
#include "plugin/handler.hpp"

namespace plugin {

class Dispatcher : public RequestHandler {
 public:
  explicit Dispatcher(ProviderDefinition provider);

  std::expected<nlohmann::json, std::string> handle(std::string_view method, const nlohmann::json& params) override;

 private:
  using Reply = std::expected<nlohmann::json, std::string>;

  Reply getSchema(const nlohmann::json& params);
  Reply validateProviderConfig(const nlohmann::json& params);
  Reply configureProvider(const nlohmann::json& params);
  Reply validateResourceConfig(const nlohmann::json& params);
  Reply validateDataSourceConfig(const nlohmann::json& params);
  Reply planResourceChange(const nlohmann::json& params);
  Reply applyResourceChange(const nlohmann::json& params);
  Reply readResource(const nlohmann::json& params);
  Reply importResourceState(const nlohmann::json& params);
  Reply readDataSource(const nlohmann::json& params);

  std::expected<const ResourceDefinition*, std::string> resource(const nlohmann::json& params) const;
  std::expected<const DataSourceDefinition*, std::string> dataSource(const nlohmann::json& params) const;
  std::optional<Meta> meta() const;

  using Method = Reply (Dispatcher::*)(const nlohmann::json&);
  static const Method* find(std::string_view method);

  const ProviderDefinition provider_;
  mutable std::mutex metaMutex_;
  std::optional<Meta> meta_;
};

}  // namespace plugin
