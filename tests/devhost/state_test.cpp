// The state file written by many threads at once: every change is on disk, in the file or
// its journal, when its record returns; a journal a crash left behind is taken in on the
// next start; and the file keeps the layout it always had.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "devhost/state.hpp"
#include "devhost_fixture.hpp"

namespace devhost_test {
namespace {

using devhost::Address;
using devhost::StateEntry;

Address thing(const std::string& name) { return {devhost::Mode::Managed, "test_thing", name}; }
StateEntry thingEntry(const std::string& name) { return {.address = thing(name), .state = {{"id", name}}}; }

// The objects the state and its journal hold together, as a later start would see them.
std::set<std::string> namesOnDisk(const Workspace& workspace) {
  auto file = devhost::StateFile::read(workspace.path("state.json"));
  EXPECT_TRUE(file) << file.error().message;
  std::set<std::string> names;
  if (file) {
    for (const auto& entry : file->entries()) names.insert(entry.address.name);
  }
  return names;
}

int recordsIn(const std::string& journal) {
  int records = 0;
  constexpr std::string_view kMark = "\"removed\"";  // once in every record
  for (auto at = journal.find(kMark); at != std::string::npos; at = journal.find(kMark, at + 1)) ++records;
  return records;
}

void expectFinalFile(const Workspace& workspace) {
  json document = workspace.readJson("state.json");
  EXPECT_EQ(workspace.read("state.json"), document.dump(2) + "\n") << "the layout of a whole-document write";
  EXPECT_FALSE(workspace.exists("state.json.journal"));
  struct stat info {};
  ASSERT_EQ(::stat(workspace.path("state.json").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(StateRecorder, EveryChangeIsOnDiskWhenItsRecordReturns) {
  Workspace workspace;
  auto file = devhost::StateFile::load(workspace.path("state.json"));
  ASSERT_TRUE(file) << file.error().message;
  devhost::StateRecorder recorder(*file);
  constexpr int kThreads = 8;
  constexpr int kEach = 40;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        std::string name = numbered(numbered("t", t) + "_", i);
        auto recorded = recorder.record(thing(name), thingEntry(name));
        ASSERT_TRUE(recorded) << recorded.error().message;
        EXPECT_TRUE(namesOnDisk(workspace).contains(name)) << name;
        // Every other object goes again, as a destroyed one does.
        if (i % 2 == 1) {
          ASSERT_TRUE(recorder.record(thing(name), std::nullopt));
          EXPECT_FALSE(namesOnDisk(workspace).contains(name)) << name;
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(namesOnDisk(workspace).size(), std::size_t{kThreads * kEach / 2});
  ASSERT_TRUE(recorder.finish());
  EXPECT_EQ(statesOf(workspace.readJson("state.json"), "test_thing").size(), std::size_t{kThreads * kEach / 2});
  expectFinalFile(workspace);
}

TEST(StateRecorder, AChangeThatChangesNothingWritesNothing) {
  Workspace workspace;
  Address address{devhost::Mode::Data, "test_lookup", "l"};
  StateEntry entry{.address = address, .state = {{"id", "lookup-k"}, {"value", "value-of-k"}}};
  workspace.writeJson("state.json",
                      {{"version", 1}, {"data", {{{"type", "test_lookup"}, {"name", "l"}, {"state", entry.state}}}}});
  std::string before = workspace.read("state.json");
  auto file = devhost::StateFile::load(workspace.path("state.json"));
  ASSERT_TRUE(file) << file.error().message;
  devhost::StateRecorder recorder(*file);
  ASSERT_TRUE(recorder.record(address, entry));
  ASSERT_TRUE(recorder.finish());
  EXPECT_EQ(workspace.read("state.json"), before);
  EXPECT_FALSE(workspace.exists("state.json.journal"));
  ASSERT_TRUE(recorder.record(address, std::nullopt));
  ASSERT_TRUE(recorder.finish());
  EXPECT_TRUE(statesOf(workspace.readJson("state.json"), "test_lookup").empty());
}

// A run killed before it folded its journal: what was recorded is taken in on the next
// start, but for a last record cut short, which no record call had returned for.
TEST(StateJournal, ALeftJournalIsFoldedInAndATornTailIgnored) {
  struct Tail {
    const char* what;
    std::function<std::string(const std::string& record)> bytes;
  };
  const Tail tails[] = {
      {"nothing", [](const std::string&) { return std::string(); }},
      {"part of the size", [](const std::string& record) { return record.substr(0, 1); }},
      {"the size alone", [](const std::string& record) { return record.substr(0, record.find('\n') + 1); }},
      {"all but the last byte", [](const std::string& record) { return record.substr(0, record.size() - 1); }},
      {"zeros, as a crash may leave", [](const std::string&) { return std::string(64, '\0'); }},
  };
  for (const auto& tail : tails) {
    SCOPED_TRACE(tail.what);
    Workspace workspace;
    std::set<std::string> recorded;
    {
      auto file = devhost::StateFile::load(workspace.path("state.json"));
      ASSERT_TRUE(file) << file.error().message;
      devhost::StateRecorder recorder(*file);
      // Enough that the later records stay in the journal, as the file has outgrown them.
      for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(recorder.record(thing(numbered("kept", i)), thingEntry(numbered("kept", i))));
        recorded.insert(numbered("kept", i));
      }
      ASSERT_TRUE(recorder.record(thing("kept0"), std::nullopt));
      recorded.erase("kept0");
      ASSERT_TRUE(workspace.exists("state.json.journal"));
      std::string journal = workspace.read("state.json.journal");
      ASSERT_TRUE(recorder.record(thing("torn"), thingEntry("torn")));
      std::string last = workspace.read("state.json.journal").substr(journal.size());
      ASSERT_FALSE(last.empty());
      workspace.write("state.json.journal", journal + tail.bytes(last));
    }
    auto file = devhost::StateFile::load(workspace.path("state.json"));
    ASSERT_TRUE(file) << file.error().message;
    std::set<std::string> names;
    for (const auto& entry : file->entries()) names.insert(entry.address.name);
    EXPECT_EQ(names, recorded);
    EXPECT_EQ(namesOnDisk(workspace), recorded);
    expectFinalFile(workspace);
  }
}

// Damage anywhere but in the last record is not a crash's doing: taking it for a torn tail
// would drop every record after it without a word.
TEST(StateJournal, DamageBeforeItsEndIsRefusedAndKeepsBothFiles) {
  struct Damage {
    const char* what;
    std::function<void(std::string& journal)> apply;
  };
  const Damage damages[] = {
      {"a byte of the first record", [](std::string& journal) { journal[journal.find('{') + 1] = '#'; }},
      {"the first record's length pointing past the end",
       [](std::string& journal) { journal.replace(0, journal.find('\n'), std::to_string(journal.size())); }},
  };
  for (const auto& damage : damages) {
    SCOPED_TRACE(damage.what);
    Workspace workspace;
    {
      auto file = devhost::StateFile::load(workspace.path("state.json"));
      ASSERT_TRUE(file) << file.error().message;
      devhost::StateRecorder recorder(*file);
      // Until the journal holds a few records, so that the first is not its last.
      for (int i = 0; i < 100 && recordsIn(workspace.read("state.json.journal")) < 3; ++i) {
        ASSERT_TRUE(recorder.record(thing(numbered("t", i)), thingEntry(numbered("t", i))));
      }
    }
    std::string journal = workspace.read("state.json.journal");
    ASSERT_EQ(recordsIn(journal), 3);
    damage.apply(journal);
    workspace.write("state.json.journal", journal);
    std::string state = workspace.read("state.json");
    auto file = devhost::StateFile::load(workspace.path("state.json"));
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().message, workspace.path("state.json.journal") +
                                        " is damaged at byte 0, before its end; the state " +
                                        workspace.path("state.json") + " does not hold what it records");
    EXPECT_EQ(workspace.read("state.json.journal"), journal);
    EXPECT_EQ(workspace.read("state.json"), state);
  }
}

// A create killed in flight leaves its intent, in the journal or, once folded, in the file;
// its outcome, or an import, ends it.
TEST(StateJournal, AnIntentLastsUntilTheObjectsOutcome) {
  Workspace workspace;
  auto intentsOnDisk = [&] {
    std::vector<std::string> texts;
    auto file = devhost::StateFile::read(workspace.path("state.json"));
    EXPECT_TRUE(file) << file.error().message;
    if (file) {
      for (const auto& intent : file->intents()) texts.push_back(intent.address.text() + "=" + intent.plannedName);
    }
    return texts;
  };
  {
    auto file = devhost::StateFile::load(workspace.path("state.json"));
    ASSERT_TRUE(file) << file.error().message;
    devhost::StateRecorder recorder(*file);
    ASSERT_TRUE(recorder.intend({thing("a"), "A high"}));
    ASSERT_TRUE(recorder.intend({thing("b"), ""}));
    ASSERT_TRUE(recorder.intend({thing("c"), "C"}));
    EXPECT_EQ(intentsOnDisk(), (std::vector<std::string>{"test_thing.a=A high", "test_thing.b=", "test_thing.c=C"}));
    ASSERT_TRUE(recorder.record(thing("a"), thingEntry("a")));
    ASSERT_TRUE(recorder.record(thing("c"), std::nullopt));  // a create that failed
    // Killed here: no fold.
  }
  EXPECT_EQ(intentsOnDisk(), std::vector<std::string>{"test_thing.b="});
  auto file = devhost::StateFile::load(workspace.path("state.json"));
  ASSERT_TRUE(file) << file.error().message;
  EXPECT_FALSE(workspace.exists("state.json.journal"));
  EXPECT_EQ(workspace.readJson("state.json")["intents"],
            json::parse(R"([{"type": "test_thing", "name": "b", "planned_name": ""}])"));
  EXPECT_EQ(intentsOnDisk(), std::vector<std::string>{"test_thing.b="});
  expectFinalFile(workspace);
  // An import puts the object as it is.
  file->put(thingEntry("b"));
  ASSERT_TRUE(file->save());
  EXPECT_TRUE(intentsOnDisk().empty());
  EXPECT_FALSE(workspace.readJson("state.json").contains("intents"));
}

// A fold that fails once its record is in the journal loses none of the record's changes:
// they are reported done, and only the changes after it as not recorded.
TEST(StateRecorder, AFailedFoldKeepsWhatItsRecordHeld) {
  Workspace workspace;
  auto file = devhost::StateFile::load(workspace.path("state.json"));
  ASSERT_TRUE(file) << file.error().message;
  devhost::StateRecorder recorder(*file);
  ASSERT_TRUE(recorder.record(thing("first"), thingEntry("first")));
  // The file cannot be replaced any more, but the journal can still grow.
  std::filesystem::remove(workspace.path("state.json"));
  std::filesystem::create_directory(workspace.path("state.json"));
  StateEntry big = thingEntry("big");
  big.state["padding"] = std::string(4096, 'x');  // past the file, so that it is folded
  auto folded = recorder.record(thing("big"), big);
  EXPECT_TRUE(folded) << folded.error().message;
  auto after = recorder.record(thing("after"), thingEntry("after"));
  ASSERT_FALSE(after);
  EXPECT_NE(after.error().message.find("cannot write " + workspace.path("state.json")), std::string::npos)
      << after.error().message;
  std::string journal = workspace.read("state.json.journal");
  EXPECT_NE(journal.find("\"big\""), std::string::npos);
  EXPECT_EQ(journal.find("\"after\""), std::string::npos);
  EXPECT_FALSE(recorder.finish());
}

// What a run killed with creates in flight leaves: the next plan and apply say so before the
// plan, with the command that imports each.
TEST(StateJournal, CreatesInFlightAtAStopAreListedBeforeThePlanUntilTheirOutcome) {
  Workspace workspace;
  workspace.writeJson("main.json",
                      {{"resource", {{"test_thing", {{"a", {{"name", "A high"}}}, {"b", {{"name", "b"}}}}}}}});
  workspace.writeJson("state.json", {{"version", 1},
                                     {"intents",
                                      {{{"type", "test_thing"}, {"name", "a"}, {"planned_name", "A high"}},
                                       {{"type", "test_thing"}, {"name", "b"}, {"planned_name", "b"}}}}});
  Devhost devhost(workspace, kTestPlugin);
  const std::string listed =
      "2 creates were in flight when a run stopped: test_thing.a (\"A high\"), test_thing.b (\"b\"); if they exist in "
      "the service, import them with the same -config and -state:\n"
      "  plinthar-devhost import test_thing.a <id>\n"
      "  plinthar-devhost import test_thing.b <id>\n"
      "otherwise this plan creates them again\n\n";
  auto planned = devhost.run({"plan"});
  EXPECT_EQ(planned.status, 0) << planned.all();
  EXPECT_TRUE(planned.out.starts_with(listed)) << planned.out;
  auto applied = devhost.run({"apply"});
  EXPECT_EQ(applied.status, 0) << applied.all();
  EXPECT_TRUE(applied.out.starts_with(listed)) << applied.out;
  EXPECT_FALSE(workspace.readJson("state.json").contains("intents"));
  auto again = devhost.run({"plan"});
  EXPECT_EQ(again.out.find("in flight"), std::string::npos) << again.out;
}

// Two runs on one state would each record only their own objects, and the next plan would
// not see the other's.
TEST(StateLock, EveryCommandRefusesAStateAnotherRunHolds) {
  Workspace workspace;
  workspace.writeJson("main.json", {{"resource", json::object()}});
  workspace.writeJson("state.json", {{"version", 1}, {"resources", json::array()}});
  std::string before = workspace.read("state.json");
  auto held = devhost::StateLock::take(workspace.path("state.json"));
  ASSERT_TRUE(held) << held.error().message;
  Devhost devhost(workspace, kTestPlugin);
  for (std::vector<std::string> command : {std::vector<std::string>{"apply"}, {"plan"}, {"destroy"}, {"show"}}) {
    SCOPED_TRACE(command[0]);
    auto output = devhost.run(command);
    EXPECT_EQ(output.status, 1);
    EXPECT_EQ(output.err, "Error: the state " + workspace.path("state.json") + " is in use by another run (pid " +
                              std::to_string(::getpid()) + "); nothing was done\n");
    EXPECT_EQ(workspace.read("state.json"), before);
  }
}

TEST(StateLock, ALockLeftByAKilledRunDoesNotBlock) {
  Workspace workspace;
  std::string state = workspace.path("state.json");
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    auto lock = devhost::StateLock::take(state);
    char byte = lock ? 1 : 0;
    [[maybe_unused]] auto told = ::write(ready[1], &byte, 1);
    ::pause();
    ::_exit(0);
  }
  ::close(ready[1]);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  ASSERT_EQ(byte, 1);
  auto refused = devhost::StateLock::take(state);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message,
            "the state " + state + " is in use by another run (pid " + std::to_string(holder) + "); nothing was done");
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  auto taken = devhost::StateLock::take(state);
  EXPECT_TRUE(taken) << taken.error().message;
}

}  // namespace
}  // namespace devhost_test
