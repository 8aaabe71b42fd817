// What apply does when objects are replaced, fail, are interrupted, or the plug-in goes
// away under it.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <regex>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "devhost/state.hpp"
#include "devhost_fixture.hpp"
#include "host/child_process.hpp"
#include "host/lines.hpp"
#include "support/fake_service.hpp"

namespace devhost_test {
namespace {

// The nested braces make a JSON object with one key, as a list of pairs that start with a string
// is read as an object.
json config(const json& resources) { return {{"resource", resources}}; }

TEST(Apply, AReplacementDestroysTheOldObjectThenCreatesTheNewOne) {
  Workspace workspace;
  Devhost devhost(workspace, kTestPlugin);
  // The name of b refers to a's serial, which ties b to a: a has to be created first, and a new
  // serial for a changes b as well.
  workspace.writeJson("main.json", config({{"test_thing",
                                            {{"a", {{"name", "a"}}}, {"b", {{"name", "b-${test_thing.a.serial}"}}}}}}));
  ASSERT_EQ(devhost.run({"apply"}).status, 0);

  workspace.writeJson("main.json", config({{"test_thing",
                                            {{"a", {{"name", "z"}}}, {"b", {{"name", "b-${test_thing.a.serial}"}}}}}}));
  Output replaced = devhost.run({"apply"});
  ASSERT_EQ(replaced.status, 0) << replaced.all();
  // The pattern leaves no room between its four lines, so the old object must be gone before the
  // new one is started, with nothing else printed in between.
  EXPECT_TRUE(
      std::regex_search(replaced.out, std::regex("test_thing.a: Destroying... \\[id=thing-a\\]\n"
                                                 "test_thing.a: Destruction complete after [0-9.]+s\n"
                                                 "test_thing.a: Creating...\n"
                                                 "test_thing.a: Creation complete after [0-9.]+s \\[id=thing-z\\]\n")))
      << replaced.out;
  // b refers to a's serial, unknown at plan time; it is replaced too once a has its new one.
  json things = statesOf(workspace.readJson("state.json"), "test_thing");
  EXPECT_EQ(things["a"]["id"], "thing-z");
  EXPECT_EQ(things["b"]["name"], "b-serial-z");
  // Both a and b were replaced, and each replacement counts once as added and once as destroyed.
  EXPECT_EQ(replaced.outLines().back(), "Apply complete! Resources: 2 added, 0 changed, 2 destroyed.");
  // A plan straight after must find nothing left to do, which shows that the recorded serials
  // agree with the configuration.
  EXPECT_EQ(devhost.run({"plan", "-detailed-exitcode"}).status, 0);
}

TEST(Apply, APluginThatCrashesKeepsWhatWasDoneAndSaysHowItEnded) {
  Workspace workspace;
  Devhost devhost(workspace, kTestPlugin);
  // The reference to a's serial fixes the order: a is complete before test_crash is sent to the
  // plug-in, so there is finished work that the crash could lose.
  workspace.writeJson("main.json", config({{"test_thing", {{"a", {{"name", "a"}}}}},
                                           {"test_crash", {{"c", {{"name", "${test_thing.a.serial}"}}}}}}));
  Output crashed = devhost.run({"apply"});
  EXPECT_EQ(crashed.status, 1);
  EXPECT_NE(crashed.err.find("Error: test_crash.c: the plug-in ended the connection before answering "
                             "ApplyResourceChange\n"),
            std::string::npos)
      << crashed.err;
  // Besides the error of the failed call there is a second one for the process itself, with its
  // exit status and its last log lines, each indented by two spaces.
  EXPECT_TRUE(
      std::regex_search(crashed.err, std::regex("Error: the plug-in .* stopped working \\(exit status 7\\); its "
                                                "last log lines:\n(  .*\n)*  .*test_crash is going down\n")))
      << crashed.err;
  json things = statesOf(workspace.readJson("state.json"), "test_thing");
  EXPECT_EQ(things["a"]["id"], "thing-a") << "what was created before the crash is recorded";
  EXPECT_FALSE(crashed.out.find("test_thing.a: Creation complete") == std::string::npos) << crashed.out;
  EXPECT_TRUE(statesOf(workspace.readJson("state.json"), "test_crash").empty());
}

TEST(Apply, APluginThatHangsIsStoppedAfterTheCallTimeout) {
  Workspace workspace;
  Devhost devhost(workspace, kTestPlugin);
  // Here the dependency runs the other way: a needs the id of the object that hangs, so it must be
  // reported as not applied rather than be tried.
  workspace.writeJson("main.json", config({{"test_hang", {{"h", {{"name", "h"}}}}},
                                           {"test_thing", {{"a", {{"name", "${test_hang.h.id}"}}}}}}));
  Output hung = devhost.run({"apply", "-call-timeout", "1s"});
  EXPECT_EQ(hung.status, 1);
  EXPECT_NE(hung.err.find("Error: test_hang.h: the plug-in did not answer ApplyResourceChange within 1s\n"),
            std::string::npos)
      << hung.err;
  EXPECT_NE(hung.err.find("test_hang begins to wait"), std::string::npos) << hung.err;
  EXPECT_NE(hung.out.find("test_thing.a: not applied, because test_hang.h failed"), std::string::npos) << hung.out;
  // Killed by the host, whose SIGKILL its exit status would tell of.
  EXPECT_TRUE(std::regex_search(hung.err, std::regex("\nError: the plug-in .*devhost_test_plugin was stopped after "
                                                     "the call timeout of 1s; its last log lines:\n")))
      << hung.err;
  // A plug-in that the host stopped must not also be reported as one that failed by itself, so the
  // wording of the crash test may not appear.
  EXPECT_EQ(hung.err.find("stopped working"), std::string::npos) << hung.err;
  // The create was sent and never answered: whether it made the object is not known.
  json state = workspace.readJson("state.json");
  EXPECT_TRUE(statesOf(state, "test_hang").empty());
  // The intent stays behind as the trace of a create without an answer. It keeps the planned name,
  // by which a later plan can tell the user what to look for.
  EXPECT_EQ(state["intents"], json::parse(R"([{"type": "test_hang", "name": "h", "planned_name": "h"}])"));
}

// Starts plinthar-devhost on the workspace's files with the test plug-in, its output read
// until every one of `lines` has appeared.
std::unique_ptr<host::ChildProcess> startUntil(const Workspace& workspace, const std::vector<std::string>& arguments,
                                               const std::vector<std::string>& lines) {
  // The caller's arguments go first because they begin with the command, and the paths and the
  // plug-in follow.
  std::vector<std::string> all = arguments;
  all.insert(all.end(),
             {"-config", workspace.path("main.json"), "-state", workspace.path("state.json"), "-plugin", kTestPlugin});
  auto devhost = host::ChildProcess::spawn(ORVANT_DEVHOST_BINARY, all, host::pluginEnvironment({}, std::nullopt));
  if (!devhost) {
    // ASSERT macros return without a value and so cannot be used in a function that returns one. A
    // null pointer tells the caller that the program did not start.
    ADD_FAILURE() << devhost.error().message;
    return nullptr;
  }
  // Output is gathered in one string because a read may end in the middle of a line; searching the
  // whole finds lines that arrived in two pieces.
  std::string printed;
  char buffer[4096];
  // One deadline covers all reads together, so steady output that lacks the wanted lines cannot
  // extend the wait.
  auto deadline = host::Clock::now() + std::chrono::seconds(30);
  // Returns the first awaited line not yet printed, or the end once all are there. The order in
  // which they appear does not matter, as parallel creates may print either way round.
  auto missing = [&] {
    return std::ranges::find_if(lines, [&](const std::string& line) { return !printed.contains(line); });
  };
  for (auto line = missing(); line != lines.end(); line = missing()) {
    auto got = host::readBefore((*devhost)->standardOutput(), buffer, sizeof buffer, deadline);
    // A failed read and the end of the output both mean the line will not come. The failure is
    // recorded, but the process is still returned, so the caller's null check does not catch this
    // case.
    if (!got || *got == 0) {
      ADD_FAILURE() << "no \"" << *line << "\" in:\n" << printed;
      break;
    }
    printed.append(buffer, *got);
  }
  // What was read up to here is gone from the pipe: a later restOf returns just what follows.
  return std::move(*devhost);
}

// The objects do not refer to each other, so nothing but -parallelism limits how many are created
// at once. The nap keeps each create in flight long enough for a test to act on it.
json napping(std::initializer_list<const char*> names, int napMs) {
  json objects = json::object();
  for (const char* name : names) objects[name] = {{"name", name}, {"nap_ms", napMs}};
  return config({{"test_thing", objects}});
}

// A closed standard output, as under `apply | head` once head has its lines, counts as an
// interrupt: SIGPIPE must not end the run with objects in flight.
void closeReadingEnd(host::ChildProcess& devhost) {
  // Putting /dev/null over the descriptor closes the pipe's reading end but keeps the number valid
  // for its owner, who can still close it as usual. The program's next write to the pipe then
  // fails with EPIPE.
  int nowhere = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(nowhere, 0);
  ::dup2(nowhere, devhost.standardOutput());
  ::close(nowhere);
}

TEST(Apply, AnInterruptOrAClosedOutputLetsTheObjectsInFlightFinishAndRecordsThem) {
  const std::vector<std::pair<std::string, std::function<void(host::ChildProcess&)>>> stops = {
      {"SIGINT", [](host::ChildProcess& devhost) { devhost.signal(SIGINT); }},
      {"a closed standard output", closeReadingEnd},
  };
  for (const auto& [name, stop] : stops) {
    SCOPED_TRACE(name);
    Workspace workspace;
    // Four objects at two at a time leave a and b in flight and c and d waiting. Waiting for both
    // "Creating..." lines before the stop makes that split certain.
    workspace.writeJson("main.json", napping({"a", "b", "c", "d"}, 1000));
    auto devhost = startUntil(workspace, {"apply", "-parallelism", "2"},
                              {"test_thing.a: Creating...", "test_thing.b: Creating..."});
    ASSERT_TRUE(devhost);
    stop(*devhost);
    EXPECT_EQ(devhost->waitForExit(std::chrono::seconds(30)), 1);
    json things = statesOf(workspace.readJson("state.json"), "test_thing");
    // Exactly two: fewer would mean that an object in flight was lost, more that a waiting one was
    // started after the stop.
    EXPECT_EQ(things.size(), 2u) << things.dump(2);
    EXPECT_EQ(things["a"]["id"], "thing-a");
    EXPECT_EQ(things["b"]["id"], "thing-b");
  }
}

// Everything the program still writes to its standard output, up to its end.
std::string restOf(host::ChildProcess& devhost) {
  std::string printed;
  char buffer[4096];
  auto deadline = host::Clock::now() + std::chrono::seconds(30);
  // An error or the passed deadline ends the loop without a failure of its own; the text read so
  // far is returned, and the caller's expectations judge it.
  while (auto got = host::readBefore(devhost.standardOutput(), buffer, sizeof buffer, deadline)) {
    if (*got == 0) break;
    printed.append(buffer, *got);
  }
  return printed;
}

TEST(Apply, AnInterruptSaysAtOnceWhatItWaitsForAndAtTheEndWhatWasNotStarted) {
  Workspace workspace;
  workspace.writeJson("main.json", napping({"a", "b", "c", "d", "e"}, 1500));
  auto devhost = startUntil(workspace, {"apply", "-parallelism", "2"},
                            {"test_thing.a: Creating...", "test_thing.b: Creating..."});
  ASSERT_TRUE(devhost);
  devhost->signal(SIGINT);
  // The output is read to its end before the exit is awaited, so the program cannot block on a
  // full pipe while the test waits for it.
  std::string rest = restOf(*devhost);
  EXPECT_EQ(devhost->waitForExit(std::chrono::seconds(30)), 1);
  // Of five objects, two are in flight and three have not begun, which gives the counts in this
  // message and in the one at the end.
  auto announced = rest.find("Interrupt received: waiting for 2 objects in flight to finish\n");
  EXPECT_NE(announced, std::string::npos) << rest;
  EXPECT_LT(announced, rest.find("test_thing.a: Creation complete")) << "before the objects in flight finish\n" << rest;
  EXPECT_NE(rest.find("Interrupted: 3 objects were not started\n"), std::string::npos) << rest;
}

// The second interrupt does not wait: what it leaves in flight is what the next plan lists.
TEST(Apply, ASecondInterruptStopsAtOnceAndTheNextPlanListsTheCreatesInFlight) {
  Workspace workspace;
  workspace.writeJson("main.json", napping({"a", "b", "c"}, 3000));
  auto devhost = startUntil(workspace, {"apply", "-parallelism", "2"},
                            {"test_thing.a: Creating...", "test_thing.b: Creating..."});
  ASSERT_TRUE(devhost);
  devhost->signal(SIGINT);
  std::string printed;
  char buffer[4096];
  auto deadline = host::Clock::now() + std::chrono::seconds(30);
  // The second interrupt has to wait until the first was announced: equal signals that are still
  // pending merge into one, so two sent back to back could arrive as a single interrupt.
  while (!printed.contains("Interrupt received")) {
    auto got = host::readBefore(devhost->standardOutput(), buffer, sizeof buffer, deadline);
    ASSERT_TRUE(got && *got > 0) << printed;
    printed.append(buffer, *got);
  }
  devhost->signal(SIGINT);
  std::string rest = restOf(*devhost);
  // The status is the shell's convention for a program ended by a signal, 128 plus its number: 130
  // for SIGINT.
  EXPECT_EQ(devhost->waitForExit(std::chrono::seconds(10)), 128 + SIGINT);
  EXPECT_NE(rest.find("second interrupt: stopping now; the 2 creates in flight are listed by the next plan\n"),
            std::string::npos)
      << rest;
  // A new run on the same workspace knows of the two creates just through what the stopped one
  // left on disk, so this also proves that they were written down before the stop.
  Devhost next(workspace, kTestPlugin);
  EXPECT_TRUE(next.run({"plan"}).out.starts_with(
      "2 creates were in flight when a run stopped: test_thing.a (\"a\"), test_thing.b (\"b\"); "));
}

// A terminal's Ctrl-C goes to the whole process group, the plug-in included: the refresh
// ends in order, with one line, and the plug-in with Shutdown.
TEST(Apply, ACtrlCWhileRefreshingEndsTheRefreshWithOneLine) {
  Sandbox sandbox;
  test_support::FakeService front;
  // The flag is shared between the test and the handler that answers requests, hence the atomic;
  // the shared pointer keeps it alive as long as the handler holds its copy.
  auto slowReads = std::make_shared<std::atomic<bool>>(false);
  front.forwardTo([&sandbox, slowReads](const test_support::RecordedRequest& request) {
    if (*slowReads && request.method == "GET") std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    return sandbox.pass(request);
  });
  auto environment = sandbox.environment();
  // The plug-in must reach the sandbox through the front, so both the address and the certificate
  // it trusts are replaced; with one of them alone its TLS connection would fail.
  environment["ORVANT_ADDRESS"] = front.address();
  environment["SSL_CERT_FILE"] = front.certificateFile();
  Workspace workspace;
  workspace.writeJson("main.json", exampleAt(ORVANT_QUICKSTART));
  // The first apply runs with fast reads and creates the objects that the second has to refresh.
  ASSERT_EQ(Devhost(workspace, kProviderPlugin, environment).run({"apply"}).status, 0);
  std::string before = workspace.read("state.json");

  *slowReads = true;
  // The count is taken before the second run starts, so one request more means that its refresh is
  // under way.
  std::size_t sent = front.requests().size();
  // setsid makes the development host the leader of a group of its own, as a shell's job is.
  auto devhost = host::ChildProcess::spawn("/usr/bin/setsid",
                                           {ORVANT_DEVHOST_BINARY, "apply", "-config", workspace.path("main.json"),
                                            "-state", workspace.path("state.json"), "-plugin", kProviderPlugin},
                                           host::pluginEnvironment(environment, std::nullopt));
  ASSERT_TRUE(devhost) << devhost.error().message;
  ASSERT_TRUE(front.waitForRequests(sent + 1, std::chrono::seconds(30)));
  // A negative process id addresses the whole group, so the host and its plug-in receive the
  // interrupt together.
  ASSERT_EQ(::kill(-(*devhost)->pid(), SIGINT), 0);
  std::string err;
  // Standard error is drained on its own thread while restOf reads standard output; read one after
  // the other, a full pipe on one side could block the program and the test with it. After the
  // join, err can be read without a lock.
  std::thread errors([&] {
    host::forEachLine((*devhost)->standardError(), {}, [&](const std::string& line) { err += line + "\n"; },
                      std::atomic<bool>(false));
  });
  std::string out = restOf(**devhost);
  errors.join();
  EXPECT_EQ((*devhost)->waitForExit(std::chrono::seconds(30)), 1);
  EXPECT_EQ(out, "Interrupted while refreshing: nothing was changed\n");
  EXPECT_EQ(err, "");
  // The state file must be the same byte for byte, not just hold the same objects.
  EXPECT_EQ(workspace.read("state.json"), before);
}

TEST(Apply, LongWorkShowsProgressEveryPeriod) {
  Sandbox sandbox(std::chrono::milliseconds(700));
  Workspace workspace;
  Devhost devhost{workspace, kProviderPlugin, sandbox.environment()};
  workspace.writeJson("main.json", exampleAt(ORVANT_QUICKSTART));
  Output applied = devhost.run({"apply", "-progress-every", "1s"});
  ASSERT_EQ(applied.status, 0) << applied.all();
  EXPECT_TRUE(applied.holdsLine("orvant_derived_metric.cpu_rate: Still creating... [1s elapsed]")) << applied.out;
  // The progress line must come before the completion of the same object, which the plain search
  // above does not show.
  EXPECT_TRUE(std::regex_search(applied.out, std::regex("orvant_derived_metric.cpu_rate: Still creating\\.\\.\\. "
                                                        "\\[1s elapsed\\]\n(.*\n)*orvant_derived_metric.cpu_rate: "
                                                        "Creation complete")))
      << applied.out;
  // An empty configuration no longer holds any of the recorded objects, so this apply destroys
  // them all.
  workspace.writeJson("main.json", json::object());
  Output destroyed = devhost.run({"apply", "-progress-every", "1s"});
  ASSERT_EQ(destroyed.status, 0) << destroyed.all();
  EXPECT_TRUE(destroyed.holdsLine("orvant_alert.cpu: Still destroying... [1s elapsed]")) << destroyed.out;
}

// The development host under `ulimit -f`: a state file past that size cannot be written,
// as on a full disk. SIGXFSZ is ignored from the start, as ThreadSanitizer's runtime does
// not keep the program's own ignoring of it.
Output applyWithFileLimit(const Workspace& workspace, const std::string& blocks) {
  // With sh -c, the argument after the script becomes $0 and the rest "$@": the script reads the
  // limit from $0 and runs what follows. The exec puts the host in the shell's place, so the
  // status is its own. An ignored signal stays ignored across exec, so a write past the limit
  // fails with "File too large" instead of killing the program.
  std::vector<std::string> arguments = {"-c",      "trap '' XFSZ && ulimit -f \"$0\" && exec \"$@\"",
                                        blocks,    ORVANT_DEVHOST_BINARY,
                                        "apply",   "-parallelism",
                                        "2",       "-verbose",
                                        "-config", workspace.path("main.json"),
                                        "-state",  workspace.path("state.json"),
                                        "-plugin", kTestPlugin};
  auto finished = host::runToExit("/bin/sh", arguments, host::pluginEnvironment({}, std::nullopt),
                                  std::chrono::seconds(60));
  if (!finished) {
    ADD_FAILURE() << finished.error().message;
    return {};
  }
  return {finished->status, std::move(finished->standardOutput), std::move(finished->standardError)};
}

// What one pattern's first group matches, line by line.
std::set<std::string> namesIn(const std::string& text, const std::string& pattern) {
  std::set<std::string> names;
  // The iterator keeps a pointer to the expression, so it needs a named object that outlives the
  // loop.
  std::regex line(pattern);
  for (std::sregex_iterator match(text.begin(), text.end(), line), end; match != end; ++match) {
    // A set makes the results comparable whatever the order, and a name that is matched twice
    // counts once.
    names.insert((*match)[1]);
  }
  return names;
}

TEST(Apply, AStateThatCannotBeWrittenIsFoundBeforeAnythingIsCreated) {
  Workspace workspace;
  workspace.writeJson("main.json", napping({"a", "b", "c"}, 0));
  // A limit of zero lets no file grow at all, while the pipes for the output are not affected, so
  // the error can still be printed.
  Output run = applyWithFileLimit(workspace, "0");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("Error: cannot write " + workspace.path("state.json") +
                         ": File too large; nothing was applied, as it could not be recorded\n"),
            std::string::npos)
      << run.err;
  // The -verbose run passes on the plug-in's log, where each create would leave a "create of"
  // line; none may be there.
  EXPECT_EQ(run.err.find("create of"), std::string::npos) << run.err;
  EXPECT_FALSE(workspace.exists("state.json"));
}

TEST(Apply, AStateThatStopsBeingWritableListsEveryObjectItCouldNotRecord) {
  Workspace workspace;
  workspace.writeJson("main.json", napping({"a", "b", "c", "d", "e", "f", "g", "h"}, 200));
  // Room for an empty state and one object, not for two.
  Output run = applyWithFileLimit(workspace, "1");
  EXPECT_EQ(run.status, 1);
  // What was made is taken from the plug-in's own log and what was listed from the host's error,
  // so the two accounts are independent of each other.
  auto created = namesIn(run.err, "create of ([a-z]) ends");
  auto listed = namesIn(run.err, "\n  plinthar-devhost import test_thing\\.([a-z]) thing-[a-z]");
  // Recorded is what the next start finds: the state and the journal that could not be
  // folded into it under the limit.
  std::set<std::string> recorded;
  // Loaded in the test's own process, which is not under the file limit.
  auto state = devhost::StateFile::load(workspace.path("state.json"));
  ASSERT_TRUE(state) << state.error().message;
  for (const auto& entry : state->entries()) recorded.insert(entry.address.name);
  // If nothing were listed, the limit would not have been reached and the checks below would prove
  // nothing.
  EXPECT_FALSE(listed.empty()) << run.err;
  std::set<std::string> known = recorded;
  known.insert(listed.begin(), listed.end());
  EXPECT_EQ(known, created) << "every object made is either in the state or listed\n" << run.err;
  // The sizes add up just when no name is in both sets: a recorded with b and c listed gives 3 = 1
  // + 2, but a listed as well would give 3 against 1 + 3.
  EXPECT_EQ(known.size(), recorded.size() + listed.size()) << "listed although recorded";
  // Eight objects are configured, so at most four made shows that the run stopped starting new
  // ones.
  EXPECT_LE(created.size(), 4u) << "objects were started after the state could not be written\n" << run.err;
  EXPECT_NE(run.err.find("Error: these objects were created but could not be recorded in " +
                         workspace.path("state.json") +
                         "; once it can be written, bring each into it with the same -config and -state:"),
            std::string::npos)
      << run.err;
}

}  // namespace
}  // namespace devhost_test
