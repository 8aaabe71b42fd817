#pragma once

// Import blocks bring objects that already exist into the state under a declared address:
//   "import": [{"to": "orvant_alert.cpu_high", "id": "1712345"}]
// in the configuration or in "imports.json" beside it, which holds only that member. A block
// for an address the state already holds is done, so that blocks may stay after the first
// apply: the object may since have been made again under another identifier.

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
  std::string file{};  // that holds it, to lead messages
};

// The name of the file of import blocks read beside a configuration.
inline constexpr std::string_view kImportsFile = "imports.json";

// The "import" member of a configuration (absent: none); every message says which block.
base::Result<std::vector<ImportBlock>> parseImports(const nlohmann::json& document, const std::string& file);
// The blocks of an imports file, {"import": [...]}.
base::Result<std::vector<ImportBlock>> parseImportsFile(std::string_view text, const std::string& file);

// Every block names a declared resource, no address or identifier is named twice, and no
// block brings in an identifier the state holds under another address. A block whose
// address the state holds is done; the notes name those held with another identifier.
base::Result<std::vector<std::string>> checkImports(const Configuration& configuration, const StateFile& state);

// The identifier an object of the state records ("" when none).
std::string recordedId(const nlohmann::json& state);

}  // namespace devhost
