/*
 * Runs a provider's callbacks for applying, reading, importing and configuring, and turns their
 * outcome into a state or meta value plus diagnostics. The planned or current values go into a
 * ResourceHandle, the callback works on that handle, and the result is built from what it left
 * there, in several cases even after a failure. Exceptions from a callback are caught and become
 * errors. Data source and provider configurations first get their defaults and are checked, and an
 * error there keeps the callback from running.
 */
#include "plugin/lifecycle.hpp"

#include <exception>

#include "base/format.hpp"
#include "plugin/handle.hpp"
#include "plugin/validate.hpp"

namespace plugin {

namespace {

// The return type is the callback's own, so it must be one that an error can convert to, such as a
// Status. Arguments pass by reference: what a callback stored in the handle before it threw is
// still there for the caller.
template <class Callback, class... Args>
auto guarded(std::string_view what, const Callback& callback, Args&... args) -> decltype(callback(args...)) {
  try {
    return callback(args...);
  } catch (const std::exception& e) {
    return base::failf("%s failed with an exception: %s", what, e.what());
  } catch (...) {
    return base::failf("%s failed with an exception", what);
  }
}

base::Status run(std::string_view what, const ResourceCallback& callback, ResourceHandle& handle, const Meta& meta) {
  if (!callback) return base::failf("this resource type has no %s", what);
  return guarded(what, callback, handle, meta);
}

void report(const base::Status& status, const ResourceHandle& handle, Diagnostics& diagnostics) {
  // Warnings go in whether or not the callback succeeded, and ahead of its error.
  append(diagnostics, handle.warnings());
  if (!status) {
    diagnostics.push_back(error(status.error().message));
    // These two fields belong to the error pushed just above, so nothing may be added to
    // diagnostics in between.
    diagnostics.back().mayHaveTakenEffect = status.error().mayHaveTakenEffect;
    diagnostics.back().cause = status.error().cause;
  }
}

// A callback that assigned the empty identifier said the object is gone.
Value unlessGone(const ResourceHandle& handle, const Value& base) {
  // id() falls back to the planned identifier when none was assigned, so an empty one there gives
  // a null state too.
  return handle.id().empty() ? Value() : handle.stateOver(base);
}

StateResult create(const ResourceDefinition& resource, const Meta& meta, const Value& planned) {
  ResourceHandle handle(resource.schema, Value(), planned);
  StateResult result;
  auto status = run("create", resource.create, handle, meta);
  report(status, handle, result.diagnostics);
  // Only a missing assignment is an error here. A create that assigned "" passes this test and
  // ends with a null state.
  if (status && !handle.assignedId())
    result.diagnostics.push_back(error("create succeeded but assigned no identifier"));
  // Built after a failure as well, so that an object made before the error is not lost: if the
  // callback assigns "a1" and then fails, the result holds both the error and a state with id
  // "a1".
  result.state = unlessGone(handle, planned);
  return result;
}

StateResult update(const ResourceDefinition& resource, const Meta& meta, const Value& prior, const Value& planned) {
  ResourceHandle handle(resource.schema, prior, planned);
  StateResult result;
  auto status = run("update", resource.update, handle, meta);
  report(status, handle, result.diagnostics);
  // A failed update falls back to the prior values except where the callback stored something. If
  // size goes from 1 to 2 and the callback fails, the state says 1, or 2 if it had stored 2 before
  // failing.
  result.state = unlessGone(handle, status ? planned : prior);
  return result;
}

StateResult remove(const ResourceDefinition& resource, const Meta& meta, const Value& prior) {
  ResourceHandle handle(resource.schema, prior, prior);
  StateResult result;
  auto status = run("delete", resource.remove, handle, meta);
  report(status, handle, result.diagnostics);
  // A failed delete keeps the object in the state, unless the callback also assigned the empty
  // identifier.
  result.state = status ? Value() : unlessGone(handle, prior);
  return result;
}

Value importState(const Schema& schema, const std::string& id) {
  Value::Entries entries;
  for (const auto& [name, attribute] : schema) entries.emplace(name, Value());
  // Assigned after the loop so that it replaces the null just entered when the schema declares id,
  // and adds the entry when it does not.
  entries.insert_or_assign(kIdAttribute, Value(id));
  return Value::map(std::move(entries));
}

Value defaultsOfInstances(const Attribute& attribute, const Value& instances, const Path& path,
                          Diagnostics& diagnostics);

Value defaultsOfObject(const Schema& schema, const Value& object, const Path& path, Diagnostics& diagnostics) {
  Value::Entries entries;
  for (const auto& [name, attribute] : schema) {
    Path at = child(path, name);
    Value value = object.get(name);
    if (value.isNull()) {
      // Three outcomes: an error, no default, or a value. After an error the value stays null and
      // the walk goes on, so one pass reports every default that cannot be made.
      auto resolved = attribute.resolveDefault();
      if (!resolved) diagnostics.push_back(error(resolved.error().message, at));
      if (resolved && *resolved) value = **resolved;
    }
    // Comes after the default is filled in, so blocks supplied by a default get their own nested
    // defaults too. A block value still unknown is passed on untouched.
    if (attribute.isBlock() && value.isKnown()) value = defaultsOfInstances(attribute, value, at, diagnostics);
    entries.emplace(name, std::move(value));
  }
  return Value::map(std::move(entries));
}

Value defaultsOfInstances(const Attribute& attribute, const Value& instances, const Path& path,
                          Diagnostics& diagnostics) {
  Value::Items items;
  std::int64_t index = 0;
  for (const auto& instance : instances.asList()) {
    Path at = child(path, index++);
    // elementBlock() is dereferenced unchecked; the one caller makes sure first that the attribute
    // is a block. An instance not yet known keeps its place, so the indexes in the paths stay
    // right.
    items.push_back(instance.isKnown()
                        ? defaultsOfObject(attribute.elementBlock()->attributes, instance, at, diagnostics)
                        : instance);
  }
  return attribute.kind() == Kind::Set ? Value::set(std::move(items)) : Value::list(std::move(items));
}

// The configuration with every value left out or null replaced by its default, nested
// blocks included; defaults that cannot be made are reported.
Value withDefaults(const Schema& schema, const Value& config, Diagnostics& diagnostics) {
  return defaultsOfObject(schema, config, {}, diagnostics);
}

}  // namespace

StateResult applyResourceChange(const ResourceDefinition& resource, const Meta& meta, const Value& prior,
                                const Value& planned) {
  // Must come first: with both null, the next line would run the delete callback on an object that
  // does not exist.
  if (prior.isNull() && planned.isNull()) return {};
  if (planned.isNull()) return remove(resource, meta, prior);
  if (prior.isNull()) return create(resource, meta, planned);
  return update(resource, meta, prior, planned);
}

StateResult readResource(const ResourceDefinition& resource, const Meta& meta, const Value& state) {
  ResourceHandle handle(resource.schema, state, state);
  StateResult result;
  report(run("read", resource.read, handle, meta), handle, result.diagnostics);
  // No check of the status: after a failed read the given state comes back, with anything already
  // stored laid over it, so an error alone does not drop the object.
  result.state = unlessGone(handle, state);
  return result;
}

StateResult importResourceState(const ResourceDefinition& resource, const Meta& meta, const std::string& id) {
  if (!resource.importById) return {Value(), {error("this resource type cannot be imported")}};
  // Prior and planned hold just the identifier, all else null, so the read callback has to find
  // the object through id().
  Value state = importState(resource.schema, id);
  ResourceHandle handle(resource.schema, state, state);
  StateResult result;
  auto status = run("read", resource.read, handle, meta);
  report(status, handle, result.diagnostics);
  if (!status) return result;
  // An empty identifier means a null state in readResource, but an import that finds nothing is an
  // error. An empty id passed in and not replaced by the callback ends here too.
  if (handle.id().empty()) {
    result.diagnostics.push_back(error(base::format("cannot import: no object has the id %s", id)));
    return result;
  }
  result.state = handle.stateOver(state);
  return result;
}

StateResult readDataSource(const DataSourceDefinition& dataSource, const Meta& meta, const Value& config) {
  StateResult result;
  Value planned = withDefaults(dataSource.schema, config, result.diagnostics);
  // Refused as validation refuses it, for a host that reads without validating.
  append(result.diagnostics, validateExactlyOneOf(dataSource.exactlyOneOf, planned));
  // Stops on errors from either the defaults or the check, before the callback can see a
  // configuration that was refused.
  if (hasErrors(result.diagnostics)) return result;
  ResourceHandle handle(dataSource.schema, Value(), planned);
  auto status = run("read", dataSource.read, handle, meta);
  report(status, handle, result.diagnostics);
  // Unlike readResource, a failure returns no state built from the handle: there is no earlier
  // state to preserve.
  if (!status) return result;
  // The host keeps a data source's state by its identifier, as it does a resource's.
  if (handle.id().empty()) {
    result.diagnostics.push_back(error("read succeeded but assigned no identifier"));
    return result;
  }
  result.state = handle.stateOver(planned);
  return result;
}

Configured configureProvider(const ProviderDefinition& provider, const Value& config) {
  Configured result;
  Value configured = withDefaults(provider.schema, config, result.diagnostics);
  // Validates the values with defaults filled in, the same ones the callback will see.
  append(result.diagnostics, validateConfig(provider.schema, configured));
  if (hasErrors(result.diagnostics)) return result;
  // A provider without a configure callback still succeeds and gets an empty Meta; the error
  // returns leave meta unassigned.
  if (!provider.configure) {
    result.meta = Meta();
    return result;
  }
  ResourceHandle handle(provider.schema, Value(), configured);
  auto meta = guarded("configure", provider.configure, handle);
  // Added before the outcome is tested, so warnings survive a failed configure. The callback
  // returns a Meta rather than a Status, so report is not used here.
  append(result.diagnostics, handle.warnings());
  if (!meta) {
    result.diagnostics.push_back(error(meta.error().message));
    return result;
  }
  result.meta = std::move(*meta);
  return result;
}

}  // namespace plugin
