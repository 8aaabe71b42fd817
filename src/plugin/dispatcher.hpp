#pragma once

// plugin::Dispatcher: serves the protocol's methods (all but Shutdown, which the server
// answers itself) over one provider definition.
//
//   plugin::Dispatcher dispatcher(provider);
//   auto result = dispatcher.handle("PlanResourceChange", params);
//
// handle returns the text of the method's result object, or the message of a protocol error for what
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

#include "plugin/definition.hpp"
#include "plugin/handler.hpp"

namespace plugin {

class Dispatcher : public RequestHandler {
 public:
  explicit Dispatcher(ProviderDefinition provider);

  std::expected<std::string, std::string> handle(std::string_view method, json::Element params) override;

 private:
  using Reply = std::expected<std::string, std::string>;

  Reply getSchema(json::Element params);
  Reply validateProviderConfig(json::Element params);
  Reply configureProvider(json::Element params);
  Reply validateResourceConfig(json::Element params);
  Reply validateDataSourceConfig(json::Element params);
  Reply planResourceChange(json::Element params);
  Reply applyResourceChange(json::Element params);
  Reply readResource(json::Element params);
  Reply importResourceState(json::Element params);
  Reply readDataSource(json::Element params);

  std::expected<const ResourceDefinition*, std::string> resource(json::Element params) const;
  std::expected<const DataSourceDefinition*, std::string> dataSource(json::Element params) const;
  std::optional<Meta> meta() const;

  using Method = Reply (Dispatcher::*)(json::Element);
  static const Method* find(std::string_view method);

  const ProviderDefinition provider_;
  mutable std::mutex metaMutex_;
  std::optional<Meta> meta_;
};

}  // namespace plugin
