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
// accept an optional "config_unknown" beside "config". Calls that plan, apply or read give
// the request's document up once its values are decoded. Safe to call from many threads at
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

  std::expected<std::string, std::string> handle(std::string_view method, Params params) override;

 private:
  using Reply = std::expected<std::string, std::string>;

  Reply getSchema(Params& params);
  Reply validateProviderConfig(Params& params);
  Reply configureProvider(Params& params);
  Reply validateResourceConfig(Params& params);
  Reply validateDataSourceConfig(Params& params);
  Reply planResourceChange(Params& params);
  Reply applyResourceChange(Params& params);
  Reply readResource(Params& params);
  Reply importResourceState(Params& params);
  Reply readDataSource(Params& params);

  std::expected<const ResourceDefinition*, std::string> resource(json::Element params) const;
  std::expected<const DataSourceDefinition*, std::string> dataSource(json::Element params) const;
  std::optional<Meta> meta() const;

  using Method = Reply (Dispatcher::*)(Params&);
  static const Method* find(std::string_view method);

  const ProviderDefinition provider_;
  mutable std::mutex metaMutex_;
  std::optional<Meta> meta_;
};

}  // namespace plugin
