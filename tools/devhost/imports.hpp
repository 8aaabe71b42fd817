#pragma once

// Import blocks bring objects that already exist into the state under a declared address:
//   "import": [{"to": "orvant_alert.cpu_high", "id": "1712345"}]
// A block for an address the state already holds with that identifier does nothing, so a
// configuration may keep its blocks after the first apply.

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "devhost/address.hpp"

namespace devhost {

struct Configuration;
class StateFile;

struct ImportBlock {
  Address to{};
  std::string id{};
};

// The "import" member of a configuration (absent: none); every message says which block.
base::Result<std::vector<ImportBlock>> parseImports(const nlohmann::json& document, const std::string& file);

// Every block names a declared resource, no address or identifier is named twice, and none
// contradicts the state: its address held with another identifier, or its identifier held
// under another address.
base::Status checkImports(const Configuration& configuration, const StateFile& state);

// The identifier an object of the state records ("" when none).
std::string recordedId(const nlohmann::json& state);

}  // namespace devhost
