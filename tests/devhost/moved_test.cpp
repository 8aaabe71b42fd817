// Moved blocks: an object renamed in the configuration keeps its object in the service.
#include <gtest/gtest.h>

#include "devhost/moves.hpp"
#include "devhost/state.hpp"
#include "devhost_fixture.hpp"

namespace devhost_test {
namespace {

// The tags come out as a JSON array of one text. Only the minutes vary between calls, so two
// alerts built here differ in that one attribute and the plan after a rename has one changed line
// to show.
json diskAlert(int minutes) {
  return {{"name", "Disk full"},
          {"condition", "ts(disk) > 90"},
          {"minutes", minutes},
          {"severity", "WARN"},
          {"tags", {"disk"}}};
}

// Builds one element of the "moved" array. The JSON library turns a list of pairs that each begin
// with a text into an object, so this gives {"from": ..., "to": ...}, while a braced list of such
// objects, as the tests write it, becomes an array.
json moved(std::string from, std::string to) { return {{"from", std::move(from)}, {"to", std::move(to)}}; }

// The rename as a person makes it: the plan moves the object and changes only what the
// configuration changed; the service keeps the one object; the block then does nothing.
TEST(Moved, ARenamedObjectMovesWithItsOtherChangesAndTheBlockIsThenDone) {
  // Declared before the devhost so that it is destroyed after it; the devhost is given the
  // sandbox's environment.
  Sandbox sandbox;
  Workspace workspace;
  Devhost devhost{workspace, kProviderPlugin, sandbox.environment()};
  workspace.writeJson("main.json", {{"resource", {{"orvant_alert", {{"disk", diskAlert(5)}}}}}});
  Output made = devhost.run({"apply"});
  ASSERT_EQ(made.status, 0) << made.all();
  // The id from before the rename is what tells a move from a destroy and a create: after the
  // apply, the new address must carry this same id.
  std::string id = stateOf(workspace.readJson("state.json"), "orvant_alert.disk")["id"];

  // One edit makes two differences: the key goes from disk to disk_full and the minutes from 5 to
  // 10. The plan has to report the first as a move and the second as an ordinary change.
  workspace.writeJson("main.json", {{"resource", {{"orvant_alert", {{"disk_full", diskAlert(10)}}}}},
                                    {"moved", {moved("orvant_alert.disk", "orvant_alert.disk_full")}}});
  // With -detailed-exitcode a plan exits with 2 when it has something to do and with 0 when it has
  // not. Without the flag, a plan with changes exits with 0 too, as the next test shows.
  Output plan = devhost.run({"plan", "-detailed-exitcode"});
  ASSERT_EQ(plan.status, 2) << plan.all();
  EXPECT_TRUE(plan.holdsLine("  orvant_alert.disk has moved to orvant_alert.disk_full")) << plan.out;
  EXPECT_TRUE(plan.holdsLine("  ~ orvant_alert.disk_full")) << plan.out;
  EXPECT_TRUE(plan.holdsLine("      minutes: 5 \u2192 10")) << plan.out;
  // The newline in the searched text matters. The old address also stands in the line that reports
  // the move, and it is the beginning of orvant_alert.disk_full, so a search without the newline
  // would find those and fail. A line that ends in the old address, such as one for a destroy, is
  // what must be missing.
  EXPECT_EQ(plan.out.find("orvant_alert.disk\n"), std::string::npos) << "nothing destroyed: " << plan.out;
  EXPECT_EQ(plan.lastLine(), "Plan: 1 to move, 0 to add, 1 to change, 0 to destroy.");
  // A lookup of an address the state lacks compares equal to null, so this says that the old
  // address is still there after the plan.
  EXPECT_NE(stateOf(workspace.readJson("state.json"), "orvant_alert.disk"), nullptr) << "a plan records nothing";

  Output apply = devhost.run({"apply"});
  ASSERT_EQ(apply.status, 0) << apply.all();
  EXPECT_EQ(apply.lastLine(), "Apply complete! Resources: 1 moved, 0 added, 1 changed, 0 destroyed.");
  json state = workspace.readJson("state.json");
  EXPECT_EQ(stateOf(state, "orvant_alert.disk"), nullptr);
  EXPECT_EQ(stateOf(state, "orvant_alert.disk_full")["id"], id);
  // Asks the service by the id taken before the rename, which shows both that the object survived
  // and that the change of minutes reached it.
  EXPECT_EQ(sandbox.objectAt("/api/v2/alert/" + id)["minutes"], 10);
  EXPECT_FALSE(workspace.exists("state.json.journal"));

  // The moved block is still in main.json, but its old address is no longer in the state, so it
  // has nothing left to do and does not count as a change.
  Output settled = devhost.run({"plan", "-detailed-exitcode"});
  EXPECT_EQ(settled.status, 0) << settled.all();
  EXPECT_EQ(settled.lastLine(), "No changes.");
}

TEST(Moved, BlocksChainAndOnesWhoseObjectIsNotInTheStateAreDone) {
  Workspace workspace;
  Devhost devhost{workspace, kTestPlugin};
  workspace.writeJson("main.json", {{"resource", {{"test_thing", {{"a", {{"name", "a"}}}}}}}});
  Output made = devhost.run({"apply"});
  ASSERT_EQ(made.status, 0) << made.all();

  // a reaches c through b; x was never made, so y is created as any new object is.
  workspace.writeJson("main.json", {{"resource", {{"test_thing", {{"c", {{"name", "a"}}}, {"y", {{"name", "y"}}}}}}},
                                    {"moved",
                                     {moved("test_thing.b", "test_thing.c"), moved("test_thing.a", "test_thing.b"),
                                      moved("test_thing.x", "test_thing.y")}}});
  // The block from b to c is written before the one from a to b, so the chain is followed whatever
  // the order in the file. Two blocks make one move, reported from its first address to its last,
  // and c is declared with the name a already has, hence 0 to change.
  Output plan = devhost.run({"plan"});
  ASSERT_EQ(plan.status, 0) << plan.all();
  EXPECT_TRUE(plan.holdsLine("  test_thing.a has moved to test_thing.c")) << plan.out;
  EXPECT_TRUE(plan.holdsLine("  + test_thing.y")) << plan.out;
  EXPECT_EQ(plan.out.find("test_thing.x"), std::string::npos) << plan.out;
  EXPECT_EQ(plan.lastLine(), "Plan: 1 to move, 1 to add, 0 to change, 0 to destroy.");

  // Destroying right after the rename destroys the object under its new address.
  Output destroy = devhost.run({"destroy"});
  // The plan above recorded nothing, so the state still holds test_thing.a here and the destroy
  // has to make the move itself. The y of the configuration was never created, so a single object
  // is destroyed.
  ASSERT_EQ(destroy.status, 0) << destroy.all();
  EXPECT_TRUE(destroy.holdsLine("  test_thing.a has moved to test_thing.c")) << destroy.out;
  EXPECT_TRUE(destroy.holdsLine("  - test_thing.c")) << destroy.out;
  EXPECT_EQ(destroy.lastLine(), "Destroy complete! Resources: 1 moved, 0 added, 0 changed, 1 destroyed.");
  EXPECT_TRUE(statesOf(workspace.readJson("state.json"), "test_thing").empty());
}

// A move is one record of the journal, so that a run killed while it is written leaves the
// object at one address or the other, never at both or neither; what refers to the object
// is renamed with it.
TEST(Moved, AMoveIsOneRecordThatAlsoRenamesWhatRefersToTheObject) {
  Workspace workspace;
  Devhost devhost{workspace, kTestPlugin};
  workspace.writeJson("main.json",
                      {{"resource",
                        {{"test_thing",
                          {{"a", {{"name", "a"}}}, {"r", {{"note", "${test_thing.a.id}"}, {"name", "r"}}}}}}}});
  Output made = devhost.run({"apply"});
  ASSERT_EQ(made.status, 0) << made.all();
  // From here the test works on the state in its own process instead of running a command, because
  // a finished apply leaves no journal behind to look into.
  auto state = devhost::StateFile::load(workspace.path("state.json"));
  ASSERT_TRUE(state) << state.error().message;
  devhost::Address a{devhost::Mode::Managed, "test_thing", "a"};
  devhost::Address b{devhost::Mode::Managed, "test_thing", "b"};
  devhost::Address r{devhost::Mode::Managed, "test_thing", "r"};
  // The note of r refers to the id of a, which is why the apply recorded a as a dependency of r.
  // The move has to rewrite this entry, or r would depend on an address that no longer exists.
  ASSERT_EQ(state->find(r)->dependencies, std::vector<std::string>{"test_thing.a"});
  devhost::applyMoves(*state, {{.from = a, .to = b}});
  // Takes all pending changes as one write and leaves none pending, so the second call has nothing
  // to give. If the move were split over two writes, that second call would return the rest.
  auto write = state->takeChanges();
  ASSERT_TRUE(write);
  EXPECT_FALSE(state->takeChanges()) << "nothing left for a second record";
  // The JSON of a record begins after its first line break, so what stands before that is skipped.
  json record = json::parse(write->record.substr(write->record.find('\n') + 1));
  std::vector<std::string> put;
  for (const auto& entry : record["resources"]) put.push_back(entry["name"]);
  // r is written again although it did not move, because its list of dependencies changed. The
  // order is compared as well.
  EXPECT_EQ(put, (std::vector<std::string>{"b", "r"}));
  EXPECT_EQ(record["removed"]["resources"], json::array({{{"type", "test_thing"}, {"name", "a"}}}));
  // The id still comes from the name a: the move changes the address and leaves the object's own
  // state alone.
  EXPECT_EQ(state->find(b)->state["id"], "thing-a");
  EXPECT_EQ(state->find(r)->dependencies, std::vector<std::string>{"test_thing.b"});
}

// Blocks that cannot all hold are refused at their place before anything is planned, by
// plan and apply alike, and the state stays as it was.
TEST(Moved, BlocksThatContradictEachOtherOrTheStateAreErrorsBeforeAnythingIsDone) {
  Workspace workspace;
  Devhost devhost{workspace, kTestPlugin};
  workspace.writeJson("main.json", {{"resource", {{"test_thing", {{"a", {{"name", "a"}}}, {"b", {{"name", "b"}}}}}}}});
  Output made = devhost.run({"apply"});
  ASSERT_EQ(made.status, 0) << made.all();
  // The whole text is kept, so that even a rewrite of the state with the same meaning but other
  // bytes would be noticed.
  const std::string before = workspace.read("state.json");
  std::string file = workspace.path("main.json");

  struct Case {
    const char* name;
    json declared;  // test_thing objects
    json blocks;
    std::string message;  // after "FILE:"
  };
  // In c, the object a is declared anew as c and b stays; in cd, both are declared under new
  // names. Neither declares test_thing.a, so these cases do not run into the error for an old
  // address that is still declared.
  json c = {{"c", {{"name", "a"}}}, {"b", {{"name", "b"}}}};
  json cd = {{"c", {{"name", "a"}}}, {"d", {{"name", "b"}}}};
  const std::vector<Case> cases{
      {"one address moved to two places",
       cd,
       {moved("test_thing.a", "test_thing.c"), moved("test_thing.a", "test_thing.d")},
       ":4:5: moved block 2: test_thing.a moves to test_thing.d, but " + file +
           ":3:5: moved block 1 moves it to test_thing.c"},
      {"two addresses moved to one",
       c,
       {moved("test_thing.a", "test_thing.c"), moved("test_thing.b", "test_thing.c")},
       ":4:5: moved block 2: test_thing.b moves to test_thing.c, but " + file +
           ":3:5: moved block 1 moves test_thing.a there"},
      {"a chain that loops",
       cd,
       {moved("test_thing.a", "test_thing.c"), moved("test_thing.c", "test_thing.a")},
       ":3:5: moved block 1: the moves lead back to where they began: test_thing.a \u2192 test_thing.c \u2192 "
       "test_thing.a"},
      {"onto an object the state holds",
       {{"b", {{"name", "a"}}}},
       {moved("test_thing.a", "test_thing.b")},
       ":3:5: moved block 1: test_thing.a cannot move to test_thing.b: the state " + workspace.path("state.json") +
           " already holds test_thing.b"},
      {"an old address still declared",
       {{"a", {{"name", "a"}}}, {"b", {{"name", "b"}}}, {"c", {{"name", "a"}}}},
       {moved("test_thing.a", "test_thing.c")},
       ":3:5: moved block 1: test_thing.a is still declared; a moved object is declared under its new address only"},
      {"to another type",
       c,
       {moved("test_thing.a", "test_crash.a")},
       ":3:5: moved block 1: an object keeps its type: test_thing.a cannot move to test_crash.a"},
      {"a data source",
       c,
       {moved("data.test_lookup.a", "data.test_lookup.b")},
       ":3:5: moved block 1: data.test_lookup.a is a data source, which is read again under any name; only "
       "resources move"},
      {"not an address",
       c,
       {{{"from", "test_thing"}, {"to", "test_thing.c"}}},
       ":3:5: moved block 1: \"from\": \"test_thing\" is not an address of the form TYPE.NAME"},
      {"a misspelt member",
       c,
       {{{"form", "test_thing.a"}, {"to", "test_thing.c"}}},
       ":3:5: moved block 1: unknown member \"form\"; it holds \"from\" and \"to\""},
  };
  for (const auto& [name, declared, blocks, message] : cases) {
    SCOPED_TRACE(name);
    // The blocks first, so that their places stay put from case to case.
    workspace.write("main.json", "{\n  \"moved\": [\n    " + blocks[0].dump() +
                                     (blocks.size() > 1 ? ",\n    " + blocks[1].dump() : std::string()) +
                                     "\n  ],\n  \"resource\": {\"test_thing\": " + declared.dump() + "}\n}\n");
    // Nothing may change the state between the runs, as every case relies on a and b being in it.
    // Standard error is compared whole, so one mistake must give exactly one error.
    for (const char* command : {"plan", "apply"}) {
      Output run = devhost.run({command});
      EXPECT_EQ(run.status, 1) << command;
      EXPECT_EQ(run.err, "Error: " + file + message + "\n") << command;
      EXPECT_EQ(workspace.read("state.json"), before) << command;
    }
  }
}

}  // namespace
}  // namespace devhost_test
