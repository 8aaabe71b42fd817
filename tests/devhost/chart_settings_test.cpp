// Chart settings through the real plug-in against the sandbox, as a user writes them: a zero
// or false that is set reaches the service and settles, a state from before such settings
// were told apart plans no change, and what the service could not take is refused before
// anything is sent.
#include <gtest/gtest.h>

#include "devhost_fixture.hpp"

namespace devhost_test {
namespace {

using namespace nlohmann::literals;

// One chart of each kind the settings belong to: a line from 0, a table without host and
// label columns, a single stat without decimals.
const json kSettings = R"([{"type": "line", "min": 0},
                           {"type": "table", "show_hosts": false, "show_labels": false},
                           {"type": "sparkline", "sparkline_decimal_precision": 0}])"_json;

// Builds one chart for each setting, in the order given, all in a single row of a single section.
// The tests rely on this: chart 0 is the line, chart 1 the table and chart 2 the sparkline.
json dashboard(const std::string& url, const json& settings) {
  json charts = json::array();
  for (const auto& setting : settings) {
    charts.push_back({{"name", setting["type"]},
                      {"units", ""},
                      {"summarization", "MEAN"},
                      {"source", {{{"name", "cpu"}, {"query", "ts(cpu.load)"}}}},
                      {"chart_setting", {setting}}});
  }
  // The extra braces around section and row make lists of one object each, which is why the tests
  // reach a chart through section[0].row[0].
  return {{"name", "Zeros"},
          {"description", "settings set to zero or false"},
          {"url", url},
          {"tags", json::array()},
          {"section", {{{"name", "Hosts"}, {"row", {{{"chart", charts}}}}}}}};
}

// The same charts in the service's own format, as orvant_dashboard_json takes them.
json dashboardText(const std::string& url, const json& settings) {
  // Maps the names of the blocks to those of the service. A setting that is added to kSettings
  // needs an entry here as well, since at() throws for a name it does not find.
  const std::map<std::string, std::string> keys = {{"type", "type"},
                                                   {"min", "min"},
                                                   {"show_hosts", "showHosts"},
                                                   {"show_labels", "showLabels"},
                                                   {"sparkline_decimal_precision", "sparklineDecimalPrecision"}};
  json charts = json::array();
  for (const auto& setting : settings) {
    json chartSettings = json::object();
    for (const auto& [name, value] : setting.items()) chartSettings[keys.at(name)] = value;
    charts.push_back({{"name", setting["type"]},
                      {"sources", {{{"name", "cpu"}, {"query", "ts(cpu.load)"}}}},
                      {"chartSettings", chartSettings}});
  }
  return {{"name", "Zeros as text"},
          {"url", url},
          {"sections", {{{"name", "Hosts"}, {"rows", {{{"charts", charts}}}}}}}};
}

// The provider block stays empty; what the plug-in needs to reach the sandbox comes from the
// environment that the tests hand to Devhost.
json configWith(const json& resources) { return {{"provider", {{"orvant", json::object()}}}, {"resource", resources}}; }

// Reads what the sandbox holds, under the service's names. Only the first row of the first section
// is looked at, which is where dashboard and dashboardText put all their charts.
std::vector<json> storedSettings(const Sandbox& sandbox, const std::string& url) {
  std::vector<json> settings;
  json stored = sandbox.objectAt("/api/v2/dashboard/" + url);
  for (const auto& chart : stored["sections"][0]["rows"][0]["charts"]) settings.push_back(chart["chartSettings"]);
  return settings;
}

TEST(ChartSettings, ZerosAndFalsesThatAreSetAreStoredAndTheNextPlanHasNoChanges) {
  Sandbox sandbox;
  Workspace workspace;
  Devhost devhost{workspace, kProviderPlugin, sandbox.environment()};
  // The same settings go in twice, once as blocks and once as JSON text, under two URL names so
  // that each can be looked up on its own.
  json config = configWith({{"orvant_dashboard", {{"zeros", dashboard("zeros", kSettings)}}},
                            {"orvant_dashboard_json",
                             {{"zeros_text", {{"dashboard_json", dashboardText("zeros-text", kSettings).dump(2)}}}}}});
  workspace.writeJson("main.json", config);
  Output applied = devhost.run({"apply"});
  ASSERT_EQ(applied.status, 0) << applied.all();

  // Whole objects are compared, so a setting that was not set must be missing: a null or an extra
  // zero beside "min" would fail as much as a lost 0.
  const std::vector<json> expected = {R"({"type": "line", "min": 0})"_json,
                                      R"({"type": "table", "showHosts": false, "showLabels": false})"_json,
                                      R"({"type": "sparkline", "sparklineDecimalPrecision": 0})"_json};
  EXPECT_EQ(storedSettings(sandbox, "zeros"), expected);
  EXPECT_EQ(storedSettings(sandbox, "zeros-text"), expected);
  // With this flag a plan ends with 0 when nothing would change and with 2 when something would,
  // so the status alone tells whether the zeros have settled.
  Output plan = devhost.run({"plan", "-detailed-exitcode"});
  EXPECT_EQ(plan.status, 0) << plan.all();

  // Left out again, a setting is taken away, and that settles too.
  config["resource"]["orvant_dashboard"]["zeros"]["section"][0]["row"][0]["chart"][0]["chart_setting"][0].erase("min");
  workspace.writeJson("main.json", config);
  Output removed = devhost.run({"plan", "-detailed-exitcode"});
  EXPECT_EQ(removed.status, 2) << removed.all();
  // The change must lead to null and not to 0, or removing the setting could not be told from
  // setting it to zero.
  EXPECT_TRUE(removed.holdsLine("      section[0].row[0].chart[0].chart_setting[0].min: 0 \u2192 null")) << removed.out;
  ASSERT_EQ(devhost.run({"apply"}).status, 0) << devhost.printed();
  EXPECT_EQ(storedSettings(sandbox, "zeros")[0], R"({"type": "line"})"_json);
  EXPECT_EQ(devhost.run({"plan", "-detailed-exitcode"}).status, 0) << devhost.printed();
}

// Before, every number and flag of a chart setting was stored as its zero, set or not; such a
// state, with its configuration unchanged, plans no change.
json inTheFormerState(json settings) {
  // These sets decide which zero a null becomes: max turns into 0.0, num_tags into 0, and a name
  // in neither set, such as show_hosts, into false. A number setting missing from both would
  // therefore become a flag.
  const std::set<std::string> floats = {"max", "min", "xmax", "xmin", "y1max", "y1min", "ymax", "ymin"};
  const std::set<std::string> integers = {"expected_data_spacing", "fixed_legend_filter_limit", "num_tags",
                                          "sparkline_decimal_precision", "window_size"};
  for (auto& [name, value] : settings.items()) {
    // A setting that has a value keeps it; only those left unset are filled in.
    if (!value.is_null()) continue;
    value = floats.contains(name) ? json(0.0) : integers.contains(name) ? json(0) : json(false);
  }
  return settings;
}

TEST(ChartSettings, AStateFromBeforeZerosWereToldApartPlansNoChange) {
  Sandbox sandbox;
  Workspace workspace;
  Devhost devhost{workspace, kProviderPlugin, sandbox.environment()};
  json config = exampleAt(ORVANT_DASHBOARDS_EXAMPLE);
  workspace.writeJson("main.json", config);
  // A real apply comes first, so that the state to be rewritten has the plug-in's own shape and
  // matches what the sandbox holds.
  ASSERT_EQ(devhost.run({"apply"}).status, 0) << devhost.printed();

  json state = workspace.readJson("state.json");
  std::size_t rewritten = 0;
  for (auto& entry : state["resources"]) {
    // An entry that has no sections yields null here, and the loop runs zero times for it.
    for (auto& section : entry["state"]["section"]) {
      for (auto& row : section["row"]) {
        for (auto& chart : row["chart"]) {
          chart["chart_setting"][0] = inTheFormerState(chart["chart_setting"][0]);
          ++rewritten;
        }
      }
    }
  }
  // Guards against loops that find nothing: the state would then go back as it was, and the plan
  // below would pass without testing anything. At least four charts must have been rewritten.
  ASSERT_GT(rewritten, 3u);
  workspace.writeJson("state.json", state);
  Output plan = devhost.run({"plan", "-detailed-exitcode"});
  EXPECT_EQ(plan.status, 0) << plan.all();
  EXPECT_TRUE(plan.holdsLine("No changes.")) << plan.out;
}

// Four dashboards are wrong at once, and each run has to name every one of them with its place.
TEST(ChartSettings, WhatTheServiceCouldNotTakeIsRefusedAtItsPlaceBeforeAnyRequest) {
  Sandbox sandbox;
  Workspace workspace;
  Devhost devhost{workspace, kProviderPlugin, sandbox.environment()};
  json text = dashboardText("refused-text", kSettings);
  // A whole number is expected here, so 50.5 must be refused and not rounded. The row has no
  // heightFactor until this line adds it.
  text["sections"][0]["rows"][0]["heightFactor"] = 50.5;
  json noUrl = dashboardText("", kSettings);
  noUrl.erase("url");
  json tooLarge = dashboardText("large-text", kSettings);
  // 1e39 fits a double but is about three times the largest 32-bit float, 3.4028235e38, so it gets
  // past the JSON reader and must be caught by its own check.
  tooLarge["sections"][0]["rows"][0]["charts"][0]["chartSettings"]["ymax"] = 1e39;
  json blocks = dashboard("refused", kSettings);
  blocks["section"][0]["row"][0]["chart"][0]["chart_setting"][0]["ymax"] = 1e39;
  workspace.writeJson("main.json", configWith({{"orvant_dashboard", {{"large", blocks}}},
                                               {"orvant_dashboard_json",
                                                {{"fractional", {{"dashboard_json", text.dump()}}},
                                                 {"no_url", {{"dashboard_json", noUrl.dump()}}},
                                                 {"large", {{"dashboard_json", tooLarge.dump()}}}}}}));
  // The plan has to refuse already, and the apply must not get any further than the plan did.
  for (const char* command : {"plan", "apply"}) {
    SCOPED_TRACE(command);
    Output refused = devhost.run({command});
    EXPECT_EQ(refused.status, 1) << refused.all();
    for (const char* words :
         {"orvant_dashboard.large: ymax 1e+39 is beyond the range of a 32-bit float, -3.4028235e38 to 3.4028235e38",
          "orvant_dashboard_json.fractional: json: \"sections.rows.heightFactor\": expected a whole number, got 50.5",
          "orvant_dashboard_json.large: json: \"sections.rows.charts.chartSettings.ymax\": number 1e+39 is beyond "
          "the range of a 32-bit float",
          "orvant_dashboard_json.no_url: the dashboard has no \"url\": its URL name is its identifier at the "
          "service"}) {
      // Each message is searched for in the whole output, so their order does not matter.
      EXPECT_NE(refused.all().find(words), std::string::npos) << words << "\n" << refused.all();
    }
  }
  // A 404 shows that neither run created the dashboard. The one without a url is not in the list,
  // as it has no address to ask for.
  for (const char* url : {"refused", "refused-text", "large-text"}) {
    EXPECT_EQ(sandbox.statusOf(std::string("/api/v2/dashboard/") + url), 404) << url;
  }
}

}  // namespace
}  // namespace devhost_test
