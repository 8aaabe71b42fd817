// Import blocks: objects made by hand in the service brought into the state by the
// configuration, with the changes it makes to them.
#include <gtest/gtest.h>

#include "devhost_fixture.hpp"

namespace devhost_test {
namespace {

// Drives the devhost through import blocks, with the provider plug-in against a sandbox service
// and with the test plug-in alone. The tests write main.json, and in one case imports.json, into a
// workspace of their own, run plan or apply, and compare exit status, output and state.json.
// alertBody and alertConfig give the same alert in the REST API's form and in the configuration's,
// so that minutes is the one value that can differ. The tests on the test plug-in apply first,
// because the refusals and the finished block are judged against a state that already holds
// thing-a.
json alertBody() {
  return {{"name", "CPU high"}, {"condition", "ts(cpu) > 80"}, {"displayExpression", "ts(cpu)"},         {"minutes", 5},
          {"severity", "WARN"}, {"resolveAfterMinutes", 5},    {"tags", {{"customerTags", {"adopted"}}}}};
}

// With minutes 5 this asks for exactly what alertBody makes; with 10 one attribute differs, which
// gives the "1 to change" of the plan. The two must be kept in step: a value altered in only one
// of them adds a second change line to the plan. The tags are a plain list here but sit under
// customerTags in the body.
json alertConfig(int minutes) {
  return {{"name", "CPU high"}, {"condition", "ts(cpu) > 80"}, {"display_expression", "ts(cpu)"},
          {"minutes", minutes}, {"severity", "WARN"},          {"resolve_after_minutes", 5},
          {"tags", {"adopted"}}};
}

TEST(ImportBlocks, PlanShowsTheImportWithItsChangesApplyCarriesThemOutAndTheBlockThenDoesNothing) {
  Sandbox sandbox;
  Workspace workspace;
  Devhost devhost{workspace, kProviderPlugin, sandbox.environment()};
  json made = sandbox.create("/api/v2/alert", alertBody());
  // The identifier is read from this answer in the next line, so a create that gave no object has
  // to stop the test here.
  ASSERT_TRUE(made.is_object());
  std::string id = made["id"];
  // The object was made with 5 minutes and is declared with 10, so the import must come with one
  // update in the same run.
  workspace.writeJson("main.json", {{"resource", {{"orvant_alert", {{"cpu_high", alertConfig(10)}}}}},
                                    {"import", {{{"to", "orvant_alert.cpu_high"}, {"id", id}}}}});

  // With -detailed-exitcode, 2 means that the plan holds changes and 0 that it holds none, while 1
  // is the status of a failed run.
  Output plan = devhost.run({"plan", "-detailed-exitcode"});
  ASSERT_EQ(plan.status, 2) << plan.all();
  EXPECT_TRUE(plan.holdsLine("  orvant_alert.cpu_high: will be imported [id=" + id + "]")) << plan.out;
  EXPECT_TRUE(plan.holdsLine("  ~ orvant_alert.cpu_high")) << plan.out;
  EXPECT_TRUE(plan.holdsLine("      minutes: 5 \u2192 10")) << plan.out;
  // The one object is counted twice, as an import and as a change, and not as an add, since
  // nothing new is made.
  EXPECT_EQ(plan.lastLine(), "Plan: 1 to import, 0 to add, 1 to change, 0 to destroy.");
  EXPECT_FALSE(workspace.exists("state.json")) << "a plan records nothing";

  Output apply = devhost.run({"apply"});
  ASSERT_EQ(apply.status, 0) << apply.all();
  EXPECT_TRUE(apply.holdsLine("orvant_alert.cpu_high: Import complete [id=" + id + "]")) << apply.out;
  EXPECT_EQ(apply.lastLine(), "Apply complete! Resources: 1 imported, 0 added, 1 changed, 0 destroyed.");
  // This asks the service rather than the state: the update must have reached the object made by
  // hand, under its old identifier.
  EXPECT_EQ(sandbox.objectAt("/api/v2/alert/" + id)["minutes"], 10);
  EXPECT_EQ(stateOf(workspace.readJson("state.json"), "orvant_alert.cpu_high")["id"], id);

  // The import block is still in main.json. Now that the state holds the address, the block must
  // count for nothing, or this plan would exit with 2 again.
  Output settled = devhost.run({"plan", "-detailed-exitcode"});
  EXPECT_EQ(settled.status, 0) << settled.all();
  EXPECT_EQ(settled.lastLine(), "No changes.");
}

TEST(ImportBlocks, AnImportOfAnObjectThatDoesNotExistFailsTheRunWithoutRecordingAnything) {
  Sandbox sandbox;
  Workspace workspace;
  Devhost devhost{workspace, kProviderPlugin, sandbox.environment()};
  workspace.writeJson("main.json", {{"resource", {{"orvant_alert", {{"cpu_high", alertConfig(5)}}}}},
                                    {"import", {{{"to", "orvant_alert.cpu_high"}, {"id", "1234567"}}}}});
  // The block is well formed and its address is declared, so the mistake shows only when the
  // object is looked for. Nothing was made in this sandbox, hence no alert has the identifier.
  Output apply = devhost.run({"apply"});
  EXPECT_EQ(apply.status, 1);
  // Only the start of the error and the identifier are pinned; the wording between them is left
  // open.
  EXPECT_NE(apply.err.find("Error: orvant_alert.cpu_high: "), std::string::npos) << apply.err;
  EXPECT_NE(apply.err.find("1234567"), std::string::npos) << apply.err;
  EXPECT_TRUE(statesOf(workspace.readJson("state.json"), "orvant_alert").empty());
}

// Mistakes found before anything is planned: the state stays as it was.
TEST(ImportBlocks, BlocksThatCannotHoldAreErrorsBeforeAnythingIsDone) {
  Workspace workspace;
  Devhost devhost{workspace, kTestPlugin};
  // The cases declare a, b and c but only a is applied. That leaves b and c as declared addresses
  // the state does not hold, and d as one that is not declared at all.
  json things = {{"test_thing", {{"a", {{"name", "a"}}}, {"b", {{"name", "b"}}}, {"c", {{"name", "c"}}}}}};
  workspace.writeJson("main.json", {{"resource", {{"test_thing", {{"a", {{"name", "a"}}}}}}}});
  ASSERT_EQ(devhost.run({"apply"}).status, 0);  // test_thing.a is thing-a
  // Kept as text and not as parsed JSON, so that the later comparison also notices a state file
  // rewritten with the same content.
  std::string before = workspace.read("state.json");

  struct Case {
    const char* name;
    // Brace depth matters here: a braced list made up only of pairs that start with a text becomes
    // a JSON object, any other an array. One more level around a block therefore gives a list of
    // blocks, while the last case has one level fewer and gives the bare object {"to":
    // "test_thing.b"}.
    json imports;
    std::string message;
  };
  // Where two blocks clash, the later one is reported and the earlier one named: thing-q goes to b
  // first, so the error is about c. A block whose own form is wrong is named by its position
  // instead, counted from 1.
  const std::vector<Case> cases{
      {"an undeclared address",
       {{{"to", "test_thing.d"}, {"id", "thing-d"}}},
       "import of thing-d into test_thing.d: the configuration does not declare test_thing.d"},
      {"an identifier held under another address",
       {{{"to", "test_thing.b"}, {"id", "thing-a"}}},
       "import of thing-a into test_thing.b: the state " + workspace.path("state.json") +
           " already holds thing-a as test_thing.a"},
      {"one identifier for two addresses",
       {{{"to", "test_thing.b"}, {"id", "thing-q"}}, {{"to", "test_thing.c"}, {"id", "thing-q"}}},
       "import of thing-q into test_thing.c: another import block already brings it into test_thing.b"},
      {"two blocks for one address",
       {{{"to", "test_thing.b"}, {"id", "thing-q"}}, {{"to", "test_thing.b"}, {"id", "thing-r"}}},
       "import of thing-r into test_thing.b: another import block already brings thing-q into it"},
      {"a data source",
       {{{"to", "data.test_lookup.k"}, {"id", "k"}}},
       "import block 1: only resources can be imported, not data.test_lookup.k"},
      {"no identifier",
       {{{"to", "test_thing.b"}}},
       "import block 1: \"id\" must be the object's identifier, a text that is not empty"},
      {"an unknown member",
       {{{"to", "test_thing.b"}, {"id", "x"}, {"provider", "p"}}},
       "import block 1: unknown member \"provider\"; it holds \"to\" and \"id\""},
      {"not a list", {{"to", "test_thing.b"}}, "\"import\" must be a list of import blocks"},
  };
  // All cases share one workspace, and only main.json is replaced between them. A case that
  // changed the state would therefore also fail the comparison in the cases after it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    workspace.writeJson("main.json", {{"resource", things}, {"import", c.imports}});
    Output apply = devhost.run({"apply"});
    EXPECT_EQ(apply.status, 1);
    // The whole of the error output is compared, so each case must give this one error and nothing
    // beside it.
    EXPECT_EQ(apply.err, "Error: " + workspace.path("main.json") + ": " + c.message + "\n");
    EXPECT_EQ(apply.out, "");
    EXPECT_EQ(workspace.read("state.json"), before);
  }
}

// An export writes its blocks into imports.json beside the configuration, which every
// command reads with it; once the state holds an address, its block is done, also when the
// object was made again since under another identifier.
TEST(ImportBlocks, ImportsJsonBesideTheConfigurationIsReadAndABlockTheStateHoldsIsDone) {
  Workspace workspace;
  Devhost devhost{workspace, kTestPlugin};
  workspace.writeJson("main.json", {{"resource", {{"test_thing", {{"a", {{"name", "a"}}}, {"b", {{"name", "b"}}}}}}}});
  ASSERT_EQ(devhost.run({"apply"}).status, 0);  // test_thing.a is thing-a
  std::string before = workspace.read("state.json");

  // The block names the very identifier the state holds for the address, so it is done and is
  // passed over without a note.
  workspace.writeJson("imports.json", {{"import", {{{"to", "test_thing.a"}, {"id", "thing-a"}}}}});
  Output same = devhost.run({"plan", "-detailed-exitcode"});
  EXPECT_EQ(same.status, 0) << same.all();
  EXPECT_EQ(same.out.find("Note:"), std::string::npos) << same.out;

  // Now the identifiers disagree: the state has thing-a where the block says thing-old. The state
  // wins, and the difference is worth a note but no error.
  workspace.writeJson("imports.json", {{"import", {{{"to", "test_thing.a"}, {"id", "thing-old"}}}}});
  const std::string note = "Note: " + workspace.path("imports.json") +
                           ": import of thing-old into test_thing.a: the state " + workspace.path("state.json") +
                           " holds test_thing.a with the identifier thing-a; the block is done";
  Output plan = devhost.run({"plan", "-detailed-exitcode"});
  // A note is not a change, so the detailed exit code stays 0.
  EXPECT_EQ(plan.status, 0) << plan.all();
  EXPECT_TRUE(plan.holdsLine(note)) << plan.out;
  EXPECT_EQ(plan.lastLine(), "No changes.");
  Output apply = devhost.run({"apply"});
  EXPECT_EQ(apply.status, 0) << apply.all();
  EXPECT_TRUE(apply.holdsLine(note)) << apply.out;
  // The apply must neither take up thing-old nor rewrite the file.
  EXPECT_EQ(workspace.read("state.json"), before);

  // Its blocks are checked as the configuration's are, and its mistakes name it.
  workspace.writeJson("main.json",
                      {{"resource",
                        {{"test_thing", {{"a", {{"name", "a"}}}, {"b", {{"name", "b"}}}, {"c", {{"name", "c"}}}}}}}});
  struct Case {
    const char* name;
    // Raw text, so that a case can also hold a file that is not a JSON object.
    std::string text;
    std::string message;
  };
  // test_thing.c has just been added to main.json without an apply. It is declared but not in the
  // state, so importing thing-a into it gets as far as the check on who holds that identifier; d
  // remains undeclared.
  const std::vector<Case> cases{
      {"an undeclared address", R"({"import": [{"to": "test_thing.d", "id": "thing-d"}]})",
       ": import of thing-d into test_thing.d: the configuration does not declare test_thing.d"},
      {"an identifier the state holds elsewhere", R"({"import": [{"to": "test_thing.c", "id": "thing-a"}]})",
       ": import of thing-a into test_thing.c: the state " + workspace.path("state.json") +
           " already holds thing-a as test_thing.a"},
      {"another member", R"({"import": [], "resource": {}})",
       ": unknown member \"resource\"; an imports file holds \"import\""},
      {"not an object", R"([{"to": "test_thing.c", "id": "x"}])",
       ": an imports file must be a JSON object, as {\"import\": [...]}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    workspace.write("imports.json", c.text);
    Output refused = devhost.run({"apply"});
    EXPECT_EQ(refused.status, 1);
    // The path is that of imports.json, although the declarations the blocks are checked against
    // stand in main.json.
    EXPECT_EQ(refused.err, "Error: " + workspace.path("imports.json") + c.message + "\n");
    EXPECT_EQ(workspace.read("state.json"), before);
  }
  // One address brought in by both files is one block too many.
  workspace.writeJson("main.json", {{"resource", {{"test_thing", {{"a", {{"name", "a"}}}, {"c", {{"name", "c"}}}}}}},
                                    {"import", {{{"to", "test_thing.c"}, {"id", "thing-q"}}}}});
  // The block in main.json counts as the earlier one, so the clash is reported against
  // imports.json: thing-r is refused because thing-q already goes to test_thing.c.
  workspace.writeJson("imports.json", {{"import", {{{"to", "test_thing.c"}, {"id", "thing-r"}}}}});
  Output twice = devhost.run({"apply"});
  EXPECT_EQ(twice.status, 1);
  EXPECT_EQ(twice.err, "Error: " + workspace.path("imports.json") +
                           ": import of thing-r into test_thing.c: another import block already brings thing-q into "
                           "it\n");
}

}  // namespace
}  // namespace devhost_test
