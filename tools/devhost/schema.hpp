#pragma once

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "devhost/address.hpp"

namespace devhost {

// What GetSchema told of the types: one block per resource and data source type, each
// {"attributes": {...}, "blocks": {...}}.
struct PluginSchema {
  nlohmann::json provider = nlohmann::json::object();  // the provider's block
  std::map<std::string, nlohmann::json> resources;
  std::map<std::string, nlohmann::json> dataSources;

  static base::Result<PluginSchema> from(const nlohmann::json& result);

  // The block of an object's type; null when the plug-in does not offer the type.
  const nlohmann::json* blockOf(const Address& address) const;
  std::vector<std::string> typeNames(Mode mode) const;
  // The provider's name, which leads every type name ("orvant" of "orvant_alert"); "" when
  // the types do not agree on one.
  std::string providerName() const;
};

// Whether a block declares an attribute or a nested block of that name.
bool declares(const nlohmann::json& block, const std::string& name);

// Whether the value at `path` of an object of this block is marked sensitive, or lies
// inside one that is.
bool isSensitive(const nlohmann::json& block, const nlohmann::json& path);

}  // namespace devhost
