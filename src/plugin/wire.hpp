#pragma once

// JSON ↔ Value by schema, as values travel between host and plug-in.
//
//   decodeConfig(schema, json, unknown)   a configuration object: members left out are not
//                                         set, undeclared members are errors, a list of
//                                         blocks given as [] without attribute form counts
//                                         as no blocks (null)
//   decodeState(schema, json, unknown)    a state object: members the schema no longer
//                                         declares are dropped
//   encodeState(schema, value)            every attribute present, nested blocks with every
//                                         attribute they declare, unknown values as null
//                                         with their paths listed; null stays null
//   decodePaths / encodePaths             the *_unknown and requires_replace arrays
//   encodeDiagnostics                     the diagnostics array
//   encodeSchema(provider)                the GetSchema result
//
// JSON null (or a member left out) is a null Value; a value whose path is listed in
// `unknown` is an unknown Value. Values of the wrong kind become error diagnostics naming
// their path (and never the value); the rest of the object is still decoded.

#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "plugin/definition.hpp"
#include "plugin/diagnostics.hpp"
#include "plugin/schema.hpp"
#include "plugin/value.hpp"

namespace plugin {

struct Decoded {
  Value value;
  Diagnostics diagnostics;
};

struct Encoded {
  nlohmann::json json;
  std::vector<Path> unknown;
};

// `json` must be an object or null (null decodes to a null Value).
Decoded decodeConfig(const Schema& schema, const nlohmann::json& json, const std::vector<Path>& unknown = {});
Decoded decodeState(const Schema& schema, const nlohmann::json& json, const std::vector<Path>& unknown = {});
Encoded encodeState(const Schema& schema, const Value& state);

base::Result<std::vector<Path>> decodePaths(const nlohmann::json& json);
nlohmann::json encodePath(const Path& path);
nlohmann::json encodePaths(const std::vector<Path>& paths);

nlohmann::json encodeDiagnostics(const Diagnostics& diagnostics);

nlohmann::json encodeSchema(const ProviderDefinition& provider);

}  // namespace plugin
