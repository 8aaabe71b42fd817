#include "devhost/state.hpp"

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

// An item as it sits in the file's list, two levels in.
std::string indentedText(const StateEntry& entry) {
  std::string text = "    ";
  for (char c : itemOf(entry).dump(2, ' ', false, json::error_handler_t::replace)) {
    text += c;
    // Strings are escaped, so every line break is the layout's.
    if (c == '\n') text += "    ";
  }
  return text;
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
      if (file.find(entry->address) != nullptr) {
        return base::failf("%s holds two entries for %s; keep the one that describes the object and remove the other",
                           path, entry->address.text());
      }
      file.put(std::move(*entry));
    }
  }
  file.changed_ = false;
  return file;
}

const StateEntry* StateFile::find(const Address& address) const {
  auto found = entries_.find(address);
  return found == entries_.end() ? nullptr : &found->second.entry;
}

bool StateFile::put(StateEntry entry) {
  std::string text = indentedText(entry);
  auto [place, added] = entries_.try_emplace(entry.address);
  if (!added && place->second.text == text) return false;
  place->second = {std::move(entry), std::move(text)};
  changed_ = true;
  return true;
}

bool StateFile::remove(const Address& address) {
  if (entries_.erase(address) == 0) return false;
  changed_ = true;
  return true;
}

std::string StateFile::text() const {
  std::size_t size = 64;
  for (const auto& [address, stored] : entries_) size += stored.text.size() + 2;
  std::string contents;
  contents.reserve(size);
  // The layout of the document written with an indent of two, its members in key order.
  auto section = [&](Mode mode) {
    bool first = true;
    for (const auto& [address, stored] : entries_) {
      if (address.mode != mode) continue;
      contents += first ? "[\n" : ",\n";
      contents += stored.text;
      first = false;
    }
    contents += first ? "[]" : "\n  ]";
  };
  contents += "{\n  \"data\": ";
  section(Mode::Data);
  contents += ",\n  \"resources\": ";
  section(Mode::Managed);
  contents += base::format(",\n  \"version\": %d\n}\n", kVersion);
  return contents;
}

base::Status StateFile::checkWritable() const { return checkWritableBeside(path_, text()); }

std::optional<std::string> StateFile::takeChanges() {
  if (!changed_) return std::nullopt;
  changed_ = false;
  return text();
}

base::Status StateFile::save() {
  auto contents = takeChanges();
  if (!contents) return {};
  auto replaced = replaceFileAtomically(path_, *contents);
  if (!replaced) changed_ = true;
  return replaced;
}

base::Status StateRecorder::record(const Address& address, std::optional<StateEntry> entry) {
  std::unique_lock lock(mutex_);
  if (failure_) return std::unexpected(*failure_);
  if (!(entry ? file_.put(std::move(*entry)) : file_.remove(address))) return {};
  std::uint64_t mine = ++changes_;
  while (written_ < mine && !failure_) {
    if (writing_) {
      wrote_.wait(lock);
      continue;
    }
    // This thread writes for every change made so far, its own among them.
    writing_ = true;
    std::uint64_t covered = changes_;
    auto contents = file_.takeChanges();
    lock.unlock();
    auto written = contents ? replaceFileAtomically(file_.path(), *contents) : base::Status();
    lock.lock();
    writing_ = false;
    if (written) {
      written_ = covered;
    } else {
      failure_ = written.error();
    }
    wrote_.notify_all();
  }
  if (failure_) return std::unexpected(*failure_);
  return {};
}

std::optional<StateEntry> StateRecorder::find(const Address& address) const {
  std::lock_guard lock(mutex_);
  const StateEntry* entry = file_.find(address);
  return entry == nullptr ? std::nullopt : std::optional<StateEntry>(*entry);
}

}  // namespace devhost
