/*
 * Follows dashboards in both directions between configuration and the service's model, and checks
 * how 32-bit float settings are planned and validated. JSON from configured() is decoded against
 * the shared schema into values; handleOver wraps these for buildDashboard, and encoded() turns
 * the result into the text that would be sent. The opposite direction feeds model structs to the
 * buildPlinthar and extractPlinthar functions and compares the values they give with configured
 * ones. The last tests run the plan and validation steps themselves, because a float changes
 * slightly on its way through the service and must not then look like an edit.
 */
#include "provider/resource_dashboard.hpp"
#include "provider/resources.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "json/json.hpp"
#include "plugin/plan.hpp"
#include "plugin/validate.hpp"
#include "plugin/wire.hpp"
#include "plugin/wire_json.hpp"

namespace provider {
namespace {

using Json = nlohmann::json;
using orvant::ChartSetting;
using orvant::Dashboard;
using orvant::ParameterDetail;
using plugin::Value;

using namespace nlohmann::literals;

// Built once, on first use, and shared by the decoders, handles and plans below. The id attribute
// is added because a state read back from the service carries an id next to the configured
// attributes.
const plugin::Schema& schema() {
  static const plugin::Schema s = plugin::withIdAttribute(resourceDashboard().schema);
  return s;
}

// States go through the wire decoder instead of being assembled by hand, so the tests work on
// values as the schema decodes them.
Value stateValue(const Json& state) { return plugin::decodeState(schema(), test_support::WireJson(state)).value; }

// A handle whose planned values (and prior ones, for a read) are the given state.
plugin::ResourceHandle handleOver(const Json& state) {
  // One value serves as both prior and planned state, so the handle shows no difference between
  // the two.
  Value value = stateValue(state);
  return plugin::ResourceHandle(schema(), value, value);
}

// A failed encoding comes back as text starting with "error: ", so a comparison prints the reason
// instead of dereferencing an empty result.
std::string encoded(const auto& value) {
  auto text = json::encode(value);
  return text ? *text : "error: " + text.error().message;
}

// One section of one row of one chart, with what a configuration may add to each level.
Json configured(const Json& chart = Json::object(), const Json& top = Json::object()) {
  // merge_patch merges objects key by key but replaces arrays whole. A chart patch with
  // chart_setting therefore swaps the entire settings block while name and source stay. The top
  // patch is applied last, so one that holds "section" discards the base section together with
  // whatever the chart patch did to it.
  Json base = R"x({"name": "Ops", "description": "d", "url": "ops/main", "tags": ["b", "a"],
                   "section": [{"name": "A", "row": [{"chart": [{"name": "cpu", "units": "%", "summarization": "MEAN",
                     "source": [{"name": "s1", "query": "ts(cpu)", "scatter_plot_source": "Y"}],
                     "chart_setting": [{"type": "line"}]}]}]}]})x"_json;
  base["section"][0]["row"][0]["chart"][0].merge_patch(chart);
  base.merge_patch(top);
  return base;
}

// Fixes the whole text sent for a plain configuration. The tags b, a go out as a, b, the id
// repeats the url, and the event filter type becomes BYCHART without being configured. Unset
// parameter details are sent as {} and not as null, and the only chart setting sent is the
// configured type.
TEST(BuildDashboard, SendsTheConfiguredTreeWithEverythingElseEmpty) {
  auto d = handleOver(configured());
  auto dashboard = buildDashboard(d);
  ASSERT_TRUE(dashboard);
  EXPECT_EQ(encoded(*dashboard),
            R"x({"tags":{"customerTags":["a","b"]},"name":"Ops","id":"ops/main","description":"d","url":"ops/main",)x"
            R"x("sections":[{"name":"A","rows":[{"name":"","heightFactor":0,"charts":[{"name":"cpu","description":"",)x"
            R"x("base":0,"includeObsoleteMetrics":false,"interpolatePoints":false,"noDefaultEvents":false,)x"
            R"x("summarization":"MEAN","sources":[{"name":"s1","query":"ts(cpu)","scatterPlotSource":"Y",)x"
            R"x("querybuilderEnabled":false,"sourceDescription":""}],"units":"%",)x"
            R"x("chartSettings":{"type":"line"}}]}]}],)x"
            R"x("acl":{},"defaultTimeWindow":"","displayDescription":false,"displayQueryParameters":false,)x"
            R"x("displaySectionTableOfContents":false,"eventFilterType":"BYCHART","eventQuery":"","favorite":false,)x"
            R"x("parameters":{},"parameterDetails":{}})x");
}

TEST(BuildDashboard, TopLevelRules) {
  struct Case {
    Json top;
    std::string eventFilterType;
    bool tableOfContents;
  };
  // An empty event_filter_type counts as not configured and gets the default BYCHART, exactly like
  // leaving it out.
  const Case cases[] = {
      {Json::object(), "BYCHART", false},
      {{{"event_filter_type", ""}}, "BYCHART", false},
      {{{"event_filter_type", "BYDASHBOARD"}, {"display_section_table_of_contents", true}}, "BYDASHBOARD", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.top.dump());
    auto dashboard = buildDashboard(handleOver(configured({}, c.top)));
    ASSERT_TRUE(dashboard);
    EXPECT_EQ(dashboard->EventFilterType, c.eventFilterType);
    EXPECT_EQ(dashboard->DisplaySectionTableOfContents, c.tableOfContents);
  }
}

// Sections and rows are lists whose order is kept, so B stays ahead of A, and empty rows or charts
// are sent as [] rather than null. Parameter details become a map keyed by name, so the second
// "env" block replaces the first as a whole: its readable strings hold only b, with nothing merged
// in from the first block's a.
TEST(BuildDashboard, ListsKeepTheirOrderAndParametersTheirLastBlock) {
  Json top = R"({"section": [{"name": "B", "row": []}, {"name": "A", "row": [{"chart": []}, {"chart": []}]}],
                 "parameter_details": [
                   {"name": "env", "label": "first", "default_value": "a", "hide_from_view": false,
                    "parameter_type": "SIMPLE", "values_to_readable_strings": {"a": "A"}},
                   {"name": "env", "label": "second", "default_value": "b", "hide_from_view": true,
                    "parameter_type": "SIMPLE", "values_to_readable_strings": {"b": "B"}, "tag_key": "k"}]})"_json;
  auto dashboard = buildDashboard(handleOver(configured({}, top)));
  ASSERT_TRUE(dashboard);
  EXPECT_EQ(encoded(dashboard->Sections),
            R"([{"name":"B","rows":[]},{"name":"A","rows":[{"name":"","heightFactor":0,"charts":[]},)"
            R"({"name":"","heightFactor":0,"charts":[]}]}])");
  EXPECT_EQ(encoded(dashboard->ParameterDetails),
            R"({"env":{"label":"second","defaultValue":"b","hideFromView":true,"parameterType":"SIMPLE",)"
            R"("valuesToReadableStrings":{"b":"B"},"tagKey":"k"}})");
}

TEST(BuildChartSettings, FillsEachFieldByItsKindAndNarrowsFloats) {
  // Takes in floats, integers, flags, texts and lists, since each kind of field is filled in its
  // own way. Names such as y0_scale_si_by_1024 and y1max are here because their JSON spellings,
  // y0ScaleSIBy1024 and y1Max, do not follow from a plain change of case.
  Json settings = R"({"type": "sparkline", "max": 0.1, "ymin": -5, "num_tags": 3, "show_hosts": true,
                      "custom_tags": ["x", "y"], "sparkline_value_color_map_values": [3, 1],
                      "sparkline_value_color_map_values_v2": [1.5, 2.25], "y0_scale_si_by_1024": true,
                      "y1max": 7.5, "sparkline_value_text_map_thresholds": [0.1]})"_json;
  auto dashboard = buildDashboard(handleOver(configured({{"chart_setting", {settings}}})));
  ASSERT_TRUE(dashboard);
  const ChartSetting& setting = dashboard->Sections->at(0).Rows->at(0).Charts->at(0).ChartSettings;
  // The configured double 0.1 is narrowed to the nearest float. The text below still says 0.1
  // because a float is written with the fewest digits that identify it at 32 bits.
  EXPECT_EQ(setting.Max, 0.1f);
  EXPECT_EQ(setting.SparklineValueTextMapThresholds, std::vector<float>{0.1f});
  EXPECT_EQ(encoded(setting),
            R"({"customTags":["x","y"],"max":0.1,"numTags":3,"showHosts":true,"sparklineValueColorMapValues":[3,1],)"
            R"("sparklineValueColorMapValuesV2":[1.5,2.25],"sparklineValueTextMapThresholds":[0.1],)"
            R"("type":"sparkline","y0ScaleSIBy1024":true,"y1Max":7.5,"ymin":-5})");

  // A zero or false that is configured is sent; what is left out is not.
  Json zeros = R"({"type": "table", "min": 0, "show_hosts": false, "show_labels": false,
                   "sparkline_decimal_precision": 0, "line_type": "", "custom_tags": []})"_json;
  // The empty line_type and the empty custom_tags are left out of the text, unlike the zeros and
  // falses: for texts and lists, empty means the same as unset.
  auto withZeros = buildDashboard(handleOver(configured({{"chart_setting", {zeros}}})));
  ASSERT_TRUE(withZeros);
  EXPECT_EQ(encoded(withZeros->Sections->at(0).Rows->at(0).Charts->at(0).ChartSettings),
            R"({"min":0,"showHosts":false,"showLabels":false,"sparklineDecimalPrecision":0,"type":"table"})");
}

// What the service answers for a configured dashboard must read back as the configuration,
// or every plan would show a change.
TEST(BuildPlinthar, AConfiguredTreeReadsBackFromItsOwnJsonAsConfigured) {
  // The floats 0.5, -5, 5 and 1.5 are exact in 32 bits, so narrowing them and widening them again
  // cannot disturb the equality checked at the end. A value such as 0.1 would come back slightly
  // different.
  Json settings = R"({"type": "line", "max": 0.5, "ymin": -5, "ymax": 5, "custom_tags": ["t"],
                      "line_type": "step-after", "sparkline_value_color_map_values_v2": [1.5], "window_size": 10,
                      "time_based_coloring": true})"_json;
  Json top = R"x({"section": [{"name": "A", "row": [{"chart": [
                   {"name": "c1", "units": "%", "summarization": "MEAN", "description": "one",
                    "source": [{"name": "s1", "query": "q1", "scatter_plot_source": "Y", "disabled": true},
                               {"name": "s2", "query": "q2", "scatter_plot_source": "X", "query_builder_enabled": true,
                                "source_description": "second"}],
                    "chart_setting": [{"type": "markdown-widget", "plain_markdown_content": "# hi"}]}]},
                   {"chart": []}]}, {"name": "B", "row": []}]})x"_json;
  top["section"][0]["row"][0]["chart"].push_back(
      R"({"name": "c2", "units": "", "summarization": "MAX", "source": [], "chart_setting": []})"_json);
  // Replaces the empty settings list of c2, so both charts in the row have one settings block, c1
  // with few attributes and c2 with many.
  top["section"][0]["row"][0]["chart"][1]["chart_setting"] = {settings};
  auto d = handleOver(configured({}, top));
  auto dashboard = buildDashboard(d);
  ASSERT_TRUE(dashboard);

  Dashboard answer;
  // Passing through the JSON text, and not just the structs, also tests that the encoder and the
  // decoder agree on member names and on what is left out.
  ASSERT_TRUE(json::decode(encoded(*dashboard), answer));
  Value::Items sections;
  // Both the sections and their rows must be present in the answer for these dereferences; the
  // empty section B still counts, because its rows were sent as [].
  for (const auto& section : *answer.Sections) sections.push_back(buildPlintharSection(section.Name, *section.Rows));
  EXPECT_EQ(Value::list(std::move(sections)), d.value("section"));
}

TEST(BuildPlinthar, EveryChartHasOneSettingsBlockWithEveryAttribute) {
  // A chart that holds nothing but its name shows what reading back yields for settings the
  // service did not send.
  Value empty = buildPlintharChart(orvant::Chart{.Name = "c"});
  ASSERT_EQ(empty.get("chart_setting").asList().size(), 1u);
  const Value& settings = empty.get("chart_setting").asList().front();
  // The block must name each attribute even when unset, so adding or removing a chart setting
  // means changing this count too.
  EXPECT_EQ(settings.asMap().size(), 57u);
  for (const auto& [name, value] : settings.asMap()) EXPECT_TRUE(value.isZero()) << name;
  // A number or flag the service does not hold is none, apart from a zero it holds.
  for (const char* unset : {"min", "show_hosts", "sparkline_decimal_precision"}) {
    EXPECT_TRUE(settings.get(unset).isNull()) << unset;
  }
  // Unlike the numbers and flags above, an unset text reads back as an empty text and not as null.
  EXPECT_EQ(settings.get("type"), Value(""));
  EXPECT_EQ(empty.get("source"), Value::list({}));
  // A read-back dashboard holds thousands of these: they share one array of their keys.
  Value other = buildPlintharChart(orvant::Chart{.Name = "d"});
  EXPECT_TRUE(other.get("chart_setting").asList().front().asMap().keys().sameAs(settings.asMap().keys()));
  EXPECT_TRUE(other.asMap().keys().sameAs(empty.asMap().keys()));

  struct Case {
    ChartSetting setting;
    const char* attribute;
    Value stored;
  };
  // Each row sets one field and looks up one attribute. Integers given to float fields are stored
  // as doubles, so 5 becomes 5.0. The rows with 0 and false pair with the null checks above: a
  // zero the service holds must stay distinct from no value at all. 0.1f widens to about
  // 0.10000000149, and that is what gets stored, in lists as well.
  const Case cases[] = {
      {{.Ymax = 5}, "ymax", Value(5.0)},
      {{.Ymin = -5}, "ymin", Value(-5.0)},
      {{.Max = 0.1f}, "max", Value(static_cast<double>(0.1f))},  // the service's 32-bit value, not 0.1
      {{.Min = 0.5f}, "min", Value(0.5)},
      {{.Y1Max = 3}, "y1max", Value(3.0)},
      {{.Y0ScaleSIBy1024 = true}, "y0_scale_si_by_1024", Value(true)},
      {{.Min = 0}, "min", Value(0.0)},
      {{.ShowHosts = false}, "show_hosts", Value(false)},
      {{.SparklineDecimalPrecision = 0}, "sparkline_decimal_precision", Value(0)},
      {{.SparklineValueColorMapValuesV2 = {1.5f, 0.1f}},
       "sparkline_value_color_map_values_v2",
       Value::list({Value(1.5), Value(static_cast<double>(0.1f))})},
      {{.SparklineValueColorMapValues = {2}}, "sparkline_value_color_map_values", Value::list({Value(2)})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.attribute);
    EXPECT_EQ(buildPlintharChartSettings(c.setting).get(c.attribute), c.stored);
  }
}

// The label is repeated under the key "v", so a result block shows by both its label and its map
// that it came from the service's entry.
ParameterDetail parameter(const std::string& label) {
  return ParameterDetail{.Label = label,
                         .ParameterType = "SIMPLE",
                         .ValuesToReadableStrings = std::map<std::string, std::string>{{"v", label}}};
}

// The label is the bare name and the map is empty, which differs from what parameter() makes; a
// block copied from the configuration would fail the checks on the result.
Json configuredParameter(const std::string& name) {
  return {{"name", name},
          {"label", name},
          {"default_value", ""},
          {"hide_from_view", false},
          {"parameter_type", "SIMPLE"},
          {"values_to_readable_strings", Json::object()}};
}

TEST(ExtractPlintharParameterDetails, ConfiguredNamesComeFirstThenTheRestInNameOrderEachLogged) {
  struct Case {
    std::vector<std::string> configured;  // empty: parameter_details not set
    std::vector<std::string> service;
    std::vector<std::string> result;
    std::vector<std::string> logged;
  };
  // In the first row b and a follow the configured order, and c, known only to the service, is
  // appended and logged. In the second, x is configured but absent at the service, so it is
  // dropped without a log line and only a remains. With nothing configured, b and a come out in
  // name order, both logged as remaining. An empty service map gives an empty list whatever is
  // configured.
  const Case cases[] = {
      {{"b", "a"}, {"c", "a", "b"}, {"b", "a", "c"}, {"c"}},
      {{"x"}, {"a"}, {"a"}, {"a"}},
      {{}, {"b", "a"}, {"a", "b"}, {"a", "b"}},
      {{"a"}, {}, {}, {}},
  };
  for (const auto& c : cases) {
    std::string trace;
    for (const auto& name : c.configured) trace += name;
    SCOPED_TRACE("configured " + trace);
    Json top = Json::object();
    // With no names the attribute is left out altogether, so that row tests the unset case and not
    // an empty list.
    if (!c.configured.empty()) {
      top["parameter_details"] = Json::array();
      for (const auto& name : c.configured) top["parameter_details"].push_back(configuredParameter(name));
    }
    auto d = handleOver(configured({}, top));
    // The optional map is given an empty value first, because the loop below reaches through it to
    // insert the service's entries.
    Dashboard dashboard{.ParameterDetails = std::map<std::string, ParameterDetail>{}};
    for (const auto& name : c.service) dashboard.ParameterDetails->emplace(name, parameter("service " + name));

    // Capturing starts only after the handle and dashboard are made, so the log holds just what
    // the extraction itself writes.
    testing::internal::CaptureStderr();
    Value result = extractPlintharParameterDetails(d, dashboard);
    std::string log = testing::internal::GetCapturedStderr();

    std::vector<std::string> names;
    for (const auto& block : result.asList()) {
      names.push_back(block.get("name").asString());
      EXPECT_EQ(block.get("label").asString(), "service " + names.back());  // always the service's entry
      EXPECT_EQ(block.get("values_to_readable_strings"), Value::map({{"v", Value("service " + names.back())}}));
    }
    EXPECT_EQ(names, c.result);
    for (const auto& name : c.logged) {
      EXPECT_NE(log.find(" processing remaining keys " + name + "\n"), std::string::npos) << log;
    }
    // Counting line ends proves that the expected lines are the only ones: a configured name that
    // was logged as well would raise the count.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), static_cast<std::ptrdiff_t>(c.logged.size())) << log;
    EXPECT_EQ(log.find('['), std::string::npos) << "no level tag: " << log;
  }
}

TEST(InSlice, FindsTheFirstEqualTextByteForByte) {
  struct Case {
    std::string text;
    std::vector<std::string> texts;
    std::ptrdiff_t at;
  };
  // The result is the index of the first match, or -1: "a" in b, a, a gives 1. Case and trailing
  // blanks count, so "A" and "a " do not match "a", and an empty text is found like any other.
  const Case cases[] = {
      {"a", {"b", "a", "a"}, 1}, {"A", {"a"}, -1}, {"a", {}, -1}, {"", {"x", ""}, 1}, {"a ", {"a"}, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(inSlice(c.text, c.texts), c.at) << c.text;
}

TEST(FloatSettings, PlanAsConfiguredAndCompareAtTheServicesPrecision) {
  plugin::ResourceDefinition dashboard = resourceDashboard();
  // The plans must use the schema with the id attribute, the same one the configurations and the
  // prior state are decoded with.
  dashboard.schema = schema();
  // Walks down through the first item of each nested list, so it needs a state with at least one
  // section, row, chart and settings block. The walk uses a pointer to avoid copying subtrees;
  // only the final block is copied out.
  auto settingsOf = [](const Value& state) {
    const Value* place = &state;
    for (const char* level : {"section", "row", "chart", "chart_setting"}) place = &place->get(level).asList()[0];
    return *place;
  };
  auto config = [](const Json& setting) {
    return plugin::decodeConfig(schema(), test_support::WireJson(configured({{"chart_setting", {setting}}}))).value;
  };
  const Json kSetting = {{"type", "line"}, {"max", 0.1}, {"sparkline_value_text_map_thresholds", {0.1, 2.0}}};

  // An empty prior value makes this a creation, so there is no earlier number to compare with and
  // the planned value must be the configured double as written.
  plugin::Plan created = plugin::planResourceChange(dashboard, Value(), config(kSetting));
  ASSERT_TRUE(created.diagnostics.empty());
  EXPECT_EQ(settingsOf(created.planned).get("max"), Value(0.1)) << "what the user wrote, not its 32-bit neighbour";
  EXPECT_EQ(settingsOf(created.planned).get("sparkline_value_text_map_thresholds"),
            Value::list({Value(0.1), Value(2.0)}));

  // As the service answers: each number as the nearest 32-bit float.
  Json readBack = configured({{"chart_setting",
                               {{{"type", "line"},
                                 {"max", static_cast<double>(0.1f)},
                                 {"sparkline_value_text_map_thresholds", {static_cast<double>(0.1f), 2.0}}}}}});
  readBack["id"] = "ops";
  Value prior = stateValue(readBack);
  // The configuration still says 0.1 while the prior state holds about 0.10000000149. Both narrow
  // to the same float, so the plan keeps the prior value; comparing them as doubles would show a
  // change on each plan.
  plugin::Plan settled = plugin::planResourceChange(dashboard, prior, config(kSetting));
  EXPECT_EQ(settingsOf(settled.planned), settingsOf(prior)) << "no change once the service's value is read back";

  struct Case {
    Json setting;
    const char* why;
  };
  // Guards against a comparison that is too lenient. 0.2 narrows to a different float, a list of
  // one item differs from the stored two although that item matches, and 1e39 has no finite 32-bit
  // value that could equal the stored one.
  for (const auto& [setting, why] :
       {Case{{{"type", "line"}, {"max", 0.2}, {"sparkline_value_text_map_thresholds", {0.1, 2.0}}}, "another value"},
        Case{{{"type", "line"}, {"max", 0.1}, {"sparkline_value_text_map_thresholds", {0.1}}}, "a shorter list"},
        Case{{{"type", "line"}, {"max", 1e39}, {"sparkline_value_text_map_thresholds", {0.1, 2.0}}},
             "beyond the 32-bit range"}}) {
    SCOPED_TRACE(why);
    plugin::Plan changed = plugin::planResourceChange(dashboard, prior, config(setting));
    EXPECT_NE(settingsOf(changed.planned), settingsOf(prior));
  }
}

// Such a number could not be sent: validation refuses it, naming the setting and the range.
TEST(FloatSettings, ValidationRefusesNumbersBeyondThe32BitRange) {
  // Collects only the summaries, in the order validation reports them, so the cases fix both the
  // wording and the order.
  auto errorsFor = [](const Json& setting) {
    Value config =
        plugin::decodeConfig(schema(), test_support::WireJson(configured({{"chart_setting", {setting}}}))).value;
    std::vector<std::string> errors;
    for (const auto& diagnostic : plugin::validateConfig(schema(), config)) errors.push_back(diagnostic.summary);
    return errors;
  };
  // 3.4e38 and its negative lie just inside the limit of about 3.4028235e38. 1e-50 is accepted
  // although it is too small for a 32-bit float, since only the size at the upper end is checked.
  // A bad list item is named by its index: in {0.5, 1e300} the first passes and [1] is reported.
  // The errors in the last case come in attribute name order, sparkline before y1min.
  const std::pair<Json, std::vector<std::string>> cases[] = {
      {{{"type", "line"}, {"ymax", 3.4e38}, {"ymin", -3.4e38}, {"sparkline_value_text_map_thresholds", {1e-50}}}, {}},
      {{{"type", "line"}, {"ymax", 1e39}},
       {"ymax 1e+39 is beyond the range of a 32-bit float, -3.4028235e38 to 3.4028235e38"}},
      {{{"type", "line"}, {"y1min", -1e39}, {"sparkline_value_color_map_values_v2", {0.5, 1e300}}},
       {"sparkline_value_color_map_values_v2[1] 1e+300 is beyond the range of a 32-bit float, "
        "-3.4028235e38 to 3.4028235e38",
        "y1min -1e+39 is beyond the range of a 32-bit float, -3.4028235e38 to 3.4028235e38"}},
  };
  for (const auto& [setting, expected] : cases) {
    SCOPED_TRACE(setting.dump());
    EXPECT_EQ(errorsFor(setting), expected);
  }
}

}  // namespace
}  // namespace provider
