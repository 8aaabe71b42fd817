// A configuration with many mistakes is refused once, with every mistake at its place in
// the file and in the file's order, before the plug-in is configured.
#include <gtest/gtest.h>

#include "devhost/positions.hpp"
#include "devhost_fixture.hpp"

namespace devhost_test {
namespace {

// Runs plan on faulty configurations and checks the text and place of what it reports. errorsOf
// cuts the error output into lines and puts FILE for the configuration's path, so that
// expectations do not depend on where the workspace lies. The first two tests want every mistake
// refused in one run, by the test plug-in's schema and then by the provider's; the third wants a
// warning that leaves the plan successful. This state is valid but empty, and is written
// beforehand so that a test can tell whether a refused run touched it.
const std::string kState = R"({"version": 1, "resources": [], "data": []})";

// Each error line, with the configuration's path taken out.
std::vector<std::string> errorsOf(const Output& run, const std::string& file) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < run.err.size()) {
    // On a last line without a newline, end is npos; substr then takes what is left, and the step
    // below moves start to the end of the text so that the loop stops.
    std::size_t end = run.err.find('\n', start);
    std::string line = run.err.substr(start, end - start);
    for (std::size_t at; (at = line.find(file)) != std::string::npos;) line.replace(at, file.size(), "FILE");
    lines.push_back(line);
    start = end == std::string::npos ? run.err.size() : end + 1;
  }
  return lines;
}

TEST(Mistakes, AreAllReportedInOneRunEachAtItsValue) {
  Workspace workspace;
  workspace.write("main.json", R"({
  "resource": {
    "test_thing": {
      "a": {
        "name": "a",
        "sise": 3,
        "nap_ms": "long",
        "part": [{"label": 1}],
        "serial": "x"
      },
      "b": {
        "note": "${test_thing.zz.serial}",
        "secret": "${var.devhost_test_unset}"
      }
    }
  }
}
)");
  workspace.write("state.json", kState);
  Output run = Devhost(workspace, kTestPlugin).run({"plan"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(
      errorsOf(run, workspace.path("main.json")),
      (std::vector<std::string>{
          "Error: FILE:6:17: test_thing.a: attribute \"sise\": test_thing does not declare it; did you mean "
          "\"size\"?",
          "Error: FILE:7:19: test_thing.a: attribute \"nap_ms\": must be a whole number",
          "Error: FILE:8:28: test_thing.a: attribute \"part[0].label\": must be a text",
          "Error: FILE:9:19: test_thing.a: attribute \"serial\": cannot be set: the service gives its value",
          "Error: FILE:11:12: test_thing.b: missing required attribute \"name\"",
          "Error: FILE:12:17: test_thing.b: attribute \"note\": ${test_thing.zz.serial} refers to test_thing.zz, "
          "which the configuration does not declare",
          "Error: FILE:13:19: test_thing.b: attribute \"secret\": variable \"devhost_test_unset\" is not set; give "
          "its value in the environment variable PLINTHAR_VAR_devhost_test_unset",
      }))
      << run.err;
  EXPECT_EQ(workspace.read("state.json"), kState);
  // The log must not mention the configure call, because the refusal has to come before the
  // plug-in is given its settings.
  EXPECT_EQ(workspace.read(".plinthar-devhost.log").find("ConfigureProvider"), std::string::npos);
}

TEST(Mistakes, OfTheRealPluginSayWhatTheSchemaAllows) {
  Workspace workspace;
  json config = exampleAt(ORVANT_DASHBOARDS_EXAMPLE);
  json& chart = config["resource"]["orvant_dashboard"]["web"]["section"][0]["row"][0]["chart"][0];
  // Repeats the existing setting, so the list holds 2 items where the schema allows 1.
  chart["chart_setting"].push_back(chart["chart_setting"][0]);
  chart["summarisation"] = "SUM";
  workspace.writeJson("main.json", config);
  // No service address or token is passed: both mistakes are found from the schema alone.
  Output run = Devhost(workspace, kProviderPlugin).run({"plan"});
  EXPECT_EQ(run.status, 1);
  std::vector<std::string> errors = errorsOf(run, workspace.path("main.json"));
  // The two lines are indexed below, so a different count has to end the test here.
  ASSERT_EQ(errors.size(), 2u) << run.err;
  EXPECT_TRUE(
      errors[0].ends_with(": orvant_dashboard.web: attribute \"section[0].row[0].chart[0].chart_setting\": at "
                          "most 1 item, got 2"))
      << errors[0];
  EXPECT_TRUE(
      errors[1].ends_with(": orvant_dashboard.web: attribute \"section[0].row[0].chart[0].summarisation\": "
                          "orvant_dashboard does not declare it; did you mean \"summarization\"?"))
      << errors[1];
}

TEST(Mistakes, ThatThePlugInWarnsOfAtPlanTimeShowWhereTheyAre) {
  Workspace workspace;
  json config = exampleAt(ORVANT_QUICKSTART);
  // Without a severity the configuration still passes the schema; it is the plug-in that objects,
  // and only with a warning, so the status stays 0.
  config["resource"]["orvant_alert"]["cpu"].erase("severity");
  workspace.write("main.json", config.dump(2));
  Output run =
      Devhost(workspace, kProviderPlugin, {{"ORVANT_ADDRESS", "127.0.0.1:9"}, {"ORVANT_TOKEN", "t"}}).run({"plan"});
  EXPECT_EQ(run.status, 0) << run.all();
  // Left out, the attribute is shown at the object that lacks it.
  auto cpu = devhost::Positions::of(config.dump(2)).at(json::array({"resource", "orvant_alert", "cpu"}));
  // The position is optional and is dereferenced below. It is worked out from the same dump(2)
  // text that was written to main.json; another indent would give another line and column.
  ASSERT_TRUE(cpu);
  EXPECT_EQ(run.err,
            "Warning: orvant_alert.cpu: severity must be supplied for classic alerts\n  at attribute "
            "\"severity\" (" +
                workspace.path("main.json") + ":" + std::to_string(cpu->line) + ":" + std::to_string(cpu->column) +
                ")\n");
}

}  // namespace
}  // namespace devhost_test
