#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "devhost/address.hpp"

namespace devhost {

// One object as the state records it.
struct StateEntry {
  Address address{};
  nlohmann::json state{};                              // what the plug-in last returned
  std::vector<std::string> dependencies{};             // the objects its configuration referred to
  nlohmann::json sensitive = nlohmann::json::array();  // paths holding values taken from sensitive ones
};

// The state file:
//   {"version": 1,
//    "resources": [{"type", "name", "state", "dependencies", "sensitive"}],
//    "data": [{"type", "name", "state"}]}
// It may hold sensitive values, so it is readable by its owner only.
class StateFile {
 public:
  // An empty state when the file does not exist.
  static base::Result<StateFile> load(const std::string& path);

  const std::string& path() const { return path_; }
  const std::vector<StateEntry>& entries() const { return entries_; }  // ordered by address
  const StateEntry* find(const Address& address) const;

  void put(StateEntry entry);
  void remove(const Address& address);

  // Writes the file atomically; nothing is written when it would not change.
  base::Status save();

 private:
  std::string text() const;

  std::string path_;
  std::vector<StateEntry> entries_;
  std::optional<std::string> written_;  // the file's contents as last read or written
};

}  // namespace devhost
