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

#include "base/format.hpp"
#include "devhost/state.hpp"
#include "devhost_fixture.hpp"
#include "host/child_process.hpp"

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
    std::string how;
  };
  const Damage damages[] = {
      {"a byte of the first record", [](std::string& journal) { journal[journal.find('{') + 1] = '#'; },
       ": record 1 does not match its checksum"},
      {"the first record's length pointing past the end",
       [](std::string& journal) { journal.replace(0, journal.find(' '), std::to_string(journal.size())); },
       ", before its end"},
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
    EXPECT_EQ(file.error().message, workspace.path("state.json.journal") + " is damaged at byte 0" + damage.how +
                                        "; the state " + workspace.path("state.json") +
                                        " does not hold what it records");
    EXPECT_EQ(workspace.read("state.json.journal"), journal);
    EXPECT_EQ(workspace.read("state.json"), state);
  }
}

// Where each record of a journal begins.
std::vector<std::size_t> recordStarts(const std::string& journal) {
  std::vector<std::size_t> starts;
  for (std::size_t at = 0; at < journal.size();) {
    starts.push_back(at);
    std::size_t lineEnd = journal.find('\n', at);
    at = lineEnd + 1 + std::stoull(journal.substr(at, journal.find(' ', at) - at));
  }
  return starts;
}

// One bit flipped inside a record can change what it says and still be JSON: a record
// whose checksum does not hold is refused wherever it is, the last one included, and
// named, and both files stay as they are.
TEST(StateJournal, ARecordWhoseChecksumDoesNotHoldIsRefused) {
  Workspace workspace;
  {
    // Large enough that the records below stay in the journal.
    auto file = devhost::StateFile::load(workspace.path("state.json"));
    ASSERT_TRUE(file) << file.error().message;
    StateEntry padding = thingEntry("padding");
    padding.state["padding"] = std::string(4096, 'x');
    file->put(padding);
    ASSERT_TRUE(file->save());
  }
  {
    auto file = devhost::StateFile::load(workspace.path("state.json"));
    ASSERT_TRUE(file) << file.error().message;
    devhost::StateRecorder recorder(*file);
    ASSERT_TRUE(recorder.record(thing("a"), StateEntry{.address = thing("a"), .state = {{"id", "a-id"}}}));
    ASSERT_TRUE(recorder.intend({thing("b"), "b"}));
    ASSERT_TRUE(recorder.record(thing("c"), StateEntry{.address = thing("c"), .state = {{"id", "c-id"}}}));
  }
  const std::string journal = workspace.read("state.json.journal");
  auto starts = recordStarts(journal);
  ASSERT_EQ(starts.size(), 3u) << journal;
  auto flip = [](std::string text, std::size_t at, char bit) {
    text[at] = static_cast<char>(text[at] ^ bit);
    return text;
  };
  struct Damage {
    const char* what;
    std::string journal;
    int record;
    std::string reason;
  };
  const std::string sum = "does not match its checksum";
  const Damage damages[] = {
      {"a bit of an id", flip(journal, journal.find("a-id"), 0x02), 1, sum},
      {"a bit of \"intents\"", flip(journal, journal.find("intents"), 0x01), 2, sum},
      {"a bit of the last record's id", flip(journal, journal.find("c-id"), 0x02), 3, sum},
      {"a bit of a checksum", flip(journal, journal.find(' ', starts[1]) + 1, 0x01), 2, sum},
      {"the last record's length pointing past its end", journal.substr(0, starts[2]) + "9" + journal.substr(starts[2]),
       3, "before its end"},
  };
  const std::string state = workspace.read("state.json");
  for (const auto& damage : damages) {
    SCOPED_TRACE(damage.what);
    ASSERT_NE(damage.journal, journal);
    workspace.write("state.json.journal", damage.journal);
    std::size_t at = starts[static_cast<std::size_t>(damage.record - 1)];
    std::string expected =
        damage.reason == sum
            ? base::format("%s is damaged at byte %d: record %d %s; the state %s does not hold what it records",
                           workspace.path("state.json.journal"), at, damage.record, sum, workspace.path("state.json"))
            : base::format("%s is damaged at byte %d, before its end; the state %s does not hold what it records",
                           workspace.path("state.json.journal"), at, workspace.path("state.json"));
    for (auto take : {&devhost::StateFile::read, &devhost::StateFile::load}) {
      auto file = take(workspace.path("state.json"));
      ASSERT_FALSE(file);
      EXPECT_EQ(file.error().message, expected);
    }
    EXPECT_EQ(workspace.read("state.json.journal"), damage.journal);
    EXPECT_EQ(workspace.read("state.json"), state);
  }
  // Undamaged, it is taken whole.
  workspace.write("state.json.journal", journal);
  EXPECT_EQ(namesOnDisk(workspace), (std::set<std::string>{"a", "c", "padding"}));
}

// A journal an earlier version left, with no checksums, is read as it was then: its last
// record cut short or unreadable is a torn tail.
TEST(StateJournal, AJournalWithoutChecksumsIsReadAsBefore) {
  const std::string record =
      "{\"data\": [], \"resources\": [\n    {\n      \"name\": \"a\",\n      \"state\": {\n        \"id\": "
      "\"x1\"\n      },\n      \"type\": \"test_thing\"\n    }], \"removed\": {}}\n";
  const std::string intent = "{\"intents\": [{\"type\": \"test_thing\", \"name\": \"b\", \"planned_name\": \"B\"}]}\n";
  const std::string whole = std::to_string(record.size()) + "\n" + record + std::to_string(intent.size()) + "\n" +
                            intent;
  for (std::string tail : {"", "97\n{\"data\": [], \"resources\"", "14\n{\"intents\": ]\n"}) {
    SCOPED_TRACE(tail);
    Workspace workspace;
    workspace.writeJson("state.json", {{"version", 1}});
    workspace.write("state.json.journal", whole + tail);
    auto file = devhost::StateFile::load(workspace.path("state.json"));
    ASSERT_TRUE(file) << file.error().message;
    ASSERT_NE(file->find(thing("a")), nullptr);
    EXPECT_EQ(file->find(thing("a"))->state, json({{"id", "x1"}}));
    ASSERT_EQ(file->intents().size(), 1u);
    EXPECT_EQ(file->intents()[0].plannedName, "B");
    expectFinalFile(workspace);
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

// Two names of one state, a link and the file it points to, are one state: one lock, one
// journal, and a write that replaces the file leaves the link a link.
TEST(StateLock, AStateNamedThroughALinkIsTheFileItNames) {
  Workspace workspace;
  workspace.writeJson("main.json", {{"resource", {{"test_thing", {{"a", {{"name", "a"}}}}}}}});
  // Made before the file exists, and one through the other.
  std::filesystem::create_symlink("state.json", workspace.path("link.json"));
  std::filesystem::create_symlink(workspace.path("link.json"), workspace.path("chain.json"));
  Devhost devhost(workspace, kTestPlugin);
  devhost.state = "chain.json";
  auto applied = devhost.run({"apply"});
  ASSERT_EQ(applied.status, 0) << applied.all();
  EXPECT_TRUE(std::filesystem::is_symlink(workspace.path("link.json")));
  EXPECT_TRUE(std::filesystem::is_symlink(workspace.path("chain.json")));
  EXPECT_EQ(stateOf(workspace.readJson("state.json"), "test_thing.a")["id"], "thing-a");
  for (const char* beside : {"link.json.lock", "link.json.journal", "chain.json.lock", "chain.json.journal"}) {
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(workspace.path(beside)))) << beside;
  }
  auto held = devhost::StateLock::take(workspace.path("state.json"));
  ASSERT_TRUE(held) << held.error().message;
  for (const char* name : {"link.json", "chain.json"}) {
    SCOPED_TRACE(name);
    devhost.state = name;
    for (const char* command : {"apply", "plan"}) {
      auto refused = devhost.run({command});
      EXPECT_EQ(refused.status, 1);
      EXPECT_EQ(refused.err, "Error: the state " + workspace.path("state.json") + " is in use by another run (pid " +
                                 std::to_string(::getpid()) + "); nothing was done\n");
    }
  }
}

// show and plan only read: a shared lock, no fold of a journal left behind, no write; so
// they work where nothing can be written, and side by side with each other but not with a
// run that changes the state.
TEST(StateLock, ShowAndPlanReadAStateOnAReadOnlyFileSystem) {
  Workspace workspace;
  workspace.writeJson("main.json", {{"resource", {{"test_thing", {{"a", {{"name", "a"}}}, {"b", {{"name", "b"}}}}}}}});
  Devhost devhost(workspace, kTestPlugin);
  ASSERT_EQ(devhost.run({"apply"}).status, 0);
  {
    // A run killed after it recorded that b went.
    auto file = devhost::StateFile::load(workspace.path("state.json"));
    ASSERT_TRUE(file) << file.error().message;
    devhost::StateRecorder recorder(*file);
    ASSERT_TRUE(recorder.record({devhost::Mode::Managed, "test_thing", "b"}, std::nullopt));
  }
  ASSERT_TRUE(workspace.exists("state.json.journal"));
  std::filesystem::path folder = std::filesystem::path(workspace.path("main.json")).parent_path();
  std::vector<std::string> files;
  // All but the log, which a run that may write appends to.
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().filename() != ".plinthar-devhost.log") files.push_back(entry.path().filename());
  }
  std::ranges::sort(files);
  auto contents = [&] {
    std::string all;
    for (const auto& file : files) all += file + "\n" + workspace.read(file) + "\n";
    return all;
  };
  const std::string before = contents();

  // Root writes past permissions: the folder is then mounted read-only in a namespace of the
  // run's own.
  bool root = ::geteuid() == 0;
  auto runReadOnly = [&](std::vector<std::string> arguments) {
    auto standard = devhost.standardArguments();
    arguments.insert(arguments.end(), standard.begin(), standard.end());
    std::string binary = ORVANT_DEVHOST_BINARY;
    if (root) {
      arguments.insert(arguments.begin(), {"-m", "sh", "-c",
                                           "mount --bind \"$0\" \"$0\" && mount -o remount,bind,ro \"$0\" || exit 77; "
                                           "exec \"$@\"",
                                           folder.string(), binary});
      binary = "/usr/bin/unshare";
    }
    auto finished = host::runToExit(binary, arguments, host::pluginEnvironment({}, std::nullopt),
                                    std::chrono::seconds(120));
    EXPECT_TRUE(finished) << finished.error().message;
    return finished ? *finished : host::Finished{};
  };
  namespace fs = std::filesystem;
  if (!root) {
    for (const auto& file : files) fs::permissions(folder / file, fs::perms::owner_write, fs::perm_options::remove);
    fs::permissions(folder, fs::perms::owner_write, fs::perm_options::remove);
  }
  auto shown = runReadOnly({"show"});
  auto planned = runReadOnly({"plan", "-detailed-exitcode"});
  if (!root) fs::permissions(folder, fs::perms::owner_write, fs::perm_options::add);
  if (shown.status == 77) GTEST_SKIP() << "no read-only mount here: " << shown.standardError;
  const std::string warning = "Warning: cannot open the log file " + (folder / ".plinthar-devhost.log").string() +
                              ": Read-only file system; the plug-in's log lines are not kept\n";
  EXPECT_EQ(shown.status, 0) << shown.standardError;
  EXPECT_NE(shown.standardOutput.find("test_thing.a"), std::string::npos) << shown.standardOutput;
  EXPECT_EQ(shown.standardOutput.find("test_thing.b"), std::string::npos) << shown.standardOutput;
  if (root) {
    EXPECT_EQ(shown.standardError, warning);
  }
  EXPECT_EQ(planned.status, 2) << planned.standardError;
  EXPECT_NE(planned.standardOutput.find("Plan: 1 to add, 0 to change, 0 to destroy."), std::string::npos)
      << planned.standardOutput;
  if (root) {
    EXPECT_EQ(planned.standardError, warning);
  }
  EXPECT_EQ(contents(), before);

  // Readers share the state; a run that changes it waits for none of them.
  auto reading = devhost::StateLock::take(workspace.path("state.json"), devhost::StateLock::Mode::Shared);
  ASSERT_TRUE(reading) << reading.error().message;
  EXPECT_EQ(devhost.run({"show"}).status, 0);
  auto refused = devhost.run({"apply"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "Error: the state " + workspace.path("state.json") +
                             " is in use by another run (pid unknown); nothing was done\n");
  EXPECT_EQ(contents(), before);
}

}  // namespace
}  // namespace devhost_test
