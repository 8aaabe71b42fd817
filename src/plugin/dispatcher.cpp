#include "plugin/dispatcher.hpp"

#include <exception>
#include <map>
#include <utility>

#include "base/format.hpp"
#include "base/log.hpp"
#include "plugin/lifecycle.hpp"
#include "plugin/plan.hpp"
#include "plugin/validate.hpp"
#include "plugin/wire.hpp"

namespace plugin {

namespace {

using nlohmann::json;

template <class... Args>
std::unexpected<std::string> protocolError(std::string_view pattern, const Args&... args) {
  return std::unexpected(base::format(pattern, args...));
}

const json kNull;

// A member that holds an object or null; one left out is null unless it must be there.
std::expected<const json*, std::string> objectMember(const json& params, const char* name, bool required) {
  auto found = params.find(name);
  if (found == params.end()) {
    if (required) return protocolError("params lack \"%s\"", name);
    return &kNull;
  }
  if (!found->is_object() && !found->is_null()) return protocolError("params \"%s\" must be an object or null", name);
  return &*found;
}

std::expected<std::string, std::string> textMember(const json& params, const char* name) {
  auto found = params.find(name);
  if (found == params.end() || !found->is_string()) return protocolError("params \"%s\" must be a string", name);
  return found->get<std::string>();
}

std::expected<std::vector<Path>, std::string> pathsMember(const json& params, const char* name) {
  auto found = params.find(name);
  if (found == params.end()) return std::vector<Path>{};
  auto paths = decodePaths(*found);
  if (!paths) return protocolError("params \"%s\": %s", name, paths.error().message);
  return std::move(*paths);
}

Value take(Decoded decoded, Diagnostics& diagnostics) {
  append(diagnostics, std::move(decoded.diagnostics));
  return std::move(decoded.value);
}

Diagnostic notConfigured() { return error("the provider is not configured: ConfigureProvider has not succeeded"); }

json withDiagnostics(json result, const Diagnostics& diagnostics) {
  result["diagnostics"] = encodeDiagnostics(diagnostics);
  return result;
}

// The answer of a validation call. Kind errors come first: validating values that did not
// decode would only repeat them.
std::expected<json, std::string> validation(const Schema& schema, const json& params) {
  auto config = objectMember(params, "config", true);
  if (!config) return std::unexpected(config.error());
  auto unknown = pathsMember(params, "config_unknown");
  if (!unknown) return std::unexpected(unknown.error());
  Diagnostics diagnostics;
  Value value = take(decodeConfig(schema, **config, *unknown), diagnostics);
  if (!hasErrors(diagnostics)) append(diagnostics, validateConfig(schema, value));
  return withDiagnostics(json::object(), diagnostics);
}

ProviderDefinition withIdAttributes(ProviderDefinition provider) {
  for (auto& [type, resource] : provider.resources) resource.schema = withIdAttribute(std::move(resource.schema));
  for (auto& [type, dataSource] : provider.dataSources)
    dataSource.schema = withIdAttribute(std::move(dataSource.schema));
  return provider;
}

}  // namespace

Dispatcher::Dispatcher(ProviderDefinition provider) : provider_(withIdAttributes(std::move(provider))) {}

const Dispatcher::Method* Dispatcher::find(std::string_view method) {
  static const std::map<std::string_view, Method> methods = {
      {"GetSchema", &Dispatcher::getSchema},
      {"ValidateProviderConfig", &Dispatcher::validateProviderConfig},
      {"ConfigureProvider", &Dispatcher::configureProvider},
      {"ValidateResourceConfig", &Dispatcher::validateResourceConfig},
      {"ValidateDataSourceConfig", &Dispatcher::validateDataSourceConfig},
      {"PlanResourceChange", &Dispatcher::planResourceChange},
      {"ApplyResourceChange", &Dispatcher::applyResourceChange},
      {"ReadResource", &Dispatcher::readResource},
      {"ImportResourceState", &Dispatcher::importResourceState},
      {"ReadDataSource", &Dispatcher::readDataSource},
  };
  auto found = methods.find(method);
  return found != methods.end() ? &found->second : nullptr;
}

Dispatcher::Reply Dispatcher::handle(std::string_view method, const json& params) {
  const Method* serve = find(method);
  if (serve == nullptr) return protocolError("unknown method \"%s\"", method);
  if (!params.is_object() && !params.is_null()) return protocolError("params of %s must be an object", method);
  static const json kNoParams = json::object();
  const json& members = params.is_null() ? kNoParams : params;
  auto type = members.find("type");
  if (type != members.end() && type->is_string()) {
    base::logf("[DEBUG] plugin: %s %s", method, type->get<std::string>());
  } else {
    base::logf("[DEBUG] plugin: %s", method);
  }
  try {
    return (this->*(*serve))(members);
  } catch (const std::exception& e) {
    return protocolError("%s failed: %s", method, e.what());
  } catch (...) {
    return protocolError("%s failed", method);
  }
}

std::optional<Meta> Dispatcher::meta() const {
  std::lock_guard lock(metaMutex_);
  return meta_;
}

std::expected<const ResourceDefinition*, std::string> Dispatcher::resource(const json& params) const {
  auto type = textMember(params, "type");
  if (!type) return std::unexpected(type.error());
  auto found = provider_.resources.find(*type);
  if (found == provider_.resources.end()) return protocolError("unknown resource type \"%s\"", *type);
  return &found->second;
}

std::expected<const DataSourceDefinition*, std::string> Dispatcher::dataSource(const json& params) const {
  auto type = textMember(params, "type");
  if (!type) return std::unexpected(type.error());
  auto found = provider_.dataSources.find(*type);
  if (found == provider_.dataSources.end()) return protocolError("unknown data source type \"%s\"", *type);
  return &found->second;
}

Dispatcher::Reply Dispatcher::getSchema(const json&) { return encodeSchema(provider_); }

Dispatcher::Reply Dispatcher::validateProviderConfig(const json& params) {
  return validation(provider_.schema, params);
}

Dispatcher::Reply Dispatcher::configureProvider(const json& params) {
  auto config = objectMember(params, "config", true);
  if (!config) return std::unexpected(config.error());
  Diagnostics diagnostics;
  Value value = take(decodeConfig(provider_.schema, **config), diagnostics);
  if (!hasErrors(diagnostics)) {
    auto configured = plugin::configureProvider(provider_, value);
    append(diagnostics, std::move(configured.diagnostics));
    if (configured.meta) {
      std::lock_guard lock(metaMutex_);
      meta_ = std::move(configured.meta);
    }
  }
  return withDiagnostics(json::object(), diagnostics);
}

Dispatcher::Reply Dispatcher::validateResourceConfig(const json& params) {
  auto definition = resource(params);
  if (!definition) return std::unexpected(definition.error());
  return validation((*definition)->schema, params);
}

Dispatcher::Reply Dispatcher::validateDataSourceConfig(const json& params) {
  auto definition = dataSource(params);
  if (!definition) return std::unexpected(definition.error());
  return validation((*definition)->schema, params);
}

Dispatcher::Reply Dispatcher::planResourceChange(const json& params) {
  auto definition = resource(params);
  if (!definition) return std::unexpected(definition.error());
  auto prior = objectMember(params, "prior_state", true);
  if (!prior) return std::unexpected(prior.error());
  auto config = objectMember(params, "config", true);
  if (!config) return std::unexpected(config.error());
  auto unknown = pathsMember(params, "config_unknown");
  if (!unknown) return std::unexpected(unknown.error());

  // A call that cannot plan says the prior state still holds; the copy is made only then.
  auto unplanned = [&](const Diagnostics& diagnostics) {
    return withDiagnostics({{"planned_state", **prior},
                            {"planned_unknown", json::array()},
                            {"requires_replace", json::array()}},
                           diagnostics);
  };
  if (!meta()) return unplanned({notConfigured()});
  const Schema& schema = (*definition)->schema;
  Diagnostics diagnostics;
  Value priorState = take(decodeState(schema, **prior), diagnostics);
  Value configValue = take(decodeConfig(schema, **config, *unknown), diagnostics);
  if (hasErrors(diagnostics)) return unplanned(diagnostics);

  Plan plan = plugin::planResourceChange(**definition, priorState, configValue);
  append(diagnostics, std::move(plan.diagnostics));
  // What the plan no longer needs goes before its answer is built, the largest thing made.
  configValue = Value();
  priorState = Value();
  auto planned = encodeState(schema, plan.planned);
  plan.planned = Value();
  json result = json::object();
  result["planned_state"] = std::move(planned.json);
  result["planned_unknown"] = encodePaths(planned.unknown);
  result["requires_replace"] = encodePaths(plan.requiresReplace);
  return withDiagnostics(std::move(result), diagnostics);
}

Dispatcher::Reply Dispatcher::applyResourceChange(const json& params) {
  auto definition = resource(params);
  if (!definition) return std::unexpected(definition.error());
  auto prior = objectMember(params, "prior_state", true);
  if (!prior) return std::unexpected(prior.error());
  auto planned = objectMember(params, "planned_state", true);
  if (!planned) return std::unexpected(planned.error());
  auto unknown = pathsMember(params, "planned_unknown");
  if (!unknown) return std::unexpected(unknown.error());

  auto unapplied = [&](const Diagnostics& diagnostics) {
    return withDiagnostics({{"new_state", **prior}}, diagnostics);
  };
  auto current = meta();
  if (!current) return unapplied({notConfigured()});
  const Schema& schema = (*definition)->schema;
  Diagnostics diagnostics;
  Value priorState = take(decodeState(schema, **prior), diagnostics);
  Value plannedState = take(decodeState(schema, **planned, *unknown), diagnostics);
  if (hasErrors(diagnostics)) return unapplied(diagnostics);

  StateResult applied = plugin::applyResourceChange(**definition, *current, priorState, plannedState);
  priorState = Value();
  plannedState = Value();
  json result = json::object();
  result["new_state"] = encodeState(schema, applied.state).json;
  applied.state = Value();
  return withDiagnostics(std::move(result), applied.diagnostics);
}

Dispatcher::Reply Dispatcher::readResource(const json& params) {
  auto definition = resource(params);
  if (!definition) return std::unexpected(definition.error());
  auto state = objectMember(params, "state", true);
  if (!state) return std::unexpected(state.error());

  auto unread = [&](const Diagnostics& diagnostics) { return withDiagnostics({{"new_state", **state}}, diagnostics); };
  auto current = meta();
  if (!current) return unread({notConfigured()});
  const Schema& schema = (*definition)->schema;
  Diagnostics diagnostics;
  Value value = take(decodeState(schema, **state), diagnostics);
  if (hasErrors(diagnostics) || value.isNull()) return unread(diagnostics);

  StateResult read = plugin::readResource(**definition, *current, value);
  value = Value();
  json result = json::object();
  result["new_state"] = encodeState(schema, read.state).json;
  read.state = Value();
  return withDiagnostics(std::move(result), read.diagnostics);
}

Dispatcher::Reply Dispatcher::importResourceState(const json& params) {
  auto definition = resource(params);
  if (!definition) return std::unexpected(definition.error());
  auto id = textMember(params, "id");
  if (!id) return std::unexpected(id.error());

  auto current = meta();
  if (!current) return withDiagnostics({{"state", nullptr}}, {notConfigured()});
  StateResult imported = plugin::importResourceState(**definition, *current, *id);
  return withDiagnostics({{"state", encodeState((*definition)->schema, imported.state).json}}, imported.diagnostics);
}

Dispatcher::Reply Dispatcher::readDataSource(const json& params) {
  auto definition = dataSource(params);
  if (!definition) return std::unexpected(definition.error());
  auto config = objectMember(params, "config", true);
  if (!config) return std::unexpected(config.error());

  auto current = meta();
  if (!current) return withDiagnostics({{"state", nullptr}}, {notConfigured()});
  const Schema& schema = (*definition)->schema;
  Diagnostics diagnostics;
  Value value = take(decodeConfig(schema, **config), diagnostics);
  if (hasErrors(diagnostics)) return withDiagnostics({{"state", nullptr}}, diagnostics);

  StateResult read = plugin::readDataSource(**definition, *current, value);
  return withDiagnostics({{"state", encodeState(schema, read.state).json}}, read.diagnostics);
}

}  // namespace plugin
