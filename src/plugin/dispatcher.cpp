/*
 * Turns a method name and its params into the text of a result object. handle looks the name up in
 * a fixed table and calls the member function found there; a typical one picks the definition by
 * type, decodes JSON into values, runs the lifecycle function of the same name and encodes the
 * outcome. A malformed request comes back as an unexpected message, other failures as diagnostics
 * inside the result. The provider definition stays constant after construction, so the meta value
 * is the one member that calls change, and it is set and copied out under a mutex.
 */
#include "plugin/dispatcher.hpp"

#include <exception>
#include <map>
#include <utility>

#include "base/format.hpp"
#include "base/log.hpp"
#include "json/json.hpp"
#include "plugin/lifecycle.hpp"
#include "plugin/plan.hpp"
#include "plugin/validate.hpp"
#include "plugin/wire.hpp"
#include "plugin/wire_text.hpp"

namespace plugin {

namespace {

// Returns a bare std::unexpected, which converts to the return type of whichever function passes
// it on, be it a path list, a definition pointer or a Reply.
template <class... Args>
std::unexpected<std::string> protocolError(std::string_view pattern, const Args&... args) {
  return std::unexpected(base::format(pattern, args...));
}

// A member that holds an object or null; one left out is null unless it must be there.
std::expected<json::Element, std::string> objectMember(json::Element params, const char* name, bool required) {
  // Static, so that the element handed back still has its document after the function returns.
  static const json::Document kNull;
  auto found = member(params, name);
  if (!found) {
    if (required) return protocolError("params lack \"%s\"", name);
    return kNull.root();
  }
  if (found->kind() != json::Node::Kind::Object && !found->isNull()) {
    return protocolError("params \"%s\" must be an object or null", name);
  }
  return *found;
}

// Gives back a copy of the text, which does not depend on the request's document.
std::expected<std::string, std::string> textMember(json::Element params, const char* name) {
  auto found = member(params, name);
  if (!found || found->kind() != json::Node::Kind::String) return protocolError("params \"%s\" must be a string", name);
  return std::string(found->string());
}

// A member left out means that nothing is unknown and gives an empty list; one that is there but
// does not decode is a protocol error.
std::expected<std::vector<Path>, std::string> pathsMember(json::Element params, const char* name) {
  auto found = member(params, name);
  if (!found) return std::vector<Path>{};
  auto paths = decodePaths(*found);
  if (!paths) return protocolError("params \"%s\": %s", name, paths.error().message);
  return std::move(*paths);
}

// Keeps the diagnostics of a decode and passes on its value. Several decodes can so add to one
// list before a single hasErrors check, and the host sees the errors of all of them at once. The
// value must not be used before that check.
Value take(Decoded decoded, Diagnostics& diagnostics) {
  append(diagnostics, std::move(decoded.diagnostics));
  return std::move(decoded.value);
}

Diagnostic notConfigured() { return error("the provider is not configured: ConfigureProvider has not succeeded"); }

// Every result opens with its diagnostics, the first of its members by name.
ResultText withDiagnostics(const Diagnostics& diagnostics) {
  ResultText result;
  result.member("diagnostics", encodeDiagnostics(diagnostics));
  return result;
}

std::string onlyDiagnostics(const Diagnostics& diagnostics) { return withDiagnostics(diagnostics).take(); }

// A result whose state member is null.
std::string withNullState(const char* name, const Diagnostics& diagnostics) {
  // For import and data-source reads, which have no earlier state to echo when they fail.
  return std::move(withDiagnostics(diagnostics).member(name, nullptr)).take();
}

// The answer of a validation call. Kind errors come first: validating values that did not
// decode would only repeat them.
std::expected<std::string, std::string> validation(const Schema& schema, json::Element params,
                                                   const std::vector<std::string>& exactlyOneOf = {}) {
  // Required means that the member must be present; an explicit null still passes.
  auto config = objectMember(params, "config", true);
  if (!config) return std::unexpected(config.error());
  auto unknown = pathsMember(params, "config_unknown");
  if (!unknown) return std::unexpected(unknown.error());
  Diagnostics diagnostics;
  Value value = take(decodeConfig(schema, *config, *unknown), diagnostics);
  if (!hasErrors(diagnostics)) {
    append(diagnostics, validateConfig(schema, value));
    append(diagnostics, validateExactlyOneOf(exactlyOneOf, value));
  }
  return onlyDiagnostics(diagnostics);
}

// What validation refuses, refused again where a host may plan or apply without having
// validated, in the same words. Its warnings are left to the validation call, which a host
// that validates shows already.
void appendRefusals(Diagnostics& to, Diagnostics validated) {
  // Given one error and two warnings, only the error is appended.
  std::erase_if(validated, [](const Diagnostic& diagnostic) { return diagnostic.severity != Severity::Error; });
  append(to, std::move(validated));
}

ProviderDefinition withIdAttributes(ProviderDefinition provider) {
  // The bindings are references, so each schema is moved out, extended and put back in place in
  // the function's own copy of the provider.
  for (auto& [type, resource] : provider.resources) resource.schema = withIdAttribute(std::move(resource.schema));
  for (auto& [type, dataSource] : provider.dataSources)
    dataSource.schema = withIdAttribute(std::move(dataSource.schema));
  return provider;
}

}  // namespace

// The id attributes go in before provider_ is set. As provider_ is const from then on, calls on
// many threads read it without a lock, and pointers to its definitions stay valid as long as the
// Dispatcher does.
Dispatcher::Dispatcher(ProviderDefinition provider) : provider_(withIdAttributes(std::move(provider))) {}

// The keys view string literals and the map is static, so the pointer returned stays valid for the
// whole run. A new protocol method needs its line here, or handle answers that it is unknown.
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

// Checks what all methods share before calling one: the name must be known and the params an
// object or null. The method name is checked first, so an unknown one is reported whatever its
// params are.
Dispatcher::Reply Dispatcher::handle(std::string_view method, Params params) {
  const Method* serve = find(method);
  if (serve == nullptr) return protocolError("unknown method \"%s\"", method);
  json::Element given = params.object();
  if (given.kind() != json::Node::Kind::Object && !given.isNull()) {
    return protocolError("params of %s must be an object", method);
  }
  // Null params count as an empty object, so GetSchema works without any and the other methods
  // report the member they lack. The document is static because the params that replace the given
  // ones refer to it.
  static const json::Document kNoParams = *json::readDocument("{}");
  if (given.isNull()) params = Params(nullptr, kNoParams.root());
  auto type = member(params.object(), "type");
  // Looked at for the log alone: a missing or wrongly typed "type" is no error here, and the
  // methods that need one refuse it through textMember. The log line names the method and type but
  // no attribute values.
  if (type && type->kind() == json::Node::Kind::String) {
    base::logf("[DEBUG] plugin: %s %s", method, type->string());
  } else {
    base::logf("[DEBUG] plugin: %s", method);
  }
  // An exception from a method or a callback beneath it ends as a protocol error for this one
  // request instead of leaving handle.
  try {
    return (this->*(*serve))(params);
  } catch (const std::exception& e) {
    return protocolError("%s failed: %s", method, e.what());
  } catch (...) {
    return protocolError("%s failed", method);
  }
}

// Returns a copy made under the lock. Meta shares ownership of its value, so a call that holds the
// copy keeps working with it even if ConfigureProvider puts another in its place meanwhile.
std::optional<Meta> Dispatcher::meta() const {
  std::lock_guard lock(metaMutex_);
  return meta_;
}

// Finds the definition that params name by "type". The pointer leads into provider_ and is not
// null when the lookup succeeds.
std::expected<const ResourceDefinition*, std::string> Dispatcher::resource(json::Element params) const {
  auto type = textMember(params, "type");
  if (!type) return std::unexpected(type.error());
  auto found = provider_.resources.find(*type);
  if (found == provider_.resources.end()) return protocolError("unknown resource type \"%s\"", *type);
  return &found->second;
}

std::expected<const DataSourceDefinition*, std::string> Dispatcher::dataSource(json::Element params) const {
  auto type = textMember(params, "type");
  if (!type) return std::unexpected(type.error());
  auto found = provider_.dataSources.find(*type);
  if (found == provider_.dataSources.end()) return protocolError("unknown data source type \"%s\"", *type);
  return &found->second;
}

// Needs neither params nor a configured provider. The schemas it writes already carry the id
// attributes added by the constructor.
Dispatcher::Reply Dispatcher::getSchema(Params&) {
  std::string text;
  writeJson(text, encodeSchema(provider_));
  return text;
}

Dispatcher::Reply Dispatcher::validateProviderConfig(Params& given) {
  json::Element params = given.object();
  return validation(provider_.schema, params);
}

// Decodes the configuration and runs the provider's configure step. No unknown paths are read
// here, unlike in the validation calls.
Dispatcher::Reply Dispatcher::configureProvider(Params& given) {
  json::Element params = given.object();
  auto config = objectMember(params, "config", true);
  if (!config) return std::unexpected(config.error());
  Diagnostics diagnostics;
  Value value = take(decodeConfig(provider_.schema, *config), diagnostics);
  if (!hasErrors(diagnostics)) {
    // The qualified name is needed: inside the class the plain one finds the member function,
    // which hides the namespace's. The same holds for the plan, apply, read and import calls
    // below.
    auto configured = plugin::configureProvider(provider_, value);
    append(diagnostics, std::move(configured.diagnostics));
    // Without a new meta the old one stays, so a failed second configuration leaves calls running
    // on the first. The lock covers just the assignment; configure itself runs outside it and
    // holds up no other call.
    if (configured.meta) {
      std::lock_guard lock(metaMutex_);
      meta_ = std::move(configured.meta);
    }
  }
  return onlyDiagnostics(diagnostics);
}

Dispatcher::Reply Dispatcher::validateResourceConfig(Params& given) {
  json::Element params = given.object();
  auto definition = resource(params);
  if (!definition) return std::unexpected(definition.error());
  return validation((*definition)->schema, params);
}

Dispatcher::Reply Dispatcher::validateDataSourceConfig(Params& given) {
  json::Element params = given.object();
  auto definition = dataSource(params);
  if (!definition) return std::unexpected(definition.error());
  // Only data sources pass an exactlyOneOf list; for resources and the provider it stays empty.
  return validation((*definition)->schema, params, (*definition)->exactlyOneOf);
}

// Checks the request's form first, then that the provider is configured, then the values. Faults
// of form are protocol errors; from the configuration check on, each failure is a result that
// echoes the prior state.
Dispatcher::Reply Dispatcher::planResourceChange(Params& given) {
  json::Element params = given.object();
  auto definition = resource(params);
  if (!definition) return std::unexpected(definition.error());
  auto prior = objectMember(params, "prior_state", true);
  if (!prior) return std::unexpected(prior.error());
  auto config = objectMember(params, "config", true);
  if (!config) return std::unexpected(config.error());
  auto unknown = pathsMember(params, "config_unknown");
  if (!unknown) return std::unexpected(unknown.error());

  // A call that cannot plan says the prior state still holds.
  auto unplanned = [&](const Diagnostics& diagnostics) {
    return std::move(withDiagnostics(diagnostics)
                         .echo("planned_state", *prior)
                         .member("planned_unknown", nlohmann::json::array())
                         .member("requires_replace", nlohmann::json::array()))
        .take();
  };
  // Only tests that a meta is there, since planning is not handed one.
  if (!meta()) return unplanned({notConfigured()});
  const Schema& schema = (*definition)->schema;
  Diagnostics diagnostics;
  Value priorState = take(decodeState(schema, *prior), diagnostics);
  Value configValue = take(decodeConfig(schema, *config, *unknown), diagnostics);
  // What validation refuses is not planned, for a host that plans without validating.
  if (!hasErrors(diagnostics) && !configValue.isNull()) {
    appendRefusals(diagnostics, validateConfig(schema, configValue));
  }
  if (hasErrors(diagnostics)) return unplanned(diagnostics);
  // Must come after the last use of unplanned, which echoes *prior out of the request's document.
  // From here on only the decoded values may be used, not prior or config.
  given.release();

  Plan plan = plugin::planResourceChange(**definition, priorState, configValue);
  append(diagnostics, std::move(plan.diagnostics));
  // What the plan no longer needs goes before its answer is written, the largest thing made.
  configValue = Value();
  priorState = Value();
  ResultText result = withDiagnostics(diagnostics);
  // Writing the state also yields the paths of its unknown values, which the result reports
  // separately as planned_unknown. The paths are held on their own, so the planned value can be
  // dropped before they are encoded.
  std::vector<Path> plannedUnknown = result.state("planned_state", schema, plan.planned);
  plan.planned = Value();
  result.member("planned_unknown", encodePaths(plannedUnknown))
      .member("requires_replace", encodePaths(plan.requiresReplace));
  return std::move(result).take();
}

// Follows the same order as planning, but hands the meta to the callbacks and works from the
// planned state instead of a configuration.
Dispatcher::Reply Dispatcher::applyResourceChange(Params& given) {
  json::Element params = given.object();
  auto definition = resource(params);
  if (!definition) return std::unexpected(definition.error());
  auto prior = objectMember(params, "prior_state", true);
  if (!prior) return std::unexpected(prior.error());
  auto planned = objectMember(params, "planned_state", true);
  if (!planned) return std::unexpected(planned.error());
  auto unknown = pathsMember(params, "planned_unknown");
  if (!unknown) return std::unexpected(unknown.error());

  // Echoing the prior state tells the host that nothing was changed; it is used only before the
  // apply starts and before the document is released.
  auto unapplied = [&](const Diagnostics& diagnostics) {
    return std::move(withDiagnostics(diagnostics).echo("new_state", *prior)).take();
  };
  // One copy serves the whole call, so the check and the apply see the same meta.
  auto current = meta();
  if (!current) return unapplied({notConfigured()});
  const Schema& schema = (*definition)->schema;
  Diagnostics diagnostics;
  Value priorState = take(decodeState(schema, *prior), diagnostics);
  Value plannedState = take(decodeState(schema, *planned, *unknown), diagnostics);
  // The apply works from the planned state, so that is what is checked: nothing is sent for
  // a plan that validation would have refused.
  if (!hasErrors(diagnostics) && !plannedState.isNull()) {
    appendRefusals(diagnostics, validatePlanned(schema, plannedState));
  }
  if (hasErrors(diagnostics)) return unapplied(diagnostics);
  given.release();

  StateResult applied = plugin::applyResourceChange(**definition, *current, priorState, plannedState);
  priorState = Value();
  plannedState = Value();
  ResultText result = withDiagnostics(applied.diagnostics);
  // After an apply the state written is the one it returned, even when its diagnostics hold
  // errors, and not the prior one: part of the change may have been made.
  result.state("new_state", schema, applied.state);
  return std::move(result).take();
}

Dispatcher::Reply Dispatcher::readResource(Params& given) {
  json::Element params = given.object();
  auto definition = resource(params);
  if (!definition) return std::unexpected(definition.error());
  auto state = objectMember(params, "state", true);
  if (!state) return std::unexpected(state.error());

  auto unread = [&](const Diagnostics& diagnostics) {
    return std::move(withDiagnostics(diagnostics).echo("new_state", *state)).take();
  };
  auto current = meta();
  if (!current) return unread({notConfigured()});
  const Schema& schema = (*definition)->schema;
  Diagnostics diagnostics;
  Value value = take(decodeState(schema, *state), diagnostics);
  // A null state has no object to read, so it is echoed without running a callback. The echo needs
  // the document, hence the release only afterwards.
  if (hasErrors(diagnostics) || value.isNull()) return unread(diagnostics);
  given.release();

  StateResult read = plugin::readResource(**definition, *current, value);
  value = Value();
  ResultText result = withDiagnostics(read.diagnostics);
  result.state("new_state", schema, read.state);
  return std::move(result).take();
}

// Takes just a type and an identifier. There is no state to decode, and a provider not yet
// configured is answered with a null state.
Dispatcher::Reply Dispatcher::importResourceState(Params& given) {
  json::Element params = given.object();
  auto definition = resource(params);
  if (!definition) return std::unexpected(definition.error());
  auto id = textMember(params, "id");
  if (!id) return std::unexpected(id.error());

  auto current = meta();
  if (!current) return withNullState("state", {notConfigured()});
  StateResult imported = plugin::importResourceState(**definition, *current, *id);
  ResultText result = withDiagnostics(imported.diagnostics);
  result.state("state", (*definition)->schema, imported.state);
  return std::move(result).take();
}

// Reads from a configuration alone. With no prior state to fall back on, a missing meta or a
// failed decode gives a null state, and the callback is not run.
Dispatcher::Reply Dispatcher::readDataSource(Params& given) {
  json::Element params = given.object();
  auto definition = dataSource(params);
  if (!definition) return std::unexpected(definition.error());
  auto config = objectMember(params, "config", true);
  if (!config) return std::unexpected(config.error());

  auto current = meta();
  if (!current) return withNullState("state", {notConfigured()});
  const Schema& schema = (*definition)->schema;
  Diagnostics diagnostics;
  Value value = take(decodeConfig(schema, *config), diagnostics);
  if (hasErrors(diagnostics)) return withNullState("state", diagnostics);

  StateResult read = plugin::readDataSource(**definition, *current, value);
  ResultText result = withDiagnostics(read.diagnostics);
  result.state("state", schema, read.state);
  return std::move(result).take();
}

}  // namespace plugin
