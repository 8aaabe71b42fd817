#pragma once

// The reference pages of a plug-in, made from its GetSchema result and the example
// configurations:
//
//   auto pages = docgen::referencePages({.schema = result, .examples = index,
//                                        .plugin = "plinthar-provider-orvant", .provider = "orvant"});
//   // index.md, resources/<type>.md, data-sources/<type>.md
//
// Every fact on a page comes from the schema (kind, required or optional, default, the
// values allowed, whether a change replaces the object, sensitive, block limits, import and
// its identifier) or from the examples; the prose is the descriptions the schema carries,
// and a missing description leaves only the facts. A closed set of values is the schema's
// "allowed_values" or "allowed_keys", or else the list a description ends with in the form
// "= ['A', 'B']".

#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "docgen/examples.hpp"

namespace docgen {

struct Sources {
  nlohmann::json schema;  // the result of GetSchema
  ExampleIndex examples;
  std::string plugin;                   // the binary's name, the title of the index
  std::string provider;                 // the provider's name in configurations
  std::set<std::string> exported = {};  // the types `orvant-query export` writes
};

struct Page {
  std::string path;  // within the documentation folder: "resources/orvant_alert.md"
  std::string text;
};

// The folders whose pages are all generated.
inline constexpr const char* kResourcePages = "resources";
inline constexpr const char* kDataSourcePages = "data-sources";

// index.md first, then each resource's page and each data source's, by type name. Fails
// when the schema is not of the protocol's form.
base::Result<std::vector<Page>> referencePages(const Sources& sources);

// The README's tables of resource types and data sources, one line each (the summary's
// first sentence), linked to the pages under `docs`, the documentation folder as the README
// names it.
base::Result<std::string> typeTables(const nlohmann::json& schema, const std::string& docs);

// "orvant_alert: tags", one entry for each type without a summary and each attribute or
// block without a description, so that whoever adds them sees what is left.
std::vector<std::string> missingDescriptions(const nlohmann::json& schema);

}  // namespace docgen
