#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <ranges>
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
// It may hold sensitive values, so it is readable by its owner only. Each entry keeps its
// own text, so that writing the file costs its size and no more.
class StateFile {
 public:
  // An empty state when the file does not exist. Two entries for one object are refused:
  // which one holds is not for the development host to guess.
  static base::Result<StateFile> load(const std::string& path);

  const std::string& path() const { return path_; }
  auto entries() const {  // ordered by address
    return std::views::transform(entries_, [](const auto& item) -> const StateEntry& { return item.second.entry; });
  }
  const StateEntry* find(const Address& address) const;

  // Both tell whether what the file is to hold changed.
  bool put(StateEntry entry);
  bool remove(const Address& address);

  // Whether the file can be written: a file as large as its contents now is made beside
  // it, synced and removed, so that nothing is created that could not be recorded.
  base::Status checkWritable() const;

  // Writes the file atomically; nothing is written when nothing changed since it was read
  // or last written.
  base::Status save();

  // The contents to write when something changed since they were last taken.
  std::optional<std::string> takeChanges();

 private:
  struct Stored {
    StateEntry entry;
    std::string text;  // its item in the file, indented as it appears there
  };

  std::string text() const;

  std::string path_;
  std::map<Address, Stored> entries_;
  bool changed_ = false;
};

// Records in a state file the changes of many threads at once. A change is in the file on
// disk when `record` returns, so that a crash loses at most the objects in flight; one write
// covers every change that arrived while the previous write ran, so that the writes keep
// pace with the objects however many there are.
class StateRecorder {
 public:
  explicit StateRecorder(StateFile& file) : file_(file) {}

  // Puts the entry, or removes the object when there is none, and waits for a write that
  // covers it. Once a write failed, every later change fails with its error.
  base::Status record(const Address& address, std::optional<StateEntry> entry);

  // A copy, as the entry may change once the lock is left.
  std::optional<StateEntry> find(const Address& address) const;

 private:
  StateFile& file_;
  mutable std::mutex mutex_;
  std::condition_variable wrote_;
  std::uint64_t changes_ = 0;  // changes made to file_ so far
  std::uint64_t written_ = 0;  // of those, the ones on disk
  bool writing_ = false;
  std::optional<base::Error> failure_;
};

}  // namespace devhost
