#pragma once

// Apply, read, import, data-source read and provider configure: plain functions over
// values and definitions, the callbacks run through a ResourceHandle.
//
// Each callback error becomes one error diagnostic whose summary is the error's message;
// an exception escaping a callback becomes an error diagnostic as well. The state
// returned is the base state (planned, or prior/current where nothing new took hold) with
// every stored attribute replaced, the identifier as assigned and every value still unknown
// made null; it is null when the object does not exist (any more).
//
//   applyResourceChange  prior null: create; planned null: delete; otherwise update.
//                        Create: a success without an identifier is an error; a failure
//                        after an identifier was assigned returns that state with the
//                        error. Update: a failure returns the prior state (with what was
//                        stored), since the plan may not have taken hold. Delete: success
//                        gives null, failure the prior state. A callback that assigned ""
//                        gives null.
//   readResource         null when the read assigned ""; the current state on failure.
//   importResourceState  the identifier taken as is, then read; an error naming the
//                        identifier when the read finds nothing.
//   readDataSource       the configuration with defaults applied, then read; a success
//                        that assigned no identifier (or the empty one) is an error.
//   configureProvider    defaults (environment defaults included), validation, then the
//                        configure callback, whose Meta is returned on success.
// Schemas of resources and data sources must carry `id` (withIdAttribute).

#include <optional>
#include <string>

#include "plugin/definition.hpp"
#include "plugin/diagnostics.hpp"
#include "plugin/value.hpp"

namespace plugin {

struct StateResult {
  Value state;
  Diagnostics diagnostics;
};

struct Configured {
  std::optional<Meta> meta;
  Diagnostics diagnostics;
};

StateResult applyResourceChange(const ResourceDefinition& resource, const Meta& meta, const Value& prior,
                                const Value& planned);
StateResult readResource(const ResourceDefinition& resource, const Meta& meta, const Value& state);
StateResult importResourceState(const ResourceDefinition& resource, const Meta& meta, const std::string& id);
StateResult readDataSource(const DataSourceDefinition& dataSource, const Meta& meta, const Value& config);
Configured configureProvider(const ProviderDefinition& provider, const Value& config);

}  // namespace plugin
