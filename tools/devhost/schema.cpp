/*
 * Checks the schema a plug-in returned and answers questions about it. PluginSchema::from copies
 * the blocks into maps keyed by type name, and blockOf finds the one for an address; declares and
 * isSensitive then look names and paths up in such a block. Lookups go through memberOf, so a part
 * that is absent or not an object reads as not declared instead of throwing.
 */
#include "devhost/schema.hpp"

namespace devhost {

namespace {

using nlohmann::json;

// The pointer leads into `object` itself, so it must not outlive it.
const json* memberOf(const json& object, const std::string& key) {
  if (!object.is_object()) return nullptr;
  auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

// The key must be there, but an empty object under it is accepted and gives an empty map.
base::Result<std::map<std::string, json>> blocksOf(const json& result, const std::string& key) {
  const json* types = memberOf(result, key);
  if (types == nullptr || !types->is_object()) return base::failf("the plug-in's schema has no \"%s\"", key);
  std::map<std::string, json> blocks;
  for (const auto& [type, block] : types->items()) {
    if (!block.is_object()) return base::failf("the plug-in's schema of %s is not an object", type);
    blocks.emplace(type, block);
  }
  return blocks;
}

}  // namespace

base::Result<PluginSchema> PluginSchema::from(const json& result) {
  PluginSchema schema;
  auto resources = blocksOf(result, "resources");
  if (!resources) return std::unexpected(resources.error());
  auto dataSources = blocksOf(result, "data_sources");
  if (!dataSources) return std::unexpected(dataSources.error());
  // Unlike the two type lists, the provider's block is optional: without one the schema keeps its
  // empty object.
  if (const json* provider = memberOf(result, "provider"); provider != nullptr && provider->is_object()) {
    schema.provider = *provider;
  }
  schema.resources = std::move(*resources);
  schema.dataSources = std::move(*dataSources);
  return schema;
}

const json* PluginSchema::blockOf(const Address& address) const {
  const auto& types = address.mode == Mode::Data ? dataSources : resources;
  auto found = types.find(address.type);
  return found == types.end() ? nullptr : &found->second;
}

std::vector<std::string> PluginSchema::typeNames(Mode mode) const {
  std::vector<std::string> names;
  for (const auto& [type, block] : mode == Mode::Data ? dataSources : resources) names.push_back(type);
  return names;
}

std::string PluginSchema::providerName() const {
  std::string name;
  for (const auto* types : {&resources, &dataSources}) {
    for (const auto& [type, block] : *types) {
      // "orvant_alert" gives "orvant"; a type without an underscore counts whole, as find then
      // returns npos.
      std::string prefix = type.substr(0, type.find('_'));
      if (name.empty()) name = prefix;
      if (prefix != name) return "";
    }
  }
  return name;
}

bool declares(const json& block, const std::string& name) {
  for (const char* kind : {"attributes", "blocks"}) {
    const json* members = memberOf(block, kind);
    if (members != nullptr && memberOf(*members, name) != nullptr) return true;
  }
  return false;
}

// For ["rule", 0, "token"], "rule" leads to its nested block, 0 is skipped, and the flag of
// "token" decides. A path that ends on a block gives false, even when attributes inside it are
// sensitive.
bool isSensitive(const json& block, const json& path) {
  const json* current = &block;
  for (const auto& step : path) {
    if (!step.is_string()) continue;  // an element of a list or set of blocks
    const std::string& name = step.get_ref<const std::string&>();
    const json* attributes = memberOf(*current, "attributes");
    if (const json* attribute = attributes != nullptr ? memberOf(*attributes, name) : nullptr) {
      // The first attribute met settles it and later steps are not looked at, so a value inside a
      // sensitive attribute is sensitive too.
      return attribute->is_object() && attribute->value("sensitive", false);
    }
    const json* blocks = memberOf(*current, "blocks");
    const json* nested = blocks != nullptr ? memberOf(*blocks, name) : nullptr;
    const json* inner = nested != nullptr ? memberOf(*nested, "block") : nullptr;
    if (inner == nullptr) return false;
    current = inner;
  }
  return false;
}

}  // namespace devhost
