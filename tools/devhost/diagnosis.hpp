#pragma once

#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace devhost {

// The line that ends a run whose failures all share one cause that the user mends in the
// setup (a refused token, an address that cannot be reached, a refused certificate),
// naming it once: `failures` counts the plug-in's errors by the cause each carried ("" for
// none). Nothing when there were none, or when their causes differ or are not known.
// `providerConfig` and `providerBlock` (the configuration's provider block and its schema)
// say where the setting comes from: the block's attribute, or the variable it defaults to.
std::optional<std::string> sharedCause(const std::map<std::string, int>& failures, const nlohmann::json& providerConfig,
                                       const nlohmann::json& providerBlock);

}  // namespace devhost
