#include "devhost/state.hpp"

#include <algorithm>

#include "devhost/json_file.hpp"

namespace devhost {

namespace {

using nlohmann::json;

constexpr int kVersion = 1;

struct Section {
  const char* key;
  Mode mode;
};
constexpr Section kSections[] = {{"resources", Mode::Managed}, {"data", Mode::Data}};

base::Result<StateEntry> entryOf(const json& item, Mode mode, const std::string& path) {
  auto malformed = [&] { return base::failf("%s: every entry needs a \"type\", a \"name\" and a \"state\"", path); };
  if (!item.is_object() || !item.contains("type") || !item["type"].is_string() || !item.contains("name") ||
      !item["name"].is_string() || !item.contains("state") || !item["state"].is_object()) {
    return malformed();
  }
  StateEntry entry{.address = {mode, item["type"], item["name"]}, .state = item["state"]};
  if (auto dependencies = item.find("dependencies"); dependencies != item.end()) {
    if (!dependencies->is_array()) return malformed();
    for (const auto& dependency : *dependencies) {
      if (!dependency.is_string()) return malformed();
      entry.dependencies.push_back(dependency);
    }
  }
  if (auto sensitive = item.find("sensitive"); sensitive != item.end() && sensitive->is_array()) {
    entry.sensitive = *sensitive;
  }
  return entry;
}

json itemOf(const StateEntry& entry) {
  json item = {{"type", entry.address.type}, {"name", entry.address.name}, {"state", entry.state}};
  if (entry.address.mode == Mode::Managed) {
    item["dependencies"] = entry.dependencies;
    if (!entry.sensitive.empty()) item["sensitive"] = entry.sensitive;
  }
  return item;
}

}  // namespace

base::Result<StateFile> StateFile::load(const std::string& path) {
  StateFile file;
  file.path_ = path;
  auto text = readTextFile(path);
  if (!text) return std::unexpected(text.error());
  if (!*text) return file;
  auto document = parseJsonText(**text, path);
  if (!document) return std::unexpected(document.error());
  if (!document->is_object() || !document->contains("version") || (*document)["version"] != kVersion) {
    return base::failf("%s is not a state file of version %d", path, kVersion);
  }
  for (const auto& section : kSections) {
    auto items = document->find(section.key);
    if (items == document->end()) continue;
    if (!items->is_array()) return base::failf("%s: \"%s\" must be a list", path, section.key);
    for (const auto& item : *items) {
      auto entry = entryOf(item, section.mode, path);
      if (!entry) return std::unexpected(entry.error());
      file.put(std::move(*entry));
    }
  }
  file.written_ = std::move(**text);
  return file;
}

const StateEntry* StateFile::find(const Address& address) const {
  auto found = std::ranges::find(entries_, address, &StateEntry::address);
  return found == entries_.end() ? nullptr : &*found;
}

void StateFile::put(StateEntry entry) {
  auto place = std::ranges::lower_bound(entries_, entry.address, {}, &StateEntry::address);
  if (place != entries_.end() && place->address == entry.address) {
    *place = std::move(entry);
  } else {
    entries_.insert(place, std::move(entry));
  }
}

void StateFile::remove(const Address& address) {
  std::erase_if(entries_, [&](const StateEntry& entry) { return entry.address == address; });
}

std::string StateFile::text() const {
  json document = {{"version", kVersion}, {"resources", json::array()}, {"data", json::array()}};
  for (const auto& entry : entries_) {
    document[entry.address.mode == Mode::Data ? "data" : "resources"].push_back(itemOf(entry));
  }
  return document.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

base::Status StateFile::save() {
  std::string contents = text();
  if (written_ == contents) return {};
  if (auto replaced = replaceFileAtomically(path_, contents); !replaced) return replaced;
  written_ = std::move(contents);
  return {};
}

}  // namespace devhost
