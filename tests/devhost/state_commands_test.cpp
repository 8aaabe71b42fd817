// The state commands: list, show, mv and rm, as a person reaches for them, mistakes included.
#include <gtest/gtest.h>

#include "devhost/state.hpp"
#include "devhost_fixture.hpp"

namespace devhost_test {
namespace {

// Runs the state commands on states that an apply has made, and compares exit codes, messages and
// files. Three tests use the test plug-in; the one for rm uses the provider plug-in and a sandbox,
// so that it can ask the service whether the object is still there. The last test plays the other
// run itself: it leaves a journal behind and holds locks while the commands run.
TEST(StateCommands, ListAndShowReadTheStateAndHideSensitiveValues) {
  Workspace workspace;
  Devhost devhost{workspace, kTestPlugin};
  Output empty = devhost.run({"state", "list"});
  EXPECT_EQ(empty.status, 0) << empty.all();
  EXPECT_EQ(empty.out, "") << "nothing on standard output for a script to take as an address";
  EXPECT_EQ(empty.err, "The state " + workspace.path("state.json") + " holds no objects.\n");

  workspace.writeJson("main.json",
                      {{"resource",
                        {{"test_thing", {{"b", {{"name", "b"}, {"secret", "hunter2"}}}, {"a", {{"name", "a"}}}}}}},
                       {"data", {{"test_lookup", {{"l", {{"key", "k"}}}}}}}});
  Output made = devhost.run({"apply"});
  ASSERT_EQ(made.status, 0) << made.all();
  Output list = devhost.run({"state", "list"});
  EXPECT_EQ(list.status, 0) << list.all();
  // Managed objects come first, then the data sources with "data." in front.
  EXPECT_EQ(list.out, "test_thing.a\ntest_thing.b\ndata.test_lookup.l\n");

  Output show = devhost.run({"state", "show", "test_thing.b"});
  ASSERT_EQ(show.status, 0) << show.all();
  EXPECT_EQ(show.outLines().front(), "test_thing.b:");
  EXPECT_TRUE(show.holdsLine("  secret: (sensitive)")) << show.out;
  EXPECT_TRUE(show.holdsLine("  id: \"thing-b\"")) << show.out;
  // The masked line shows that one place hides the value; this looks for it in the rest of the
  // output as well.
  EXPECT_EQ(show.all().find("hunter2"), std::string::npos);
  EXPECT_EQ(show.out.find("test_thing.a"), std::string::npos) << "only the object asked for";

  std::string state = workspace.path("state.json");
  // A near miss gets a suggestion: "bb" and "test_thng" are each one letter away from an address
  // in the state. "zebra" is close to none, so the message points to the list instead. "thing-b"
  // is the object's identifier, not its address, and is refused for its form.
  for (const auto& [address, message] : std::vector<std::pair<std::string, std::string>>{
           {"test_thing.bb", "test_thing.bb is not in the state " + state + "; did you mean test_thing.b?"},
           {"test_thing.zebra",
            "test_thing.zebra is not in the state " + state + "; plinthar-devhost state list shows what it holds"},
           {"test_thng.b", "test_thng.b is not in the state " + state + "; did you mean test_thing.b?"},
           {"thing-b", "\"thing-b\" is not an address of the form TYPE.NAME"},
       }) {
    Output unknown = devhost.run({"state", "show", address});
    EXPECT_EQ(unknown.status, 1) << address;
    EXPECT_EQ(unknown.err, "Error: " + message + "\n");
  }
}

// The refused moves come first, each on the same untouched state, and then the one that succeeds.
TEST(StateCommands, MvRecordsTheObjectUnderItsNewAddressAndRefusesAHeldOne) {
  Workspace workspace;
  Devhost devhost{workspace, kTestPlugin};
  workspace.writeJson("main.json", {{"resource", {{"test_thing", {{"a", {{"name", "a"}}}, {"b", {{"name", "b"}}}}}}}});
  Output made = devhost.run({"apply"});
  ASSERT_EQ(made.status, 0) << made.all();
  std::string state = workspace.path("state.json");
  const std::string before = workspace.read("state.json");

  // A move to the object's own address has its own message, although that address is held too and
  // could pass for the first case.
  for (const auto& [from, to, message] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {"test_thing.a", "test_thing.b",
            "cannot move test_thing.a to test_thing.b: the state " + state +
                " already holds test_thing.b; remove it first (plinthar-devhost state rm test_thing.b) if it is to go"},
           {"test_thing.c", "test_thing.d",
            "test_thing.c is not in the state " + state + "; plinthar-devhost state list shows what it holds"},
           {"test_thing.a", "test_crash.a",
            "cannot move test_thing.a to test_crash.a: an object keeps its type: "
            "test_thing.a cannot move to test_crash.a"},
           {"test_thing.a", "test_thing.a",
            "cannot move test_thing.a to test_thing.a: test_thing.a is already its address"},
           {"test_thing.a", "test_thing", "\"test_thing\" is not an address of the form TYPE.NAME"},
       }) {
    Output refused = devhost.run({"state", "mv", from, to});
    EXPECT_EQ(refused.status, 1) << from << " " << to;
    EXPECT_EQ(refused.err, "Error: " + message + "\n");
    // Compares the bytes, so a refused move that merely rewrote the file in another layout would
    // fail too.
    EXPECT_EQ(workspace.read("state.json"), before);
  }

  // The configuration does not declare test_thing.c yet; the move works all the same, and its
  // message says what is left to do.
  Output mv = devhost.run({"state", "mv", "test_thing.a", "test_thing.c"});
  ASSERT_EQ(mv.status, 0) << mv.all();
  EXPECT_EQ(mv.out, "Moved test_thing.a to test_thing.c in the state " + state +
                        "; the configuration must now declare it as test_thing.c\n");
  json moved = workspace.readJson("state.json");
  EXPECT_EQ(stateOf(moved, "test_thing.a"), nullptr);
  // The plug-in makes the identifier from the name at creation, so "thing-a" under the address c
  // shows that the object was moved and not created again.
  EXPECT_EQ(stateOf(moved, "test_thing.c")["id"], "thing-a");

  // Renamed in the configuration too, the object is what it declares.
  workspace.writeJson("main.json", {{"resource", {{"test_thing", {{"c", {{"name", "a"}}}, {"b", {{"name", "b"}}}}}}}});
  // The name is still "a" under the new address. Changing it as well would plan a replacement,
  // because the schema marks name with forceNew.
  Output plan = devhost.run({"plan", "-detailed-exitcode"});
  EXPECT_EQ(plan.status, 0) << plan.all();
  EXPECT_EQ(plan.lastLine(), "No changes.");
}

// rm forgets the object and says that it still exists; import brings it back as it says.
TEST(StateCommands, RmForgetsAnObjectWithoutDeletingIt) {
  // The test plug-in's objects live nowhere but in the state, so it takes the provider plug-in and
  // a service to show that an object outlives its removal from the state.
  Sandbox sandbox;
  Workspace workspace;
  Devhost devhost{workspace, kProviderPlugin, sandbox.environment()};
  workspace.writeJson("main.json", {{"resource",
                                     {{"orvant_alert",
                                       {{"cpu",
                                         {{"name", "CPU"},
                                          {"condition", "ts(cpu) > 80"},
                                          {"minutes", 5},
                                          {"severity", "WARN"},
                                          {"tags", {"cpu"}}}}}}}}});
  Output made = devhost.run({"apply"});
  ASSERT_EQ(made.status, 0) << made.all();
  // Read before the removal, after which the state can no longer give it; the expected message,
  // the status check and the import all need it.
  std::string id = stateOf(workspace.readJson("state.json"), "orvant_alert.cpu")["id"];

  Output rm = devhost.run({"state", "rm", "orvant_alert.cpu"});
  ASSERT_EQ(rm.status, 0) << rm.all();
  EXPECT_EQ(rm.out, "Removed orvant_alert.cpu from the state " + workspace.path("state.json") +
                        ". The object was not deleted: it stays in the service, no longer managed (plinthar-devhost "
                        "import orvant_alert.cpu " +
                        id +
                        " brings it back). A configuration that still declares it "
                        "creates it again.\n");
  EXPECT_EQ(stateOf(workspace.readJson("state.json"), "orvant_alert.cpu"), nullptr);
  // The state has forgotten the alert, but the service still answers for it.
  EXPECT_EQ(sandbox.statusOf("/api/v2/alert/" + id), 200);
  // With nothing left in the state there is no address to suggest and nothing to list, so the
  // message ends differently from the one for a state that holds other objects.
  EXPECT_EQ(devhost.run({"state", "rm", "orvant_alert.cpu"}).err, "Error: orvant_alert.cpu is not in the state " +
                                                                      workspace.path("state.json") +
                                                                      ", which holds no objects\n");

  Output imported = devhost.run({"import", "orvant_alert.cpu", id});
  ASSERT_EQ(imported.status, 0) << imported.all();
  // Exit code 0 means no changes: the import restored what the configuration declares, not just
  // the identifier.
  Output plan = devhost.run({"plan", "-detailed-exitcode"});
  EXPECT_EQ(plan.status, 0) << plan.all();
}

// list and show only read: beside another reader, without folding a journal a killed run
// left; mv and rm change the state: alone, the journal folded into the file they write.
TEST(StateCommands, TheyKeepTheLockAndJournalRulesOfEveryCommand) {
  Workspace workspace;
  Devhost devhost{workspace, kTestPlugin};
  workspace.writeJson("main.json", {{"resource", {{"test_thing", {{"a", {{"name", "a"}}}, {"b", {{"name", "b"}}}}}}}});
  Output made = devhost.run({"apply"});
  ASSERT_EQ(made.status, 0) << made.all();
  std::string state = workspace.path("state.json");
  {
    // A run killed after it recorded that b went.
    auto file = devhost::StateFile::load(state);
    ASSERT_TRUE(file) << file.error().message;
    // It goes out of scope without finish(), which leaves the journal beside the file as a killed
    // run would.
    devhost::StateRecorder recorder(*file);
    // An empty entry records that the object is gone.
    ASSERT_TRUE(recorder.record({devhost::Mode::Managed, "test_thing", "b"}, std::nullopt));
  }
  const std::string journal = workspace.read("state.json.journal");
  // Without a journal here, the checks below on keeping and folding it would prove nothing.
  ASSERT_FALSE(journal.empty());
  {
    auto reader = devhost::StateLock::take(state, devhost::StateLock::Mode::Shared);
    ASSERT_TRUE(reader) << reader.error().message;
    // The file still holds b and only the journal says that it went, so a list without b shows
    // that the journal was read.
    EXPECT_EQ(devhost.run({"state", "list"}).out, "test_thing.a\n");
    EXPECT_EQ(devhost.run({"state", "show", "test_thing.a"}).status, 0);
    EXPECT_EQ(workspace.read("state.json.journal"), journal);
    // A command that changes the state needs it alone, so even a reader is enough to turn it away.
    Output refused = devhost.run({"state", "rm", "test_thing.a"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("is in use by another run"), std::string::npos) << refused.err;
  }
  {
    // Taken without a mode, the lock is exclusive, so the list that ran beside a reader above is
    // now refused as well.
    auto writer = devhost::StateLock::take(state);
    ASSERT_TRUE(writer) << writer.error().message;
    for (std::vector<std::string> command :
         {std::vector<std::string>{"state", "list"}, {"state", "mv", "test_thing.a", "test_thing.c"}}) {
      Output refused = devhost.run(command);
      EXPECT_EQ(refused.status, 1) << command[1];
      // This process holds the lock, so its own pid is the one the message must name.
      EXPECT_EQ(refused.err, "Error: the state " + state + " is in use by another run (pid " +
                                 std::to_string(::getpid()) + "); nothing was done\n");
    }
  }
  // Both locks ended with their blocks, so the same move that was just refused now goes through.
  ASSERT_EQ(devhost.run({"state", "mv", "test_thing.a", "test_thing.c"}).status, 0);
  EXPECT_FALSE(workspace.exists("state.json.journal"));
  json folded = workspace.readJson("state.json");
  // Folding means more than deleting the journal: had it been dropped unread, b would be back in
  // the state.
  EXPECT_EQ(stateOf(folded, "test_thing.b"), nullptr);
  EXPECT_EQ(stateOf(folded, "test_thing.c")["id"], "thing-a");
}

}  // namespace
}  // namespace devhost_test
