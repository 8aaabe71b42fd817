#include "devhost/state.hpp"

#include "devhost/json_file.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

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

base::Result<StateLock> StateLock::take(const std::string& statePath) {
  std::string path = statePath + ".lock";
  // Not inherited, so that a plug-in outliving a killed run does not keep the state held.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return base::failf("cannot lock the state %s: %s: %s", statePath, path, std::strerror(errno));
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int error = errno;
    std::string holder;
    if (error == EWOULDBLOCK) {
      char text[32] = {};
      ssize_t got = ::pread(fd, text, sizeof text - 1, 0);
      holder = got > 0 ? std::string(text, static_cast<std::size_t>(got)) : "";
      while (!holder.empty() && (holder.back() == '\n' || holder.back() == ' ')) holder.pop_back();
    }
    ::close(fd);
    if (error != EWOULDBLOCK) return base::failf("cannot lock the state %s: %s: %s", statePath, path, std::strerror(error));
    if (holder.empty() || !std::ranges::all_of(holder, [](char c) { return c >= '0' && c <= '9'; })) holder = "unknown";
    return base::failf("the state %s is in use by another run (pid %s); nothing was done", statePath, holder);
  }
  std::string pid = std::to_string(::getpid()) + "\n";
  // Only for the message another run shows; the lock holds without it.
  if (::ftruncate(fd, 0) == 0) [[maybe_unused]] auto written = ::pwrite(fd, pid.data(), pid.size(), 0);
  return StateLock(fd);
}

StateLock::~StateLock() {
  if (fd_ >= 0) ::close(fd_);
}

base::Result<StateFile> StateFile::load(const std::string& path) {
  auto file = read(path);
  if (!file) return file;
  if (file->unfolded_) {
    if (auto saved = file->save(); !saved) return std::unexpected(saved.error());
  }
  return file;
}

base::Result<StateFile> StateFile::read(const std::string& path) {
  StateFile file;
  file.path_ = path;
  // The journal first: a fold that runs between the two reads leaves a file that holds all
  // the journal held.
  auto journal = readTextFile(file.journalPath());
  if (!journal) return std::unexpected(journal.error());
  auto text = readTextFile(path);
  if (!text) return std::unexpected(text.error());
  if (*text) {
    file.fileBytes_ = (*text)->size();
    if (auto parsed = file.parse(**text); !parsed) return std::unexpected(parsed.error());
  }
  if (*journal) {
    if (auto replayed = file.replay(**journal); !replayed) return std::unexpected(replayed.error());
    file.unjournaled_.clear();
    file.unfolded_ = true;
  }
  return file;
}

base::Status StateFile::parse(const std::string& text) {
  const std::string& path = path_;
  auto document = parseJsonText(text, path);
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
      if (find(entry->address) != nullptr) {
        return base::failf("%s holds two entries for %s; keep the one that describes the object and remove the other",
                           path, entry->address.text());
      }
      put(std::move(*entry));
    }
  }
  unjournaled_.clear();
  return {};
}

base::Status StateFile::replay(const std::string& journal) {
  std::string path = journalPath();
  std::size_t at = 0;
  while (at < journal.size()) {
    // Records are appended whole and synced one after another, so only the last can be cut
    // short; damage before the end is not a crash's doing, and not for us to guess past.
    auto damaged = [&] {
      return base::failf("%s is damaged at byte %d, before its end; the state %s does not hold what it records",
                         path, at, path_);
    };
    std::size_t lineEnd = journal.find('\n', at);
    if (lineEnd == std::string::npos) break;
    std::string_view digits(journal.data() + at, lineEnd - at);
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    if (digits.empty() || digits.size() > 18 || !std::ranges::all_of(digits, isDigit)) return damaged();
    std::size_t size = std::stoull(std::string(digits));
    std::size_t end = lineEnd + 1 + size;
    if (end > journal.size()) {
      // Cut short, or a length that was damaged: within a record every line break is
      // followed by indentation, so one followed by anything else begins a later record,
      // which this one cannot be the torn tail before.
      for (std::size_t brk = journal.find('\n', lineEnd + 1); brk != std::string::npos && brk + 1 < journal.size();
           brk = journal.find('\n', brk + 1)) {
        if (journal[brk + 1] != ' ') return damaged();
      }
      break;
    }
    auto record = parseJsonText(std::string_view(journal).substr(lineEnd + 1, size), path);
    if (!record || !record->is_object()) {
      if (end == journal.size()) break;
      return damaged();
    }
    if (auto applied = apply(*record); !applied) return applied;
    at = end;
  }
  return {};
}

base::Status StateFile::apply(const json& record) {
  std::string path = journalPath();
  for (const auto& section : kSections) {
    if (auto items = record.find(section.key); items != record.end() && items->is_array()) {
      for (const auto& item : *items) {
        auto entry = entryOf(item, section.mode, path);
        if (!entry) return std::unexpected(entry.error());
        put(std::move(*entry));
      }
    }
    auto removed = record.find("removed");
    if (removed == record.end() || !removed->is_object()) continue;
    if (auto items = removed->find(section.key); items != removed->end() && items->is_array()) {
      for (const auto& item : *items) {
        if (!item.is_object() || !item.contains("type") || !item["type"].is_string() || !item.contains("name") ||
            !item["name"].is_string()) {
          return base::failf("%s: every removed entry needs a \"type\" and a \"name\"", path);
        }
        remove({section.mode, item["type"], item["name"]});
      }
    }
  }
  return {};
}

const StateEntry* StateFile::find(const Address& address) const {
  auto found = entries_.find(address);
  return found == entries_.end() ? nullptr : &found->second.entry;
}

bool StateFile::put(StateEntry entry) {
  std::string text = indentedText(entry);
  auto [place, added] = entries_.try_emplace(entry.address);
  if (!added && place->second.text == text) return false;
  unjournaled_.insert(entry.address);
  place->second = {std::move(entry), std::move(text)};
  return true;
}

bool StateFile::remove(const Address& address) {
  if (entries_.erase(address) == 0) return false;
  unjournaled_.insert(address);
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

std::string StateFile::record() const {
  std::string payload = "{";
  json removed = json::object();
  for (const auto& section : kSections) {
    payload += base::format("\"%s\": [", section.key);
    bool first = true;
    for (const auto& address : unjournaled_) {
      if (address.mode != section.mode) continue;
      auto found = entries_.find(address);
      if (found == entries_.end()) {
        removed[section.key].push_back({{"type", address.type}, {"name", address.name}});
        continue;
      }
      payload += first ? "\n" : ",\n";
      payload += found->second.text;
      first = false;
    }
    payload += "], ";
  }
  payload += "\"removed\": " + removed.dump(-1, ' ', false, json::error_handler_t::replace) + "}\n";
  return std::to_string(payload.size()) + "\n" + payload;
}

std::optional<StateWrite> StateFile::takeChanges() {
  if (unjournaled_.empty()) return std::nullopt;
  StateWrite changes{.record = record(), .contents = std::nullopt};
  unjournaled_.clear();
  unfolded_ = true;
  journalBytes_ += changes.record.size();
  // Folding once the journal outgrows the file writes each byte of the file at most as
  // often as a record was written, and keeps the journal that a crash leaves short.
  if (journalBytes_ > fileBytes_) {
    changes.contents = text();
    fileBytes_ = changes.contents->size();
    journalBytes_ = 0;
    unfolded_ = false;
  }
  return changes;
}

base::Status StateFile::write(const StateWrite& changes) const {
  // The record goes first even when the file is replaced, so that the file always holds
  // what it held before and the journal, and a journal that outlives a crash after the
  // rename holds nothing newer than the file.
  if (auto appended = appendSynced(journalPath(), changes.record); !appended) return appended;
  if (!changes.contents) return {};
  if (auto replaced = replaceFileAtomically(path_, *changes.contents); !replaced) return replaced;
  return removeSynced(journalPath());
}

base::Status StateFile::save() {
  if (unjournaled_.empty() && !unfolded_) return {};
  std::string contents = text();
  if (auto replaced = replaceFileAtomically(path_, contents); !replaced) return replaced;
  unjournaled_.clear();
  unfolded_ = false;
  fileBytes_ = contents.size();
  journalBytes_ = 0;
  return removeSynced(journalPath());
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
    auto changes = file_.takeChanges();
    lock.unlock();
    auto written = changes ? file_.write(*changes) : base::Status();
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

base::Status StateRecorder::finish() {
  std::lock_guard lock(mutex_);
  if (!failure_) return file_.save();
  // What is on disk is what was acknowledged; the changes of the failed write and after
  // it are not to be recorded now, as their objects were reported as not recorded.
  auto acknowledged = StateFile::read(file_.path());
  if (!acknowledged) return std::unexpected(acknowledged.error());
  return acknowledged->save();
}

std::optional<StateEntry> StateRecorder::find(const Address& address) const {
  std::lock_guard lock(mutex_);
  const StateEntry* entry = file_.find(address);
  return entry == nullptr ? std::nullopt : std::optional<StateEntry>(*entry);
}

}  // namespace devhost
