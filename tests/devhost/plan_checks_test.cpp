// What the real plug-in says at plan of values the service would refuse or could never hold,
// each at its place in the file.
#include <gtest/gtest.h>

#include "devhost/positions.hpp"
#include "devhost_fixture.hpp"

namespace devhost_test {
namespace {

// "FILE:LINE:COLUMN" of the value at `path` in the text.
std::string placeIn(const std::string& file, const std::string& text, const json& path) {
  // The path is a JSON array of member names and array indexes, such as ["resource",
  // "orvant_alert", "cpu", "minutes"]. When the text has no such value, the file name alone is
  // returned, without line and column.
  auto found = devhost::Positions::of(text).at(path);
  if (!found) return file;
  return file + ":" + std::to_string(found->line) + ":" + std::to_string(found->column);
}

TEST(PlanChecks, ValuesOutsideTheAllowedOnesWarnAtTheirPlaceAndStillPlan) {
  // Each case edits one example configuration in place and names the single warning that the edit
  // must bring about.
  struct Case {
    const char* what;
    std::string example;
    std::function<void(json&)> change;
    // Of the form TYPE.NAME; the loop below splits it at its first dot to build the path within
    // the whole file.
    std::string address;
    json path;  // of the value within the object
    std::string summary;
  };
  // The return type has to be spelled out: with a deduced one the lambda would return a copy, and
  // the cases would edit that copy instead of the configuration.
  auto alert = [](json& config) -> json& { return config["resource"]["orvant_alert"]["cpu"]; };
  const Case cases[] = {
      {"a severity not among the levels", ORVANT_QUICKSTART, [&](json& c) { alert(c)["severity"] = "CRITICAL"; },
       "orvant_alert.cpu", json::array({"severity"}),
       "severity \"CRITICAL\" is not one of INFO, SMOKE, WARN, SEVERE; the service will refuse it"},
      {"minutes below their bound", ORVANT_QUICKSTART, [&](json& c) { alert(c)["minutes"] = 0; }, "orvant_alert.cpu",
       json::array({"minutes"}), "minutes is 0, but must be at least 1; the service will refuse it"},
      {"a threshold alert's key that is no level", ORVANT_QUICKSTART,
       [&](json& c) {
         // The condition and the severity belong to classic alerts, so they go when the alert
         // becomes a threshold alert. Of the two new keys, "warn" is a level and "critical" is
         // not, which leaves one warning to expect.
         alert(c).erase("condition");
         alert(c).erase("severity");
         alert(c)["alert_type"] = "THRESHOLD";
         alert(c)["conditions"] = {{"warn", "ts(cpu) > 1"}, {"critical", "ts(cpu) > 2"}};
       },
       "orvant_alert.cpu", json::array({"conditions", "critical"}),
       "conditions key \"critical\" is not one of info, smoke, warn, severe; the service will refuse it"},
      {"a chart type the service does not draw", ORVANT_DASHBOARDS_EXAMPLE,
       [](json& c) {
         c["resource"]["orvant_dashboard"]["web"]["section"][0]["row"][0]["chart"][0]["chart_setting"][0]["type"] =
             "pie";
       },
       "orvant_dashboard.web", json::array({"section", 0, "row", 0, "chart", 0, "chart_setting", 0, "type"}),
       "type \"pie\" is not one of line, scatterplot, stacked-area, table, scatterplot-xy, markdown-widget, "
       "sparkline; the service will refuse it"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Workspace workspace;
    json config = exampleAt(c.example);
    c.change(config);
    // The text is kept because the expected place is looked up in the very text that was written.
    // Indented output puts each member on its own line, so the line number tells neighbouring
    // values apart.
    std::string text = config.dump(2);
    workspace.write("main.json", text);
    // Nothing exists yet, so the plan asks the service nothing.
    Output run = Devhost(workspace, kProviderPlugin, {{"ORVANT_ADDRESS", "127.0.0.1:9"}, {"ORVANT_TOKEN", "t"}})
                     .run({"plan", "-detailed-exitcode"});
    // Status 2 shows that the plan was completed with changes in spite of the warning; an error
    // would give 1.
    EXPECT_EQ(run.status, 2) << run.all();
    json at = json::array(
        {"resource", c.address.substr(0, c.address.find('.')), c.address.substr(c.address.find('.') + 1)});
    for (const auto& step : c.path) at.push_back(step);
    // Writes the path as the message does: names joined by dots, indexes in brackets. The last
    // case becomes section[0].row[0].chart[0].chart_setting[0].type.
    std::string attribute;
    for (const auto& step : c.path) {
      attribute += step.is_string() ? (attribute.empty() ? "" : ".") + step.get<std::string>()
                                    : "[" + step.dump() + "]";
    }
    EXPECT_EQ(run.err, "Warning: " + c.address + ": " + c.summary + "\n  at attribute \"" + attribute + "\" (" +
                           placeIn(workspace.path("main.json"), text, at) + ")\n");
  }
}

TEST(PlanChecks, AWarningNeverQuotesAValueTakenFromAVariable) {
  Workspace workspace;
  json config = exampleAt(ORVANT_QUICKSTART);
  // The variable gets its value from the environment entry PLINTHAR_VAR_ followed by its name.
  // That value is no allowed severity, so the warning must appear, with "(sensitive)" where it
  // would otherwise quote the value.
  config["resource"]["orvant_alert"]["cpu"]["severity"] = "${var.devhost_test_level}";
  workspace.writeJson("main.json", config);
  Output run = Devhost(workspace, kProviderPlugin,
                       {{"ORVANT_ADDRESS", "127.0.0.1:9"},
                        {"ORVANT_TOKEN", "t"},
                        {"PLINTHAR_VAR_devhost_test_level", "TOPSECRET-LEVEL"}})
                   .run({"plan"});
  EXPECT_EQ(run.status, 0) << run.all();
  EXPECT_NE(run.err.find("Warning: orvant_alert.cpu: severity \"(sensitive)\" is not one of INFO, SMOKE, WARN, "
                         "SEVERE; the service will refuse it"),
            std::string::npos)
      << run.err;
  // Only the beginning of the value is searched for, over the whole output, so that a shortened
  // quotation or a line of the plan itself would be caught too.
  EXPECT_EQ(run.all().find("TOPSECRET"), std::string::npos) << run.all();
}

TEST(PlanChecks, WhatTheServiceCouldNeverHoldIsRefusedAtPlanAndTheRestSettles) {
  Sandbox sandbox;
  Workspace workspace;
  Devhost devhost(workspace, kProviderPlugin, sandbox.environment());
  json config = exampleAt(ORVANT_ACCESS_EXAMPLE);
  // Both are references into config, so the edits made through them further down show up in the
  // next dump of config.
  json& user = config["resource"]["orvant_user"]["dev"];
  json& alert = config["resource"]["orvant_alert"]["cpu"];
  // Two mistakes are put in at once, here and in the next line. The first plan must report this
  // one alone, which shows that it is found at an earlier stage than the alert's.
  user["user_groups"] = {"", "${orvant_user_group.ops.id}"};
  alert["conditions"] = {{"severe", "x"}};
  std::string text = config.dump(2);
  workspace.write("main.json", text);
  std::string file = workspace.path("main.json");

  // The empty group is found with the configuration's other mistakes, before anything is read.
  Output refused = devhost.run({"plan", "-detailed-exitcode"});
  EXPECT_EQ(refused.status, 1) << refused.all();
  // The place is that of the whole list, not of the empty element in it.
  EXPECT_EQ(refused.err, "Error: " + placeIn(file, text, {"resource", "orvant_user", "dev", "user_groups"}) +
                             ": orvant_user.dev: user_groups holds the empty text, which names no user group\n");

  // With the first mistake mended, the plan gets as far as the second. The text is dumped and
  // written again, so that the expected place is looked up in what the file now holds.
  user["user_groups"] = {"${orvant_user_group.ops.id}"};
  text = config.dump(2);
  workspace.write("main.json", text);
  refused = devhost.run({"plan", "-detailed-exitcode"});
  EXPECT_EQ(refused.status, 1) << refused.all();
  EXPECT_EQ(refused.err,
            "Error: orvant_alert.cpu: conditions is for threshold alerts only; a classic alert takes condition, "
            "severity and target\n  at attribute \"conditions\" (" +
                placeIn(file, text, {"resource", "orvant_alert", "cpu", "conditions"}) + ")\n");
  EXPECT_FALSE(workspace.exists("state.json"));

  // With both mistakes gone the example must apply, and the plan after it must find no difference
  // between configuration and service.
  alert.erase("conditions");
  workspace.writeJson("main.json", config);
  Output applied = devhost.run({"apply"});
  ASSERT_EQ(applied.status, 0) << applied.all();
  Output settled = devhost.run({"plan", "-detailed-exitcode"});
  EXPECT_EQ(settled.status, 0) << settled.all();
  EXPECT_EQ(settled.lastLine(), "No changes.");
}

}  // namespace
}  // namespace devhost_test
