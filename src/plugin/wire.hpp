#pragma once

// JSON ↔ Value by schema, as values travel between host and plug-in.
//
//   decodeConfig(schema, element, unknown)  a configuration object: members left out are
//                                           not set, undeclared members are errors, a list
//                                           of blocks given as [] without attribute form
//                                           counts as no blocks (null)
//   decodeState(schema, element, unknown)   a state object: members the schema no longer
//                                           declares are dropped
//   encodeState(schema, value)              its text: every attribute present, nested
//                                           blocks with every attribute they declare,
//                                           unknown values as null with their paths listed;
//                                           null stays null
//   decodePaths / encodePaths               the *_unknown and requires_replace arrays
//   encodeDiagnostics                       the diagnostics array
//   encodeSchema(provider)                  the GetSchema result
//   member(params, "config")                the member of a request's object of that name
//   ResultText                              a result object written member by member
//
// Values are read from the request's document and written as text, without a tree of the
// whole value in between; the small members are trees of the protocol's JSON library.
// JSON null (or a member left out) is a null Value; a value whose path is listed in
// `unknown` is an unknown Value. Values of the wrong kind become error diagnostics naming
// their path (and never the value); the rest of the object is still decoded. Objects read
// as the host's JSON library reads them: a name given twice counts once, with its last
// value, and members are taken in ascending order of name.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "json/document.hpp"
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
  std::string text;
  std::vector<Path> unknown;
};

// `element` must be an object or null (null decodes to a null Value).
Decoded decodeConfig(const Schema& schema, json::Element element, const std::vector<Path>& unknown = {});
Decoded decodeState(const Schema& schema, json::Element element, const std::vector<Path>& unknown = {});
Encoded encodeState(const Schema& schema, const Value& state);

// The last member of `object` named `name`.
std::optional<json::Element> member(json::Element object, std::string_view name);

base::Result<std::vector<Path>> decodePaths(json::Element paths);
nlohmann::json encodePath(const Path& path);
nlohmann::json encodePaths(const std::vector<Path>& paths);

nlohmann::json encodeDiagnostics(const Diagnostics& diagnostics);

nlohmann::json encodeSchema(const ProviderDefinition& provider);

// A result object's text. Members are written in ascending order of name, the order the
// host has always received them in, and each at once, so that a large state is never held
// twice.
class ResultText {
 public:
  ResultText& member(std::string_view name, const nlohmann::json& value);
  // A value as the request gave it, written as the host's library would write it back.
  ResultText& echo(std::string_view name, json::Element value);
  // Returns the paths of the values still unknown.
  std::vector<Path> state(std::string_view name, const Schema& schema, const Value& state);
  std::string take() &&;

 private:
  void name(std::string_view name);

  std::string out_ = "{";
  std::string_view last_;  // the protocol's member names are literals
};

}  // namespace plugin
