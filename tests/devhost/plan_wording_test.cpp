// How a plan words what a person is most likely to misread: a state that is not there yet,
// a float written as a whole number, and paths into nested blocks.
#include <gtest/gtest.h>

#include "devhost_fixture.hpp"

namespace devhost_test {
namespace {

// Runs plan and apply in workspaces written by each test and compares the text they print. The
// first test walks a table that varies the configuration, the presence of state.json and the
// command, and counts one exact note in the output. The second edits an example dashboard in
// memory, writes it out and plans it, then does so again with a text where a number belongs.
TEST(PlanWording, AStateNotThereYetIsSaidOnceWhenObjectsAreDeclared) {
  const struct {
    const char* name;
    std::string config;
    bool stateExists;
    std::vector<std::string> run;
    bool said;
  } cases[] = {
      {"plan without a state", R"({"resource": {"test_thing": {"a": {"name": "a"}}}})", false, {"plan"}, true},
      {"apply without a state", R"({"resource": {"test_thing": {"a": {"name": "a"}}}})", false, {"apply"}, true},
      {"plan with a state", R"({"resource": {"test_thing": {"a": {"name": "a"}}}})", true, {"plan"}, false},
      {"plan of nothing without a state", R"({})", false, {"plan"}, false},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    Workspace workspace;
    workspace.write("main.json", test.config);
    if (test.stateExists) workspace.write("state.json", R"({"version": 1, "resources": [], "data": []})");
    Output run = Devhost(workspace, kTestPlugin).run(test.run);
    EXPECT_EQ(run.status, 0) << run.all();
    auto lines = run.outLines();
    std::string note = workspace.path("state.json") + " does not exist yet: this plan starts from an empty state";
    // The line is counted rather than searched for, so a note printed twice fails just as a
    // missing one does.
    EXPECT_EQ(std::ranges::count(lines, note), test.said ? 1 : 0) << run.out;
  }
}

TEST(PlanWording, AFloatWrittenWholePlansAsWrittenAndNestedPathsReadAsInThePlan) {
  Sandbox sandbox;
  Workspace workspace;
  json config = exampleAt(ORVANT_DASHBOARDS_EXAMPLE);
  // A reference into config, so each assignment through it shows up in the next writeJson of
  // config; a copy would leave the file unchanged.
  json& chart = config["resource"]["orvant_dashboard"]["web"]["section"][0]["row"][0]["chart"][0];
  chart["chart_setting"][0]["max"] = 10;
  chart["chart_setting"][0]["min"] = 0.5;
  workspace.writeJson("main.json", config);
  Devhost devhost(workspace, kProviderPlugin, sandbox.environment());
  Output plan = devhost.run({"plan"});
  ASSERT_EQ(plan.status, 0) << plan.all();
  // The closing newline pins the whole value: "max: 10.0" would not match.
  EXPECT_NE(plan.out.find(" max: 10\n"), std::string::npos) << plan.out;
  EXPECT_NE(plan.out.find(" min: 0.5\n"), std::string::npos) << plan.out;

  chart["chart_setting"][0]["max"] = "ten";
  workspace.writeJson("main.json", config);
  Output wrong = devhost.run({"plan"});
  EXPECT_EQ(wrong.status, 1);
  // The path counts blocks from 0, like the indexes that lead to chart above.
  EXPECT_NE(wrong.err.find("attribute \"section[0].row[0].chart[0].chart_setting[0].max\": must be a number"),
            std::string::npos)
      << wrong.err;
}

}  // namespace
}  // namespace devhost_test
