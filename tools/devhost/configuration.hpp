#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "devhost/address.hpp"
#include "devhost/imports.hpp"
#include "devhost/moves.hpp"
#include "devhost/positions.hpp"

namespace devhost {

// One object the configuration declares, with its body as written.
struct Declaration {
  Address address;
  nlohmann::json body{};
};

// A configuration file:
//   {"provider": {"orvant": {...}},
//    "resource": {"orvant_alert": {"cpu": {...}}},
//    "data": {"orvant_default_user_group": {"g": {...}}},
//    "import": [{"to": "orvant_alert.cpu", "id": "..."}],
//    "moved": [{"from": "orvant_alert.cpu", "to": "orvant_alert.cpu_high"}]}
struct Configuration {
  std::string file{};          // as given, to lead messages
  std::string providerName{};  // "" when there is no provider block
  nlohmann::json provider = nlohmann::json::object();
  std::vector<Declaration> declarations{};  // ordered by address
  std::vector<ImportBlock> imports{};       // as written
  std::vector<MoveBlock> moves{};           // as written
  Positions positions{};                    // of the values in the file

  const ImportBlock* importOf(const Address& address) const;

  const Declaration* find(const Address& address) const;
  // "FILE:LINE:COLUMN" of the value at `path` inside the object's body (or of the nearest
  // value around it); a null address stands for the provider block.
  std::string place(const Address* address, const nlohmann::json& path) const;
  std::optional<Positions::LineColumn> lineColumn(const Address* address, const nlohmann::json& path) const;
};

// Reads and checks the shape of a configuration; every message says where.
base::Result<Configuration> loadConfiguration(const std::string& file);
base::Result<Configuration> parseConfiguration(std::string_view text, const std::string& file);

}  // namespace devhost
