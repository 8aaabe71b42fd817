#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <ranges>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "devhost/address.hpp"

namespace devhost {

// The file a state path names, symbolic links followed, so that every name of one state
// leads to one lock and one journal, and a write replaces the file the link points to rather
// than the link. A path that is no link is kept as given, as messages name it.
base::Result<std::string> resolveStatePath(const std::string& path);

// One run's hold on a state: an advisory lock on the state's path with ".lock", exclusive
// for a run that changes the state, which then names the process holding it, and shared for
// runs that only read it (show, plan), which may run side by side. It ends with the process,
// also with one killed, so a lock left behind by a killed run does not block the next.
class StateLock {
 public:
  enum class Mode { Exclusive, Shared };

  // Fails at once when another run holds the state in a way that excludes this one. A
  // shared lock creates the lock file when it can and writes nothing else; where it cannot
  // (a read-only file system), no run can change the state either, and it is taken as held.
  static base::Result<StateLock> take(const std::string& statePath, Mode mode = Mode::Exclusive);

  StateLock(StateLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)), named_(other.named_) {}
  StateLock& operator=(StateLock&&) = delete;
  ~StateLock();

 private:
  StateLock(int fd, bool named) : fd_(fd), named_(named) {}
  int fd_ = -1;
  bool named_ = false;  // the lock file names this process
};

// One object as the state records it.
struct StateEntry {
  Address address{};
  nlohmann::json state{};                              // what the plug-in last returned
  std::vector<std::string> dependencies{};             // the objects its configuration referred to
  nlohmann::json sensitive = nlohmann::json::array();  // paths holding values taken from sensitive ones
};

// What one write puts on disk: the changes since the last one, as a record of the journal,
// and, when it is time to fold the journal in, the whole file.
struct StateWrite {
  std::string record;
  std::optional<std::string> contents;
};

// A create that was about to be sent: the object's address and the name it was planned with
// ("" when its type has none).
struct Intent {
  Address address{};
  std::string plannedName{};
};

// The state file:
//   {"version": 1,
//    "resources": [{"type", "name", "state", "dependencies", "sensitive"}],
//    "data": [{"type", "name", "state"}],
//    "intents": [{"type", "name", "planned_name"}]}     (only when there are any)
// It may hold sensitive values, so it is readable by its owner only. Each entry keeps its
// own text, so that writing the file costs its size and no more.
//
// Changes made during an apply go first to a journal beside it (the state's path with
// ".journal"), one record per write, and are folded into the file, replaced atomically,
// once the journal has grown past the file and at the end; so every byte written is
// written a bounded number of times however many objects there are. A record is its size
// in digits, a space, the CRC-32 of what follows the line in eight hexadecimal digits and a
// line break, then {"data": [...], "resources": [...], "removed": {"data": [{"type",
// "name"}], "resources": [...]}} and a line break; or, for a create about to be sent,
// {"intents": [{"type", "name", "planned_name"}]}. An intent lasts until the object's next
// entry or removal: then the create's outcome is known. Journals of earlier versions carry
// no checksums and are read as they were.
class StateFile {
 public:
  // An empty state when the file does not exist. A journal left beside it is folded in
  // first, but for a last record that was cut short (or whose end a crash left as zeros),
  // as it was never acknowledged; a record whose checksum does not hold is refused. Two
  // entries for one object are refused: which one holds is not for the development host
  // to guess.
  static base::Result<StateFile> load(const std::string& path);
  // What the file and its journal hold, without folding: for a look while an apply writes.
  static base::Result<StateFile> read(const std::string& path);

  const std::string& path() const { return path_; }
  std::string journalPath() const { return path_ + ".journal"; }
  auto entries() const {  // ordered by address
    return std::views::transform(entries_, [](const auto& item) -> const StateEntry& { return item.second.entry; });
  }
  const StateEntry* find(const Address& address) const;

  // Both tell whether what the file is to hold changed. Each ends the object's intent.
  bool put(StateEntry entry);
  bool remove(const Address& address);

  // Creates that were about to be sent when a run stopped, ordered by address.
  std::vector<Intent> intents() const;
  // Notes the intent and gives the journal record that tells it, to be appended before the
  // create is sent.
  std::string intend(Intent intent);

  // Whether the file can be written: a file as large as its contents now is made beside
  // it, synced and removed, so that nothing is created that could not be recorded.
  base::Status checkWritable() const;

  // Writes the file atomically and removes the journal; nothing is written when nothing
  // changed since it was read or last written.
  base::Status save();

  // What to write for the changes made since they were last taken, if any: the record goes
  // to the end of the journal, and the contents, when there are any, then replace the file
  // and end the journal (`fold`). These touch nothing else, so that they may run while
  // changes are made, as long as one write runs at a time, in the order they were taken.
  std::optional<StateWrite> takeChanges();
  base::Status fold(const std::string& contents) const;

 private:
  struct Stored {
    StateEntry entry;
    std::string text;  // its item in the file, indented as it appears there
  };

  base::Status parse(const std::string& text);
  base::Status replay(const std::string& journal);
  base::Status apply(const nlohmann::json& record);
  std::string text() const;
  std::string record() const;

  std::string path_;
  std::map<Address, Stored> entries_;
  std::map<Address, std::string> intents_;  // and their planned names
  std::set<Address> unjournaled_;           // changed since the last record was taken
  bool unfolded_ = false;                   // the file on disk does not hold every change
  std::size_t fileBytes_ = 0;               // the size of the file as last read or written
  std::size_t journalBytes_ = 0;            // records taken since then
};

// Records in a state file the changes of many threads at once. One writer appends the
// changes to the journal and syncs them, each write covering every change that arrived
// while the one before ran, so that the writes keep pace with the objects however many
// there are, and the threads that made the changes go on meanwhile. A change is on disk
// when its `then` runs, so that a crash loses at most the objects not yet reported.
class StateRecorder {
 public:
  // Runs on the writer's thread, in the order the changes were made: an error when the
  // write that was to cover the change failed.
  using Then = std::function<void(const base::Status& written)>;

  explicit StateRecorder(StateFile& file);
  ~StateRecorder();  // waits for the writes in progress, folding nothing
  StateRecorder(const StateRecorder&) = delete;
  StateRecorder& operator=(const StateRecorder&) = delete;

  // Puts the entry, or removes the object when there is none, and returns at once; `then`
  // runs once the change is on disk. Once a write failed, every later change fails at once
  // with its error, and its `then` does not run.
  base::Status record(const Address& address, std::optional<StateEntry> entry, Then then);
  // The same, waiting for the write.
  base::Status record(const Address& address, std::optional<StateEntry> entry);
  // Runs `then` once every change made so far is on disk, as `record` does.
  base::Status afterWrites(Then then);
  base::Status flush();

  // Appends the intent to the journal before it returns, so that a run killed before the
  // create's outcome is recorded leaves it for the next; it is synced with the next write.
  base::Status intend(Intent intent);

  // Waits for every write, then folds the journal into the state file. After a failed write
  // it folds what was acknowledged before it, which is what the file and the journal hold.
  base::Status finish();

  // A copy, as the entry may change once the lock is left.
  std::optional<StateEntry> find(const Address& address) const;

 private:
  void writeChanges();
  void stopWriter();
  static base::Status waitFor(const std::function<base::Status(Then)>& start);

  StateFile& file_;
  std::mutex appending_;  // one append at a time, and none between a fold's contents and its end
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t changes_ = 0;                           // changes made to file_ so far
  std::uint64_t written_ = 0;                           // of those, the ones on disk
  std::deque<std::pair<std::uint64_t, Then>> waiting_;  // by the change they wait for
  bool stopping_ = false;
  std::optional<base::Error> failure_;
  std::thread writer_;
};

}  // namespace devhost
