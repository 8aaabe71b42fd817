// How plans read: one small plan per case through the test plug-in, checked line by line.
#include <gtest/gtest.h>

#include <algorithm>

#include "devhost_fixture.hpp"

namespace devhost_test {
namespace {

// Every secret of these cases carries this mark, which must never be shown.
constexpr const char* kMark = "TOPSECRET";

// Wraps the objects, keyed by name, into a whole configuration. The test provider's block is there
// but empty, so it sets no prefix.
json things(const json& objects) {
  return {{"provider", {{"test", json::object()}}}, {"resource", {{"test_thing", objects}}}};
}

struct PlanCase {
  const char* name;
  // When null, the case starts from a state without objects, and whatever the plan shows as
  // existing would be a mistake.
  json before;  // applied first, unless null
  json after;   // then planned
  // The complete standard output, one element per line, the empty line before the summary
  // included; a line too many fails the case as much as one missing.
  std::vector<std::string> expected;
};

// The hidden count covers attributes that have a value, and nested ones count singly. Where size
// goes from 1 to 2, id, name and serial remain, which makes 3. In the nested change, id, name,
// serial and part[0].label remain, which makes 4. Attributes that were never set are not counted.
// A replacement adds one to both the objects to add and those to destroy, and none to those to
// change.
const PlanCase kCases[] = {
    {"create shows every attribute it will have",
     nullptr,
     things({{"a", {{"name", "a"}, {"size", 1}, {"secret", "TOPSECRET-1"}}}}),
     {"  + test_thing.a", "      id: (known after apply)", "      name: \"a\"", "      secret: (sensitive)",
      "      serial: (known after apply)", "      size: 1", "", "Plan: 1 to add, 0 to change, 0 to destroy."}},
    {"update shows each changed attribute",
     things({{"a", {{"name", "a"}, {"size", 1}}}}),
     things({{"a", {{"name", "a"}, {"size", 2}}}}),
     {"  ~ test_thing.a", "      size: 1 \u2192 2", "      # 3 unchanged attributes hidden", "",
      "Plan: 0 to add, 1 to change, 0 to destroy."}},
    {"a sensitive change hides both sides",
     things({{"a", {{"name", "a"}, {"secret", "TOPSECRET-1"}}}}),
     things({{"a", {{"name", "a"}, {"secret", "TOPSECRET-2"}}}}),
     {"  ~ test_thing.a", "      secret: (sensitive) \u2192 (sensitive)", "      # 3 unchanged attributes hidden", "",
      "Plan: 0 to add, 1 to change, 0 to destroy."}},
    {"replace marks what forces it",
     things({{"a", {{"name", "a"}, {"size", 1}}}}),
     things({{"a", {{"name", "b"}, {"size", 3}}}}),
     {"  -/+ test_thing.a", "      id: \"thing-a\" \u2192 (known after apply)",
      "      name: \"a\" \u2192 \"b\" (forces replacement)", "      size: 1 \u2192 3",
      "      # 1 unchanged attribute hidden", "", "Plan: 1 to add, 0 to change, 1 to destroy."}},
    {"a nested change shows by its path, a block added whole, a secret hidden at any depth",
     things({{"a", {{"name", "a"}, {"part", {{{"label", "p0"}, {"key", "TOPSECRET-7"}}, {{"label", "p1"}}}}}}}),
     things({{"a",
              {{"name", "a"},
               {"part",
                {{{"label", "p0"}, {"key", "TOPSECRET-8"}},
                 {{"label", "p1-new"}},
                 {{"label", "p2"}, {"key", "TOPSECRET-9"}}}}}}}),
     {"  ~ test_thing.a", "      part[0].key: (sensitive) \u2192 (sensitive)",
      "      part[1].label: \"p1\" \u2192 \"p1-new\"", "      + part[2]:", "          key: (sensitive)",
      "          label: \"p2\"", "      # 4 unchanged attributes hidden", "",
      "Plan: 0 to add, 1 to change, 0 to destroy."}},
    {"a create shows blocks one attribute per line, unset ones left out, a JSON text pretty-printed",
     nullptr,
     things({{"a", {{"name", "a"}}},
             {"b",
              {{"name", "b"},
               {"note", R"({"z": 1, "a": [true, {"k": "v"}]})"},
               {"part", {{{"label", "p0"}, {"key", "TOPSECRET-5"}}, {{"key", "${test_thing.a.serial}"}}}}}}}),
     {"  + test_thing.a",
      "      id: (known after apply)",
      "      name: \"a\"",
      "      serial: (known after apply)",
      "  + test_thing.b",
      "      id: (known after apply)",
      "      name: \"b\"",
      "      note: (JSON text)",
      "          {",
      "            \"z\": 1,",
      "            \"a\": [",
      "              true,",
      "              {",
      "                \"k\": \"v\"",
      "              }",
      "            ]",
      "          }",
      "      part[0]:",
      "        key: (sensitive)",
      "        label: \"p0\"",
      "      part[1]:",
      "        key: (known after apply)",
      "      serial: (known after apply)",
      "",
      "Plan: 2 to add, 0 to change, 0 to destroy."}},
    {"blocks first written in an update are each shown whole",
     things({{"a", {{"name", "a"}}}}),
     things({{"a", {{"name", "a"}, {"part", {{{"label", "p0"}}}}}}}),
     {"  ~ test_thing.a", "      + part[0]:", "          label: \"p0\"", "      # 3 unchanged attributes hidden", "",
      "Plan: 0 to add, 1 to change, 0 to destroy."}},
    {"an object left out of the configuration is destroyed",
     things({{"a", {{"name", "a"}}}, {"b", {{"name", "b"}}}}),
     things({{"a", {{"name", "a"}}}}),
     {"  - test_thing.b", "", "Plan: 0 to add, 0 to change, 1 to destroy."}},
    {"a reference to an object not yet created is known after apply",
     nullptr,
     things({{"a", {{"name", "a"}}}, {"b", {{"name", "${test_thing.a.serial}"}}}}),
     {"  + test_thing.a", "      id: (known after apply)", "      name: \"a\"", "      serial: (known after apply)",
      "  + test_thing.b", "      id: (known after apply)", "      name: (known after apply)",
      "      serial: (known after apply)", "", "Plan: 2 to add, 0 to change, 0 to destroy."}},
    {"what an object not yet created is configured with is known, its identifier is not",
     nullptr,
     things({{"a", {{"name", "a"}, {"size", 3}, {"secret", "TOPSECRET-6"}}},
             {"b",
              {{"name", "b-${test_thing.a.name}"},
               {"size", "${test_thing.a.size}"},
               {"note", "${test_thing.a.id}"},
               {"secret", "${test_thing.a.secret}"}}}}),
     {"  + test_thing.a", "      id: (known after apply)", "      name: \"a\"", "      secret: (sensitive)",
      "      serial: (known after apply)", "      size: 3", "  + test_thing.b", "      id: (known after apply)",
      "      name: \"b-a\"", "      note: (known after apply)", "      secret: (sensitive)",
      "      serial: (known after apply)", "      size: 3", "", "Plan: 2 to add, 0 to change, 0 to destroy."}},
    {"a reference to an existing object takes its value, inside a longer text too",
     things({{"a", {{"name", "a"}, {"size", 4}}}}),
     things({{"a", {{"name", "a"}, {"size", 4}}},
             {"b", {{"name", "${test_thing.a.serial}-copy"}, {"size", "${test_thing.a.size}"}}}}),
     {"  + test_thing.b", "      id: (known after apply)", "      name: \"serial-a-copy\"",
      "      serial: (known after apply)", "      size: 4", "", "Plan: 1 to add, 0 to change, 0 to destroy."}},
    {"a value taken from a sensitive one stays hidden",
     things({{"a", {{"name", "a"}, {"secret", "TOPSECRET-3"}}}}),
     things({{"a", {{"name", "a"}, {"secret", "TOPSECRET-3"}}},
             {"b", {{"name", "b"}, {"note", "x-${test_thing.a.secret}"}}}}),
     {"  + test_thing.b", "      id: (known after apply)", "      name: \"b\"", "      note: (sensitive)",
      "      serial: (known after apply)", "", "Plan: 1 to add, 0 to change, 0 to destroy."}},
    {"a data source that waits for an object is read during apply",
     nullptr,
     {{"resource", {{"test_thing", {{"a", {{"name", "a"}}}}}}},
      {"data", {{"test_lookup", {{"l", {{"key", "${test_thing.a.serial}"}}}}}}}},
     {"  + test_thing.a", "      id: (known after apply)", "      name: \"a\"", "      serial: (known after apply)",
      "  <= data.test_lookup.l (read during apply)", "", "Plan: 1 to add, 0 to change, 0 to destroy."}},
    {"the same configuration again changes nothing",
     things({{"a", {{"name", "a"}, {"secret", "TOPSECRET-4"}}}}),
     things({{"a", {{"name", "a"}, {"secret", "TOPSECRET-4"}}}}),
     {"No changes."}},
    {"a secret not known yet is known after apply",
     nullptr,
     things({{"a", {{"name", "a"}}}, {"b", {{"name", "b"}, {"secret", "${test_thing.a.serial}"}}}}),
     {"  + test_thing.a", "      id: (known after apply)", "      name: \"a\"", "      serial: (known after apply)",
      "  + test_thing.b", "      id: (known after apply)", "      name: \"b\"", "      secret: (known after apply)",
      "      serial: (known after apply)", "", "Plan: 2 to add, 0 to change, 0 to destroy."}},
};

// The name must be exactly that of a case in the table: the result of the search is dereferenced
// without a check for the end. When a case is renamed, the tests that fetch it by name have to
// follow.
const PlanCase& caseNamed(std::string_view name) {
  return *std::ranges::find_if(kCases, [&](const PlanCase& c) { return c.name == name; });
}

TEST(PlanOutput, ReadsAsExpectedAndNeverShowsASecret) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own workspace, so neither the state nor the log of one case can reach the
    // next.
    Workspace workspace;
    Devhost devhost(workspace, kTestPlugin);
    // The earlier configuration goes through a real apply, so the plan under test compares against
    // a state as the program itself writes it.
    if (!c.before.is_null()) {
      workspace.writeJson("main.json", c.before);
      Output applied = devhost.run({"apply"});
      ASSERT_EQ(applied.status, 0) << applied.all();
    } else {
      // A state of version 1 that holds nothing, so that each object in the configuration is
      // planned as a create.
      workspace.write("state.json", R"({"version": 1, "resources": [], "data": []})");
    }
    workspace.writeJson("main.json", c.after);
    Output planned = devhost.run({"plan"});
    EXPECT_EQ(planned.status, 0) << planned.all();
    EXPECT_EQ(planned.outLines(), c.expected) << planned.out;
    // The log file is searched as well as the output, since the plug-in's log lines go there.
    // Looking for the common mark finds any of the secrets, whatever number follows it.
    for (const auto& shown : {planned.all(), workspace.read(".plinthar-devhost.log")}) {
      EXPECT_EQ(shown.find(kMark), std::string::npos) << shown;
    }
  }
}

TEST(PlanOutput, ShowHidesSensitiveValuesAndWhatWasTakenFromThem) {
  Workspace workspace;
  Devhost devhost(workspace, kTestPlugin);
  // Only the later configuration of that case is used, so a and b are created in one run. The note
  // of b is not secret by itself; it is hidden because its text is "x-" followed by the secret of
  // a.
  workspace.writeJson("main.json", caseNamed("a value taken from a sensitive one stays hidden").after);
  ASSERT_EQ(devhost.run({"apply"}).status, 0);
  Output shown = devhost.run({"show"});
  EXPECT_EQ(shown.status, 0) << shown.all();
  EXPECT_EQ(shown.outLines(),
            (std::vector<std::string>{"test_thing.a:", "  id: \"thing-a\"", "  name: \"a\"", "  secret: (sensitive)",
                                      "  serial: \"serial-a\"", "", "test_thing.b:", "  id: \"thing-b\"",
                                      "  name: \"b\"", "  note: (sensitive)", "  serial: \"serial-b\""}));
  EXPECT_EQ(shown.all().find(kMark), std::string::npos);
}

TEST(PlanOutput, VariablesAreTakenFromTheEnvironmentAndNeverShown) {
  Workspace workspace;
  // The note is a parameter so that the same configuration can be written once with a variable and
  // later with plain text. The provider block takes a variable too, which the lookup's value makes
  // visible.
  auto config = [](const char* note) {
    return json({{"provider", {{"test", {{"prefix", "${var.prefix}"}}}}},
                 {"resource", {{"test_thing", {{"a", {{"name", "a"}, {"note", note}}}}}}},
                 {"data", {{"test_lookup", {{"l", {{"key", "k"}}}}}}}});
  };
  workspace.writeJson("main.json", config("${var.note}"));
  workspace.write("state.json", R"({"version": 1, "resources": [], "data": []})");
  // Only the note carries the mark that the searches look for. The prefix is an ordinary text that
  // the test expects to find in the state.
  Devhost first(workspace, kTestPlugin, {{"PLINTHAR_VAR_note", "TOPSECRET-5"}, {"PLINTHAR_VAR_prefix", "from-var:"}});
  Output planned = first.run({"plan"});
  EXPECT_EQ(planned.status, 0) << planned.all();
  // The lookup has no line here because its key is known and it can be read while planning. A line
  // for a data source appears when the reading has to wait for the apply.
  EXPECT_EQ(planned.outLines(),
            (std::vector<std::string>{"  + test_thing.a", "      id: (known after apply)", "      name: \"a\"",
                                      "      note: (sensitive)", "      serial: (known after apply)", "",
                                      "Plan: 1 to add, 0 to change, 0 to destroy."}));
  Output applied = first.run({"apply"});
  ASSERT_EQ(applied.status, 0) << applied.all();
  json state = workspace.readJson("state.json");
  // The state holds the real text, not the placeholder: hiding concerns what is printed, while
  // later plans need the value to compare against.
  EXPECT_EQ(statesOf(state, "test_thing")["a"]["note"], "TOPSECRET-5");
  // The value is the prefix followed by the key, "from-var:" and "k".
  EXPECT_EQ(state["data"][0]["state"]["value"], "from-var:k") << "the provider block took its variable";
  // The refresh comes between the apply and the show to check that reading the objects again does
  // not lose the knowledge that the note came from a variable.
  ASSERT_EQ(first.run({"refresh"}).status, 0);
  Output shown = first.run({"show"});
  EXPECT_NE(shown.out.find("  note: (sensitive)"), std::string::npos) << "also after a refresh: " << shown.out;
  // The variable still has the value that was applied, so there is nothing to change and the
  // status is 0.
  EXPECT_EQ(first.run({"plan", "-detailed-exitcode"}).status, 0);

  // A second host on the same workspace sees the state left by the first but has other variable
  // values. The changed note is planned as an update with both sides hidden. The changed prefix
  // adds no line and no count, as it touches no object.
  Devhost second(workspace, kTestPlugin, {{"PLINTHAR_VAR_note", "TOPSECRET-6"}, {"PLINTHAR_VAR_prefix", "p"}});
  Output changed = second.run({"plan"});
  EXPECT_EQ(changed.outLines(),
            (std::vector<std::string>{"  ~ test_thing.a", "      note: (sensitive) \u2192 (sensitive)",
                                      "      # 3 unchanged attributes hidden", "",
                                      "Plan: 0 to add, 1 to change, 0 to destroy."}));
  // The second host has only planned, so the state still holds the note applied by the first. The
  // new text is written out in the configuration and may be shown, while the old side must stay
  // hidden.
  workspace.writeJson("main.json", config("plain"));
  Output plain = second.run({"plan"});
  EXPECT_EQ(plain.outLines(), (std::vector<std::string>{"  ~ test_thing.a", "      note: (sensitive) \u2192 \"plain\"",
                                                        "      # 3 unchanged attributes hidden", "",
                                                        "Plan: 0 to add, 1 to change, 0 to destroy."}))
      << "the old value came from a variable";
  for (const auto& output : {planned, applied, shown, changed, plain}) {
    EXPECT_EQ(output.all().find(kMark), std::string::npos) << output.all();
  }
  EXPECT_EQ(workspace.read(".plinthar-devhost.log").find(kMark), std::string::npos);
}

TEST(PlanOutput, ACreateOfTheDashboardsExampleReadsOneAttributePerLine) {
  // This test uses the real plug-in, which is why it needs the sandbox's environment; the tests
  // with the test plug-in do without.
  Sandbox sandbox;
  Workspace workspace;
  Devhost devhost{workspace, kProviderPlugin, sandbox.environment()};
  workspace.writeJson("main.json", exampleAt(ORVANT_DASHBOARDS_EXAMPLE));
  Output plan = devhost.run({"plan"});
  ASSERT_EQ(plan.status, 0) << plan.all();
  // The limit on length catches a nested block printed as one long line of JSON. The search for
  // "null" catches attributes that were never set but are printed all the same.
  for (const auto& line : plan.outLines()) {
    EXPECT_LE(line.size(), 200u) << line;
    EXPECT_EQ(line.find("null"), std::string::npos) << "unset attributes are left out: " << line;
  }
  // Checks the nesting as well as the names: each level is indented by two more spaces, from
  // section[0] at six to chart[0] at ten.
  EXPECT_NE(plan.out.find("      section[0]:\n        name: \"Traffic\"\n        row[0]:\n          chart[0]:\n"),
            std::string::npos)
      << plan.out;
}

TEST(PlanOutput, PluginLogLinesGoToTheLogFileAndToTheTerminalOnlyWhenVerbose) {
  Workspace workspace;
  Devhost devhost(workspace, kTestPlugin);
  workspace.writeJson("main.json", things({{"a", {{"name", "a"}}}}));
  // Standard error must be entirely empty here, although the same run writes plug-in lines to the
  // default log file in the workspace.
  Output quiet = devhost.run({"plan"});
  EXPECT_EQ(quiet.err, "");
  EXPECT_NE(workspace.read(".plinthar-devhost.log").find("GetSchema"), std::string::npos);
  // Both options are given at once: -log names another file and -verbose adds the terminal. The
  // lines must then be in both places, so being verbose does not replace the log.
  Output verbose = devhost.run({"plan", "-verbose", "-log", workspace.path("other.log")});
  EXPECT_NE(verbose.err.find("GetSchema"), std::string::npos) << verbose.err;
  EXPECT_NE(workspace.read("other.log").find("GetSchema"), std::string::npos);
}

TEST(PlanOutput, ApplyReadsTheDataSourceOnceItsObjectExists) {
  Workspace workspace;
  Devhost devhost(workspace, kTestPlugin);
  // The table checks that a plan announces this reading for the apply; here the apply is run and
  // has to do it.
  workspace.writeJson("main.json", caseNamed("a data source that waits for an object is read during apply").after);
  Output applied = devhost.run({"apply"});
  ASSERT_EQ(applied.status, 0) << applied.all();
  EXPECT_NE(applied.out.find("data.test_lookup.l: Read complete after "), std::string::npos) << applied.out;
  json state = workspace.readJson("state.json");
  ASSERT_EQ(state["data"].size(), 1u) << state.dump(2);
  // The lookup's key is the serial of a, "serial-a", which exists only after the create. This
  // value therefore proves that the data source was read after the object was made, with the real
  // key.
  EXPECT_EQ(state["data"][0]["state"]["value"], "value-of-serial-a");
  EXPECT_EQ(devhost.run({"plan", "-detailed-exitcode"}).status, 0) << "the data source is read at plan time now";
}

TEST(PlanOutput, ApplyKeepsNoMoreThanParallelismObjectsInFlight) {
  Workspace workspace;
  Devhost devhost(workspace, kTestPlugin);
  json objects = json::object();
  // The eight objects do not refer to each other, so nothing but the limit holds them back. The
  // nap of 300 gives the creates time to overlap; without it they might finish one by one and the
  // count would say little.
  for (int i = 0; i < 8; ++i) objects[numbered("t", i)] = {{"name", numbered("t", i)}, {"nap_ms", 300}};
  workspace.writeJson("main.json", things(objects));
  Output applied = devhost.run({"apply", "-parallelism", "3"});
  ASSERT_EQ(applied.status, 0) << applied.all();

  // The plug-in logs the start and the end of every create, in the order they happen.
  std::istringstream log(workspace.read(".plinthar-devhost.log"));
  int inFlight = 0;
  int most = 0;
  int created = 0;
  for (std::string line; std::getline(log, line);) {
    // The line for an end contains "create of" as well, so it has to be tested first; otherwise
    // each end would be counted as another start and the number in flight would only grow.
    if (line.find("ends") != std::string::npos && line.find("create of") != std::string::npos) {
      --inFlight;
      ++created;
    } else if (line.find("create of") != std::string::npos) {
      // The count is raised before it is compared, so the create that has just started is included
      // in the maximum.
      most = std::max(most, ++inFlight);
    }
  }
  // Guards the two checks below: if the wording of the log changed and no line were recognised,
  // the maximum would stay 0 and the upper limit would hold for no good reason.
  EXPECT_EQ(created, 8);
  // The upper limit is exact, while the lower one is 2 and not 3, because how many creates really
  // overlap depends on timing.
  EXPECT_LE(most, 3);
  EXPECT_GE(most, 2) << "independent objects are created side by side";
}

}  // namespace
}  // namespace devhost_test
