#include "devhost/state.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <future>

#include "common/files.hpp"
#include "devhost/json_file.hpp"

namespace devhost {

namespace {

using nlohmann::json;

constexpr int kVersion = 1;

// The state holds sensitive values in plain text: only its owner may read it.
constexpr mode_t kOwnerOnly = 0600;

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

json intentItem(const Address& address, const std::string& plannedName) {
  return {{"type", address.type}, {"name", address.name}, {"planned_name", plannedName}};
}

// Where an intent comes back from the file or the journal.
base::Result<Intent> intentOf(const json& item, const std::string& path) {
  if (!item.is_object() || !item.contains("type") || !item["type"].is_string() || !item.contains("name") ||
      !item["name"].is_string() || !item.contains("planned_name") || !item["planned_name"].is_string()) {
    return base::failf("%s: every intent needs a \"type\", a \"name\" and a \"planned_name\"", path);
  }
  return Intent{.address = {Mode::Managed, item["type"], item["name"]}, .plannedName = item["planned_name"]};
}

// A journal record's checksum: the CRC-32 of its payload, which tells every flipped bit and
// every damaged run of up to 32 bits.
std::uint32_t checksumOf(std::string_view payload) {
  uLong sum = crc32(0L, Z_NULL, 0);
  // zlib takes at most a uInt at a time.
  while (!payload.empty()) {
    auto part = static_cast<uInt>(std::min<std::size_t>(payload.size(), 1u << 30));
    sum = crc32(sum, reinterpret_cast<const Bytef*>(payload.data()), part);
    payload.remove_prefix(part);
  }
  return static_cast<std::uint32_t>(sum);
}

std::string hexOf(std::uint32_t sum) {
  constexpr std::string_view kDigits = "0123456789abcdef";
  std::string text(8, '0');
  for (int i = 7; i >= 0; --i, sum >>= 4) text[static_cast<std::size_t>(i)] = kDigits[sum & 0xf];
  return text;
}

// The payload framed as a record: its size, its checksum, a line break, the payload.
std::string recordOf(std::string_view payload) {
  return std::to_string(payload.size()) + " " + hexOf(checksumOf(payload)) + "\n" + std::string(payload);
}

// A record's first line: its size, and its checksum unless an earlier version wrote it.
struct RecordHead {
  std::size_t size = 0;
  std::optional<std::uint32_t> checksum;
};

std::optional<RecordHead> headOf(std::string_view line) {
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  std::string_view digits = line.substr(0, line.find(' '));
  if (digits.empty() || digits.size() > 18 || !std::ranges::all_of(digits, isDigit)) return std::nullopt;
  RecordHead head{.size = std::stoull(std::string(digits)), .checksum = std::nullopt};
  if (digits.size() == line.size()) return head;
  std::string_view sum = line.substr(digits.size() + 1);
  auto isHex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
  if (sum.size() != 8 || !std::ranges::all_of(sum, isHex)) return std::nullopt;
  head.checksum = static_cast<std::uint32_t>(std::stoul(std::string(sum), nullptr, 16));
  return head;
}

// An item as it sits in the file's list, two levels in.
std::string indentedText(const json& item) {
  std::string text = "    ";
  for (char c : item.dump(2, ' ', false, json::error_handler_t::replace)) {
    text += c;
    // Strings are escaped, so every line break is the layout's.
    if (c == '\n') text += "    ";
  }
  return text;
}

}  // namespace

base::Result<std::string> resolveStatePath(const std::string& path) {
  // As many links as the system follows in one path.
  constexpr int kMaxLinks = 40;
  std::filesystem::path resolved = path;
  for (int links = 0;; ++links) {
    struct stat info {};
    if (::lstat(resolved.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return resolved.string();
    if (links == kMaxLinks) return base::failf("cannot follow the state %s: %s", path, std::strerror(ELOOP));
    std::error_code error;
    auto target = std::filesystem::read_symlink(resolved, error);
    if (error) return base::failf("cannot follow the state %s: %s: %s", path, resolved.string(), error.message());
    resolved = target.is_absolute() ? target : resolved.parent_path() / target;
  }
}

base::Result<StateLock> StateLock::take(const std::string& statePath, Mode mode) {
  std::string path = statePath + ".lock";
  bool exclusive = mode == Mode::Exclusive;
  // Not inherited, so that a plug-in outliving a killed run does not keep the state held.
  int fd = ::open(path.c_str(), exclusive ? O_RDWR | O_CREAT | O_CLOEXEC : O_RDONLY | O_CLOEXEC, 0600);
  if (fd < 0 && !exclusive && errno == ENOENT) {
    // Made, so that a run that changes the state cannot start while this one reads it.
    fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0 && (errno == EROFS || errno == EACCES || errno == EPERM)) return StateLock(-1, false);
  }
  if (fd < 0) return base::failf("cannot lock the state %s: %s: %s", statePath, path, std::strerror(errno));
  if (::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
    int error = errno;
    std::string holder;
    if (error == EWOULDBLOCK) {
      char text[32] = {};
      ssize_t got = ::pread(fd, text, sizeof text - 1, 0);
      holder = got > 0 ? std::string(text, static_cast<std::size_t>(got)) : "";
      while (!holder.empty() && (holder.back() == '\n' || holder.back() == ' ')) holder.pop_back();
    }
    ::close(fd);
    if (error != EWOULDBLOCK)
      return base::failf("cannot lock the state %s: %s: %s", statePath, path, std::strerror(error));
    // Runs that share the lock name no one.
    if (holder.empty() || !std::ranges::all_of(holder, [](char c) { return c >= '0' && c <= '9'; })) holder = "unknown";
    return base::failf("the state %s is in use by another run (pid %s); nothing was done", statePath, holder);
  }
  if (!exclusive) return StateLock(fd, false);
  std::string pid = std::to_string(::getpid()) + "\n";
  // Only for the message another run shows; the lock holds without it.
  if (::ftruncate(fd, 0) == 0) [[maybe_unused]]
    auto written = ::pwrite(fd, pid.data(), pid.size(), 0);
  return StateLock(fd, true);
}

StateLock::~StateLock() {
  if (fd_ < 0) return;
  // Still held here: a run refused by readers that come after this one must not name it.
  if (named_) [[maybe_unused]]
    auto emptied = ::ftruncate(fd_, 0);
  ::close(fd_);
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
  auto journal = common::readFile(file.journalPath());
  if (!journal) return std::unexpected(journal.error());
  auto text = common::readFile(path);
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
  if (auto items = document->find("intents"); items != document->end()) {
    if (!items->is_array()) return base::failf("%s: \"intents\" must be a list", path);
    for (const auto& item : *items) {
      auto intent = intentOf(item, path);
      if (!intent) return std::unexpected(intent.error());
      intents_[intent->address] = std::move(intent->plannedName);
    }
  }
  unjournaled_.clear();
  return {};
}

base::Status StateFile::replay(const std::string& journal) {
  std::string path = journalPath();
  std::optional<bool> summed;  // whether the journal's records carry checksums, as its first does
  std::size_t at = 0;
  for (int number = 1; at < journal.size(); ++number) {
    // Records are appended whole and synced one after another, so only the last can be cut
    // short; damage before the end is not a crash's doing, and not for us to guess past.
    auto damaged = [&] {
      return base::failf("%s is damaged at byte %d, before its end; the state %s does not hold what it records", path,
                         at, path_);
    };
    auto wrongSum = [&] {
      return base::failf(
          "%s is damaged at byte %d: record %d does not match its checksum; the state %s does not hold what it "
          "records",
          path, at, number, path_);
    };
    std::size_t lineEnd = journal.find('\n', at);
    if (lineEnd == std::string::npos) break;
    auto head = headOf(std::string_view(journal).substr(at, lineEnd - at));
    if (!head) return damaged();
    if (!summed) summed = head->checksum.has_value();
    if (*summed != head->checksum.has_value()) return damaged();
    std::string_view rest = std::string_view(journal).substr(lineEnd + 1);
    if (head->size > rest.size()) {
      // Cut short, or a length that was damaged: a record whose bytes up to the end hold
      // its sum is whole, and within a record every line break is followed by indentation,
      // so one followed by anything else begins a later record, which this one cannot be
      // the torn tail before.
      if (head->checksum && checksumOf(rest) == *head->checksum) return damaged();
      for (std::size_t brk = rest.find('\n'); brk != std::string::npos && brk + 1 < rest.size();
           brk = rest.find('\n', brk + 1)) {
        if (rest[brk + 1] != ' ') return damaged();
      }
      break;
    }
    std::string_view payload = rest.substr(0, head->size);
    std::size_t end = lineEnd + 1 + head->size;
    if (head->checksum && checksumOf(payload) != *head->checksum) {
      // What a crash leaves of a last record whose blocks were never written: zeros.
      if (end == journal.size() && payload.ends_with('\0')) break;
      return wrongSum();
    }
    auto record = parseJsonText(payload, path);
    if (!record || !record->is_object()) {
      if (end == journal.size() && !head->checksum) break;
      return damaged();
    }
    if (auto applied = apply(*record); !applied) return applied;
    at = end;
  }
  return {};
}

base::Status StateFile::apply(const json& record) {
  std::string path = journalPath();
  if (auto items = record.find("intents"); items != record.end() && items->is_array()) {
    for (const auto& item : *items) {
      auto intent = intentOf(item, path);
      if (!intent) return std::unexpected(intent.error());
      intents_[intent->address] = std::move(intent->plannedName);
    }
  }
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
  bool hadIntent = intents_.erase(entry.address) > 0;
  std::string text = indentedText(itemOf(entry));
  auto [place, added] = entries_.try_emplace(entry.address);
  if (!added && place->second.text == text) {
    // The record of the entry as it is tells a later read that the intent has ended.
    if (hadIntent) unjournaled_.insert(entry.address);
    return hadIntent;
  }
  unjournaled_.insert(entry.address);
  place->second = {std::move(entry), std::move(text)};
  return true;
}

bool StateFile::remove(const Address& address) {
  bool hadIntent = intents_.erase(address) > 0;
  if (entries_.erase(address) == 0 && !hadIntent) return false;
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
  if (!intents_.empty()) {
    contents += ",\n  \"intents\": [";
    bool first = true;
    for (const auto& [address, plannedName] : intents_) {
      contents += first ? "\n" : ",\n";
      contents += indentedText(intentItem(address, plannedName));
      first = false;
    }
    contents += "\n  ]";
  }
  contents += ",\n  \"resources\": ";
  section(Mode::Managed);
  contents += base::format(",\n  \"version\": %d\n}\n", kVersion);
  return contents;
}

base::Status StateFile::checkWritable() const { return common::checkWritable(path_, text(), kOwnerOnly); }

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
  return recordOf(payload);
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

std::vector<Intent> StateFile::intents() const {
  std::vector<Intent> intents;
  for (const auto& [address, plannedName] : intents_) intents.push_back({address, plannedName});
  return intents;
}

std::string StateFile::intend(Intent intent) {
  std::string payload = json{{"intents", {intentItem(intent.address, intent.plannedName)}}}.dump(
                            -1, ' ', false, json::error_handler_t::replace) +
                        "\n";
  intents_[intent.address] = std::move(intent.plannedName);
  unfolded_ = true;
  std::string record = recordOf(payload);
  journalBytes_ += record.size();
  return record;
}

base::Status StateFile::fold(const std::string& contents) const {
  if (auto replaced = common::replaceFile(path_, contents, kOwnerOnly); !replaced) return replaced;
  return removeSynced(journalPath());
}

base::Status StateFile::save() {
  if (unjournaled_.empty() && !unfolded_) return {};
  std::string contents = text();
  if (auto replaced = common::replaceFile(path_, contents, kOwnerOnly); !replaced) return replaced;
  unjournaled_.clear();
  unfolded_ = false;
  fileBytes_ = contents.size();
  journalBytes_ = 0;
  return removeSynced(journalPath());
}

StateRecorder::StateRecorder(StateFile& file) : file_(file) {}

StateRecorder::~StateRecorder() { stopWriter(); }

void StateRecorder::stopWriter() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (writer_.joinable()) writer_.join();
  std::lock_guard lock(mutex_);
  stopping_ = false;
}

base::Status StateRecorder::record(const Address& address, std::optional<StateEntry> entry, Then then) {
  std::unique_lock lock(mutex_);
  if (failure_) return std::unexpected(*failure_);
  if (!writer_.joinable()) writer_ = std::thread([this] { writeChanges(); });
  if (entry ? file_.put(std::move(*entry)) : file_.remove(address)) ++changes_;
  // A change that changes nothing waits for the ones before it all the same, so that what
  // it reports comes after them.
  waiting_.emplace_back(changes_, std::move(then));
  lock.unlock();
  changed_.notify_all();
  return {};
}

base::Status StateRecorder::afterWrites(Then then) {
  std::unique_lock lock(mutex_);
  if (failure_) return std::unexpected(*failure_);
  if (!writer_.joinable()) writer_ = std::thread([this] { writeChanges(); });
  waiting_.emplace_back(changes_, std::move(then));
  lock.unlock();
  changed_.notify_all();
  return {};
}

base::Status StateRecorder::waitFor(const std::function<base::Status(Then)>& start) {
  std::promise<base::Status> written;
  auto outcome = written.get_future();
  auto started = start([&written](const base::Status& status) { written.set_value(status); });
  if (!started) return started;
  return outcome.get();
}

base::Status StateRecorder::record(const Address& address, std::optional<StateEntry> entry) {
  return waitFor([&](Then then) { return record(address, std::move(entry), std::move(then)); });
}

base::Status StateRecorder::flush() {
  return waitFor([&](Then then) { return afterWrites(std::move(then)); });
}

base::Status StateRecorder::intend(Intent intent) {
  // Held through the append, so that no fold between the intent's note and its record
  // leaves it out of both the file and the journal.
  std::lock_guard append(appending_);
  std::string record;
  {
    std::lock_guard lock(mutex_);
    if (failure_) return std::unexpected(*failure_);
    record = file_.intend(std::move(intent));
  }
  // A kill leaves what was written; the next write's sync takes it to the disk.
  auto appended = appendUnsynced(file_.journalPath(), record);
  if (!appended) {
    std::lock_guard lock(mutex_);
    if (!failure_) failure_ = appended.error();
  }
  return appended;
}

void StateRecorder::writeChanges() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return stopping_ || !waiting_.empty(); });
    if (waiting_.empty()) return;
    if (!failure_ && written_ < changes_) {
      lock.unlock();
      std::unique_lock append(appending_);
      lock.lock();
      std::uint64_t covered = changes_;
      auto changes = file_.takeChanges();
      lock.unlock();
      base::Status recorded;
      base::Status folded;
      if (changes && changes->contents) {
        // The record goes first even when the file is replaced, so that the file always
        // holds what it held before and the journal, and a journal that outlives a crash
        // after the rename holds nothing newer than the file.
        recorded = appendSynced(file_.journalPath(), changes->record);
        if (recorded) folded = file_.fold(*changes->contents);
        append.unlock();
      } else if (changes) {
        recorded = appendUnsynced(file_.journalPath(), changes->record);
        // Intents may be appended while this syncs; they are then synced too.
        append.unlock();
        if (recorded) recorded = syncFile(file_.journalPath());
      } else {
        append.unlock();
      }
      lock.lock();
      // A fold that failed after its record was synced loses none of its changes: the
      // journal holds them, and is taken in when the state is next read.
      if (recorded) written_ = covered;
      if (!recorded) {
        failure_ = recorded.error();
      } else if (!folded) {
        failure_ = folded.error();
      }
    }
    // Everything written is reported, and after a failure everything else too.
    std::vector<std::pair<Then, base::Status>> ready;
    while (!waiting_.empty() && (waiting_.front().first <= written_ || failure_)) {
      base::Status status;
      if (waiting_.front().first > written_) status = std::unexpected(*failure_);
      ready.emplace_back(std::move(waiting_.front().second), std::move(status));
      waiting_.pop_front();
    }
    lock.unlock();
    for (auto& [then, status] : ready) {
      if (then) then(status);
    }
    lock.lock();
  }
}

base::Status StateRecorder::finish() {
  stopWriter();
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
