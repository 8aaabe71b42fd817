/*
 * Turns a dashboard's nested blocks into the service's record and back, and runs its create, read,
 * update and delete. One static table per level pairs attributes with record fields: filling goes
 * from attributes() through the build functions down to sources and chart settings, and reading
 * back walks the same tables. Parameters and event_filter_type have no read in their rows:
 * storeDashboard stores the first in configured order, and the second stays as configured. Create
 * and update both end in the read callback, so the state is written from a fresh fetch.
 */
#include "provider/resource_dashboard.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/format.hpp"
#include "base/log.hpp"
#include "json/codec.hpp"
#include "provider/attributes.hpp"
#include "provider/block_attributes.hpp"
#include "provider/common.hpp"
#include "provider/meta.hpp"
#include "provider/resources.hpp"
#include "provider/steps.hpp"

namespace provider {

// The callbacks, in the order they run in an object's life.
base::Status resourceDashboardCreate(plugin::ResourceHandle& d, const plugin::Meta& meta);
base::Status resourceDashboardRead(plugin::ResourceHandle& d, const plugin::Meta& meta);
base::Status resourceDashboardUpdate(plugin::ResourceHandle& d, const plugin::Meta& meta);
base::Status resourceDashboardDelete(plugin::ResourceHandle& d, const plugin::Meta& meta);

using orvant::Chart;
using orvant::ChartSetting;
using orvant::Dashboard;
using orvant::Dashboards;
using orvant::ParameterDetail;
using orvant::Row;
using orvant::Section;
using orvant::Source;
using plugin::Kind;

namespace {

// What an optional field of the record holds, or the empty value: a reference, not a copy, as
// these fields hold whole sections of the dashboard.
template <class T>
const T& orEmpty(const std::optional<T>& field) {
  // Static because a reference to it is returned: an ordinary local would be gone before the
  // caller could read it. Each T has one of its own.
  static const T empty{};
  // Both arms are const objects of type T, so the result is a reference and nothing is copied.
  // When the field is set, the reference points into the record and is valid only while that
  // record lives.
  return field ? *field : empty;
}

// The service keeps chart numbers as 32-bit floats, so a configured 0.1 comes back as
// 0.100000001490116. The two count as equal when they are the same 32-bit float, so that the
// value read back plans no change while the plan shows what the user wrote. A value beyond
// the 32-bit range equals nothing; validation refuses it.
std::optional<float> asServiceFloat(std::string_view text) {
  double value = 0;
  // from_chars ignores the locale and skips no leading space, so the decimal sign is a point
  // wherever this runs and " 2" is no number.
  auto [end, fault] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number must take up the whole text: "1x" stops at the x and is refused, and an empty text
  // fails to parse.
  if (fault != std::errc() || end != text.data() + text.size()) return std::nullopt;
  float narrow = static_cast<float>(value);
  // Refuses a value that became infinite when narrowed, such as 1e39, as well as the texts "inf"
  // and "nan", which from_chars does accept.
  if (!std::isfinite(narrow)) return std::nullopt;
  return narrow;
}

// Tells the plan whether an old and a new text stand for the same number. The attribute's name and
// the handle are part of the callback's signature and are not used.
bool sameServiceFloat(const std::string&, const std::string& oldValue, const std::string& newValue,
                      const plugin::ResourceHandle&) {
  auto old = asServiceFloat(oldValue);
  auto now = asServiceFloat(newValue);
  // Both sides must be numbers. A number set where there was none compares an empty text with a
  // number and so remains a change, even when the new value is 0.
  return old && now && *old == *now;
}

// Lists come as their JSON text, "[0.1,2]".
std::optional<std::vector<float>> asServiceFloats(std::string_view text) {
  // The size check comes first: it keeps front() and back() off an empty text, and keeps a lone
  // bracket from passing for both ends.
  if (text.size() < 2 || text.front() != '[' || text.back() != ']') return std::nullopt;
  // "[]" leaves an empty text, so the loop is skipped and the result is an empty vector, which is
  // different from nullopt.
  text = text.substr(1, text.size() - 2);
  std::vector<float> values;
  while (!text.empty()) {
    // For "0.1,2" the comma is at 3 and the first piece is "0.1". For the last piece, "2", find
    // returns npos, and the min turns that into the text's length, 1.
    std::size_t comma = std::min(text.find(','), text.size());
    auto value = asServiceFloat(text.substr(0, comma));
    // One piece that is not a number makes the whole list unreadable, so it cannot pass for a
    // shorter list.
    if (!value) return std::nullopt;
    values.push_back(*value);
    // Drops the piece and its comma: "0.1,2" becomes "2". After the last piece there is no comma,
    // and the min keeps remove_prefix within the text, past whose end it is undefined.
    text.remove_prefix(std::min(comma + 1, text.size()));
  }
  return values;
}

// The list form of sameServiceFloat, comparing whole lists by their JSON text.
bool sameServiceFloats(const std::string&, const std::string& oldValue, const std::string& newValue,
                       const plugin::ResourceHandle&) {
  auto old = asServiceFloats(oldValue);
  auto now = asServiceFloats(newValue);
  // Vectors are equal when their lengths and their elements in order agree, so "[1,2]" differs
  // from both "[1]" and "[2,1]".
  return old && now && *old == *now;
}

// The service holds chart numbers as 32-bit floats: a value beyond their range could not
// be sent, and is refused before anything is.
void checkServiceFloat(const plugin::Value& value, const std::string& name, plugin::ValidationResult& result) {
  // Narrowed as the record narrows it, so that what passes here is what can be sent.
  if (!value.isKnown() || std::isfinite(static_cast<float>(value.asFloat()))) return;
  // Added to the caller's result rather than returned, so that one call can gather the errors of a
  // whole list.
  result.errors.push_back(
      base::format("%s %s is beyond the range of a 32-bit float, %s", name, value.text(), json::kFloatRange));
}

// The validator of a single number: at most one error comes out.
plugin::ValidationResult withinServiceFloat(const plugin::Value& value, const std::string& name) {
  plugin::ValidationResult result;
  checkServiceFloat(value, name, result);
  return result;
}

// The validator of a list of numbers. Each element out of range adds its own error, so the user
// sees all of them at once.
plugin::ValidationResult withinServiceFloats(const plugin::Value& values, const std::string& name) {
  plugin::ValidationResult result;
  std::int64_t index = 0;
  // The index is added to the name from 0 upwards, so a bad second element of xmax_list would be
  // reported as "xmax_list[1]".
  for (const auto& value : values.asList()) checkServiceFloat(value, base::format("%s[%d]", name, index++), result);
  return result;
}

// The schema of a chart setting follows from the field that holds it. A number or flag is
// sent when it is set, zero or false included, so its zero is distinct from leaving it out.
template <class M>
plugin::Attribute settingSchema() {
  // The branches match the exact type of the field, so a flag held as a plain bool, not an
  // optional one, would match none of them and fail to compile.
  if constexpr (std::same_as<M, std::optional<bool>>) {
    return plugin::boolean().distinctZero();
  } else if constexpr (std::same_as<M, std::string>) {
    // Text has no distinct zero: a string setting cannot tell an empty text from one left out.
    return plugin::string();
  } else if constexpr (std::same_as<M, std::optional<std::int64_t>>) {
    return plugin::integer().distinctZero();
  } else if constexpr (std::same_as<M, std::optional<float>>) {
    // Held by value, since the two callbacks are attached to it in a separate statement before it
    // is returned.
    auto schema = plugin::floating().distinctZero();
    // The two belong together: the validator refuses what cannot be narrowed to a finite float,
    // and the suppressor compares what can.
    schema.diffSuppressor(sameServiceFloat).validator(withinServiceFloat);
    return schema;
  } else if constexpr (std::same_as<M, std::vector<std::string>>) {
    return plugin::listOf(Kind::String);
  } else if constexpr (std::same_as<M, std::vector<std::int64_t>>) {
    return plugin::listOf(Kind::Int);
  } else {
    // The last branch is checked rather than assumed: a setting of a new type stops the build here
    // instead of being given a list of floats as its schema.
    static_assert(std::same_as<M, std::vector<float>>);
    auto schema = plugin::listOf(Kind::Float);
    // The list versions of the callbacks are needed because a list reaches them whole, as its JSON
    // text or as a value with elements.
    schema.diffSuppressor(sameServiceFloats).validator(withinServiceFloats);
    return schema;
  }
}

// The service's descriptions end with the values a text takes, "= ['line', 'table']"; the
// schema lists them too, so that a value outside them is warned of at plan.
plugin::Attribute withListedValues(plugin::Attribute schema) {
  // Only this view is shortened below; the description that the user reads keeps its text.
  std::string_view about = schema.description();
  while (about.ends_with(' ')) about.remove_suffix(1);
  // The last "= [" is taken, as the list stands at the end and the text before it may hold one
  // too.
  auto open = about.rfind("= [");
  // A description without a list at its end returns the schema unchanged, which accepts any text
  // without a warning.
  if (open == std::string_view::npos || !about.ends_with(']')) return schema;
  std::vector<std::string> values;
  // Skips the three characters of "= [" and leaves out the closing bracket, hence the 4. For "=
  // ['a', 'b']", 12 characters long with open at 0, this takes 8 characters from 3: "'a', 'b'".
  // The body consumes the list, so the loop has no step of its own.
  for (std::string_view list = about.substr(open + 3, about.size() - open - 4); !list.empty();) {
    // The search starts at 1 to step over the opening quote.
    auto close = list.find('\'', 1);
    // An item without both quotes gives up on the whole list: a partial one would warn of values
    // that the service does take.
    if (!list.starts_with('\'') || close == std::string_view::npos) return schema;
    // With "'a', 'b'" the closing quote is at 2, so the value is the one character from 1, "a".
    values.emplace_back(list.substr(1, close - 1));
    list.remove_prefix(close + 1);
    // Leaves "'b'" for the next pass; the last item has no separator after it, and the list is
    // then empty.
    if (list.starts_with(", ")) list.remove_prefix(2);
  }
  return std::move(schema.allowedValues(std::move(values)));
}

// Builds the row of one optional chart setting. The type of the member pointer selects the schema,
// so a std::optional<float> field gets the 32-bit checks without the table having to ask for them.
template <class M>
BlockRow<ChartSetting> setting(std::string name, M ChartSetting::*member, std::string description) {
  auto schema = settingSchema<M>();
  schema.optional().description(std::move(description));
  // Has to follow the description's assignment above, because the allowed values are read out of
  // that text.
  return blockField(std::move(name), member, withListedValues(std::move(schema)));
}

// One row per chart setting: the attribute, the field of the record (whose JSON key the
// record's own table gives) and what the user reads about it.
const BlockAttributes<ChartSetting>& chartSettingAttributes() {
  using C = ChartSetting;
  // The descriptions are more than help: a closing "= ['x', 'y']" becomes the setting's allowed
  // values, so rewording the end of one changes what is warned of at plan. The row for "type" is
  // written with blockField, as setting() would make it optional.
  static const BlockAttributes<ChartSetting> rows = {
      setting("auto_column_tags", &C::AutoColumnTags, "deprecated"),
      setting("column_tags", &C::ColumnTags, "deprecated"),
      setting("custom_tags", &C::CustomTags,
              "For the tabular view, a list of point tags to display when using the custom tag display mode"),
      setting("expected_data_spacing", &C::ExpectedDataSpacing,
              "Threshold (in seconds) for time delta between consecutive points in a series above which a dotted "
              "line will replace a solid line in line plots. Default: 60s"),
      setting("fixed_legend_display_stats", &C::FixedLegendDisplayStats,
              "For a chart with a fixed legend, a list of statistics to display in the legend"),
      setting("fixed_legend_enabled", &C::FixedLegendEnabled,
              "Whether to enable a fixed tabular legend adjacent to the chart"),
      setting("fixed_legend_filter_field", &C::FixedLegendFilterField,
              "Statistic to use for determining whether a series is displayed on the fixed legend = ['CURRENT', "
              "'MEAN', 'MEDIAN', 'SUM', 'MIN', 'MAX', 'COUNT']"),
      setting("fixed_legend_filter_limit", &C::FixedLegendFilterLimit,
              "Number of series to include in the fixed legend"),
      setting("fixed_legend_filter_sort", &C::FixedLegendFilterSort,
              "Whether to display Top- or Bottom-ranked series in the fixed legend = ['TOP', 'BOTTOM']"),
      setting("fixed_legend_hide_label", &C::FixedLegendHideLabel, "deprecated"),
      setting("fixed_legend_position", &C::FixedLegendPosition,
              "Where the fixed legend should be displayed with respect to the chart = ['RIGHT', 'TOP', 'LEFT', "
              "'BOTTOM']"),
      setting("fixed_legend_use_raw_stats", &C::FixedLegendUseRawStats,
              "If true, the legend uses non-summarized stats instead of summarized"),
      setting("group_by_source", &C::GroupBySource,
              "For the tabular view, whether to group multi metrics into a single row by a common source. If "
              "false, each metric for each source is displayed in its own row. If true, multiple metrics for the "
              "same host will be displayed as different columns in the same row"),
      setting("invert_dynamic_legend_hover_control", &C::InvertDynamicLegendHoverControl,
              "Whether to disable the display of the floating legend (but reenable it when the ctrl-key is pressed)"),
      setting("line_type", &C::LineType,
              "Plot interpolation type. linear is default = ['linear', 'step-before', 'step-after', 'basis', "
              "'cardinal', 'monotone']"),
      setting("max", &C::Max, "Max value of Y-axis. Set to null or leave blank for auto"),
      setting("min", &C::Min, "Min value of Y-axis. Set to null or leave blank for auto"),
      setting("num_tags", &C::NumTags, "For the tabular view, how many point tags to display"),
      setting("plain_markdown_content", &C::PlainMarkdownContent,
              "The Markdown content for a Markdown display, in plain text. Use this field instead of "
              "markdownContent"),
      setting("show_hosts", &C::ShowHosts, "For the tabular view, whether to display sources. Default: true"),
      setting("show_labels", &C::ShowLabels, "For the tabular view, whether to display labels. Default: true"),
      setting("show_raw_values", &C::ShowRawValues,
              "For the tabular view, whether to display raw values. Default: false"),
      setting("sort_values_descending", &C::SortValuesDescending,
              "For the tabular view, whether to display display values in descending order. Default: false"),
      setting("sparkline_decimal_precision", &C::SparklineDecimalPrecision,
              "For the single stat view, the decimal precision of the displayed number "),
      setting("sparkline_display_color", &C::SparklineDisplayColor,
              "For the single stat view, the color of the displayed text (when not dynamically determined). Values "
              "should be in rgba(, , ,  format "),
      setting("sparkline_display_font_size", &C::SparklineDisplayFontSize,
              "For the single stat view, the font size of the displayed text, in percent"),
      setting("sparkline_display_horizontal_position", &C::SparklineDisplayHorizontalPosition,
              "For the single stat view, the horizontal position of the displayed text = ['MIDDLE', 'LEFT', "
              "'RIGHT']"),
      setting("sparkline_display_postfix", &C::SparklineDisplayPostfix,
              "For the single stat view, a string to append to the displayed text"),
      setting("sparkline_display_prefix", &C::SparklineDisplayPrefix,
              "For the single stat view, a string to add before the displayed text"),
      setting("sparkline_display_value_type", &C::SparklineDisplayValueType,
              "For the single stat view, whether to display the name of the query or the value of query = "
              "['VALUE', 'LABEL']"),
      setting("sparkline_display_vertical_position", &C::SparklineDisplayVerticalPosition, "deprecated"),
      setting("sparkline_fill_color", &C::SparklineFillColor,
              "For the single stat view, the color of the background fill. Values should be in rgba(, , ,  format"),
      setting("sparkline_line_color", &C::SparklineLineColor,
              "For the single stat view, the color of the line. Values should be in rgba(, , ,  format"),
      setting("sparkline_size", &C::SparklineSize,
              "For the single stat view, a misleadingly named property. This determines whether the sparkline of "
              "the statistic is displayed in the chart BACKGROUND, BOTTOM, or NONE = ['BACKGROUND', 'BOTTOM', "
              "'NONE']"),
      setting("sparkline_value_color_map_apply_to", &C::SparklineValueColorMapApplyTo,
              "For the single stat view, whether to apply dynamic color settings to the displayed TEXT or "
              "BACKGROUND = ['TEXT', 'BACKGROUND']"),
      setting("sparkline_value_color_map_colors", &C::SparklineValueColorMapColors,
              "For the single stat view, a list of colors that differing query values map to. Must contain one "
              "more element than sparklineValueColorMapValuesV2. Values should be in rgba(, , ,  format"),
      setting("sparkline_value_color_map_values", &C::SparklineValueColorMapValues, "deprecated"),
      setting("sparkline_value_color_map_values_v2", &C::SparklineValueColorMapValuesV2, "deprecated"),
      setting("sparkline_value_text_map_text", &C::SparklineValueTextMapText,
              "For the single stat view, a list of display text values that different query values map to. Must "
              "contain one more element than sparklineValueTextMapThresholds"),
      setting("sparkline_value_text_map_thresholds", &C::SparklineValueTextMapThresholds,
              "For the single stat view, a list of threshold boundaries for mapping different query values to "
              "display text. Must contain one less element than sparklineValueTextMapText"),
      setting("stack_type", &C::StackType,
              "Type of stacked chart (applicable only if chart type is stacked). zero (default) means stacked from "
              "y=0. expand means Normalized from 0 to 1. wiggle means Minimize weighted changes. silhouette means "
              "to Center the Stream = ['zero', 'expand', 'wiggle', 'silhouette']"),
      setting("tag_mode", &C::TagMode,
              "For the tabular view, which mode to use to determine which point tags to display = ['all', 'top', "
              "'custom']"),
      setting("time_based_coloring", &C::TimeBasedColoring,
              "Fox x-y scatterplots, whether to color more recent points as darker than older points. Default: "
              "false"),
      blockField("type", &C::Type,
                 withListedValues(plugin::string().required().description(
                     "Chart Type. 'line' refers to the Line Plot, 'scatter' to the Point Plot, 'stacked-area' to the "
                     "Stacked Area plot, 'table' to the Tabular View, 'scatterploy-xy' to Scatter Plot, "
                     "'markdown-widget' to the Markdown display, and 'sparkline' to the Single Stat view = ['line', "
                     "'scatterplot', 'stacked-area', 'table', 'scatterplot-xy', 'markdown-widget', 'sparkline']"))),
      setting("windowing", &C::Windowing,
              "For the tabular view, whether to use the full time window for the query or the last X minutes = "
              "['full', 'last']"),
      setting("window_size", &C::WindowSize, "Width, in minutes, of the time window to use for last windowing "),
      setting("xmax", &C::Xmax, "For x-y scatterplots, max value for X-axis. Set null for auto"),
      setting("xmin", &C::Xmin, "For x-y scatterplots, min value for X-axis. Set null for auto"),
      setting("y0_scale_si_by_1024", &C::Y0ScaleSIBy1024,
              "Default: false. Whether to scale numerical magnitude labels for left Y-axis by 1024 in the "
              "IEC/Binary manner (instead of by 1000 like SI) ,"),
      setting("y0_unit_autoscaling", &C::Y0UnitAutoscaling,
              "Default: false. Whether to automatically adjust magnitude labels and units for the left Y-axis to "
              "favor smaller magnitudes and larger units"),
      setting("y1max", &C::Y1Max, "For plots with multiple Y-axes, max value for right-side Y-axis. Set null for auto"),
      setting("y1min", &C::Y1Min, "For plots with multiple Y-axes, min value for right-side Y-axis. Set null for auto"),
      setting("y1_scale_si_by_1024", &C::Y1ScaleSIBy1024,
              "Default: false. Whether to scale numerical magnitude labels for right Y-axis by 1024 in the "
              "IEC/Binary manner (instead of by 1000 like SI)"),
      setting("y1_unit_autoscaling", &C::Y1UnitAutoscaling,
              "Default: false. Whether to automatically adjust magnitude labels and units for the right Y-axis to "
              "favor smaller magnitudes and larger units"),
      setting("y1_units", &C::Y1Units, "For plots with multiple Y-axes, units for right-side Y-axis "),
      setting("ymax", &C::Ymax, "For x-y scatterplots, max value for Y-axis. Set null for auto "),
      setting("ymin", &C::Ymin, "For x-y scatterplots, min value for Y-axis. Set null for auto"),
  };
  return rows;
}

// The innermost level of the section, row, chart and source nesting. Its fields are all plain
// members, so blockField covers both directions for each of them.
const BlockAttributes<Source>& sourceAttributes() {
  static const BlockAttributes<Source> rows = {
      blockField("name", &Source::Name, plugin::string().required().description("Name of the Source")),
      blockField("query", &Source::Query, plugin::string().required().description("Query for the Source")),
      blockField("disabled", &Source::Disabled,
                 plugin::boolean().optional().description("Whether to disabled the source from being displayed")),
      blockField("scatter_plot_source", &Source::ScatterPlotSource,
                 plugin::string().optional().defaultValue("Y").description(
                     "Which axis of an x-y scatter plot the source gives, \"X\" or \"Y\". Left out, \"Y\".")),
      blockField("query_builder_enabled", &Source::QuerybuilderEnabled,
                 plugin::boolean().optional().description("Whether the query builder should be enabled")),
      blockField("source_description", &Source::SourceDescription,
                 plugin::string().optional().description("Description of the source")),
  };
  return rows;
}

// The plain fields use blockField; source and chart_setting hold nested records, so their rows
// spell out how to fill and read them through the tables of those levels.
const BlockAttributes<Chart>& chartAttributes() {
  static const BlockAttributes<Chart> rows = {
      blockField("name", &Chart::Name, plugin::string().required().description("Name of the Chart")),
      blockField("description", &Chart::Description,
                 plugin::string().optional().description("Description of the chart")),
      blockField("units", &Chart::Units,
                 plugin::string().required().description("Units of measurements for the chart")),
      blockField("summarization", &Chart::Summarization,
                 withListedValues(plugin::string().required().description(
                     "Summarization strategy for the chart. MEAN is default = ['MEAN', 'MEDIAN', 'MIN', 'MAX', "
                     "'SUM', 'COUNT', 'LAST', 'FIRST']"))),
      BlockRow<Chart>{.name = "source",
                      .schema = plugin::listOf(sourceAttributes().block())
                                    .required()
                                    .description("A collection of Sources for a Chart"),
                      .fill = [](const plugin::Value& value, Chart& chart) { chart.Sources = buildSources(value); },
                      .read = [](const Chart& chart) { return sourceAttributes().instances(orEmpty(chart.Sources)); }},
      BlockRow<Chart>{.name = "chart_setting",
                      .schema = plugin::listOf(chartSettingAttributes().block())
                                    .required()
                                    .maxItems(1)
                                    .description("Chart settings. Defaults to line charts"),
                      .fill = [](const plugin::Value& value,
                                 Chart& chart) { chart.ChartSettings = buildChartSettings(value); },
                      .read =
                          [](const Chart& chart) {
                            // Gives a list of exactly one block, even when the service's settings
                            // are all unset, to match the schema, which requires the block and
                            // allows no second one.
                            return plugin::Value::list({buildPlintharChartSettings(chart.ChartSettings)});
                          }},
  };
  return rows;
}

// A row's own name and height are neither configured nor read back: the service's defaults.
const BlockAttributes<Row>& rowAttributes() {
  // The chart table is finished before this one, because its block is asked for while this table
  // is being built. The same holds at each level up, so the tables must not refer to each other in
  // a circle.
  static const BlockAttributes<Row> rows = {
      BlockRow<Row>{.name = "chart",
                    .schema = plugin::listOf(chartAttributes().block()).required().description("A collection of chart"),
                    .fill = [](const plugin::Value& value, Row& row) { row.Charts = buildCharts(value); },
                    .read = [](const Row& row) { return chartAttributes().instances(orEmpty(row.Charts)); }},
  };
  return rows;
}

// Maps a section's name and its rows. A section whose rows are absent from the answer reads back
// with an empty list, through orEmpty.
const BlockAttributes<Section>& sectionAttributes() {
  static const BlockAttributes<Section> rows = {
      blockField("name", &Section::Name, plugin::string().required().description("Name of the Sections")),
      BlockRow<Section>{.name = "row",
                        .schema = plugin::listOf(rowAttributes().block())
                                      .required()
                                      .description("Rows containing chart. Rows belong in Sections"),
                        .fill = [](const plugin::Value& value, Section& section) { section.Rows = buildRows(value); },
                        .read =
                            [](const Section& section) { return rowAttributes().instances(orEmpty(section.Rows)); }},
  };
  return rows;
}

// The parameter's name is its key in the dashboard's map, so its row has neither fill nor read.
const BlockAttributes<ParameterDetail>& parameterAttributes() {
  using P = ParameterDetail;
  // Because the name's row carries a schema alone, other code has to move the name:
  // buildParameterDetails takes it from the block as the map's key, and parameterInstance puts it
  // back.
  static const BlockAttributes<ParameterDetail> rows = {
      BlockRow<P>{.name = "name",
                  .schema = plugin::string().required().description(
                      "The parameter's name, by which queries of the dashboard's charts refer to it.")},
      blockField("label", &P::Label,
                 plugin::string().required().description("The label the dashboard shows beside the parameter.")),
      blockField("default_value", &P::DefaultValue,
                 plugin::string().required().description("The value the parameter has when a viewer picks none.")),
      blockField("hide_from_view", &P::HideFromView,
                 plugin::boolean().required().description("Whether the dashboard hides the parameter from viewers.")),
      blockField("parameter_type", &P::ParameterType,
                 plugin::string().required().description(
                     "The kind of parameter, in the service's names for them (such as SIMPLE, LIST or DYNAMIC); "
                     "passed as written.")),
      blockField("values_to_readable_strings", &P::ValuesToReadableStrings,
                 plugin::mapOf(Kind::String)
                     .required()
                     .description(
                         "Map of [string]string. At least one of the keys must match the value of default_value.")),
      blockField("query_value", &P::QueryValue,
                 plugin::string().optional().description(
                     "For a dynamic parameter, the query whose results give its values. Left out, none.")),
      blockField("tag_key", &P::TagKey,
                 plugin::string().optional().description(
                     "For a dynamic parameter, the point tag whose values it offers. Left out, none.")),
      blockField("dynamic_field_type", &P::DynamicFieldType,
                 plugin::string().optional().description(
                     "For a dynamic parameter, which field of the query's results gives its values, in the "
                     "service's names for them (such as SOURCE or TAG_KEY); passed as written. Left out, none.")),
  };
  return rows;
}

// The top-level table, which works on the handle where the nested ones work on values.
// buildDashboard fills a record through it, storeDashboard stores one, and the resource definition
// takes its schema from it.
const Attributes<Dashboard>& attributes() {
  static const Attributes<Dashboard> rows = {
      field("name", &Dashboard::Name,
            plugin::string().required().description("The name of the dashboard, as the service shows it.")),
      field("description", &Dashboard::Description,
            plugin::string().required().description("What the dashboard shows, beside its name in the service.")),
      // The dashboard's identifier at the service is its URL name.
      AttributeRow<Dashboard>{
          .name = "url",
          .schema = plugin::string().required().description(
              "The dashboard's URL name, which is also its identifier at the service (the last segment of its "
              "address)."),
          .fill =
              [](const plugin::ResourceHandle& d, Dashboard& dashboard) {
                dashboard.Url = d.value("url").asString();
                // The identifier is set as well as the url, because later steps use it: with the
                // url "web-tier", both fields are "web-tier". Without it the record would name no
                // dashboard to the service.
                dashboard.ID = dashboard.Url;
              },
          .read = [](const Dashboard& dashboard) { return plugin::Value(dashboard.Url); }},
      field("display_section_table_of_contents", &Dashboard::DisplaySectionTableOfContents,
            plugin::boolean().optional().description(
                "Whether the dashboard shows a table of contents of its sections. Left out, false.")),
      field("display_query_parameters", &Dashboard::DisplayQueryParameters,
            plugin::boolean().optional().description(
                "Whether the dashboard shows its parameters above the charts. Left out, false.")),
      AttributeRow<Dashboard>{
          .name = "section",
          .schema = plugin::listOf(sectionAttributes().block()).required().description("Sections of a Dashboard"),
          .fill = [](const plugin::ResourceHandle& d,
                     Dashboard& dashboard) { dashboard.Sections = buildSections(d.value("section")); },
          .read =
              [](const Dashboard& dashboard) { return sectionAttributes().instances(orEmpty(dashboard.Sections)); }},
      // Read back by the read callback, which needs the handle to keep the configured order.
      AttributeRow<Dashboard>{
          .name = "parameter_details",
          .schema = plugin::listOf(parameterAttributes().block())
                        .optional()
                        .description("The dashboard's parameters, which viewers set and chart queries refer to. "
                                     "Left out, none."),
          .fill =
              [](const plugin::ResourceHandle& d, Dashboard& dashboard) {
                // Fills the map only; the missing read is made up for in storeDashboard.
                dashboard.ParameterDetails = buildParameterDetails(d.value("parameter_details"));
              }},
      tagsField(&Dashboard::Tags,
                plugin::setOf(Kind::String).required().description("The dashboard's tags; an empty set for none.")),
      accessListField("can_view", &Dashboard::ACL, &orvant::AccessControlList::CanView,
                      plugin::setOf(Kind::String)
                          .optional()
                          .description(
                              "The users and user groups, by identifier, who may view the dashboard. Left out, none "
                              "are set when the dashboard is created, and the state shows what the service reports.")),
      accessListField("can_modify", &Dashboard::ACL, &orvant::AccessControlList::CanModify,
                      plugin::setOf(Kind::String)
                          .optional()
                          .computed()
                          .description("The users and user groups, by identifier, who may change the dashboard.")),
      // Never read back: the state keeps what was configured.
      AttributeRow<Dashboard>{
          .name = "event_filter_type",
          .schema = plugin::string().optional().description(
              "Which events the charts show, in the service's names for the choices (such as BYCHART, "
              "BYDASHBOARD or NONE); passed as written. Left out or empty, BYCHART is sent."),
          .fill =
              [](const plugin::ResourceHandle& d, Dashboard& dashboard) {
                // No schema default is declared, so the fallback exists only in the record that is
                // sent: the state goes on showing the attribute as left out.
                auto configured = d.valueIfSet("event_filter_type");
                dashboard.EventFilterType = configured.set ? configured.value.asString() : "BYCHART";
              }},
  };
  return rows;
}

// Makes the state block of one parameter, whose name is passed separately because the record does
// not hold it.
plugin::Value parameterInstance(const std::string& name, const ParameterDetail& parameter) {
  plugin::Value instance = parameterAttributes().instance(parameter);
  // A copy of the entries, which can be changed before the new map is made from them.
  plugin::Value::Entries entries = instance.asMap().entries();
  // Assigns as well as inserts, so the name is right whether or not the table produced an entry
  // for it.
  entries.insert_or_assign("name", name);
  return plugin::Value::map(std::move(entries));
}

}  // namespace

// Ties the top-level table's schema to the four callbacks. Unlike the AWS external id, a dashboard
// has an update callback, since its attributes can change in place.
plugin::ResourceDefinition resourceDashboard() {
  return {
      .description =
          "A dashboard of the Orvant service, declared whole as nested blocks: sections hold rows, rows hold "
          "charts, and each chart holds its sources (queries) and one block of chart settings; the dashboard "
          "may declare parameters that viewers set. Its tags and access lists (who may view and who may "
          "modify it) are kept in line too. The url is the dashboard's identifier at the service. A chart setting "
          "set to 0 or false is sent as such; one left out is not sent." +
          std::string(kDeletedForGood),
      .schema = attributes().schema(),
      .create = resourceDashboardCreate,
      .read = resourceDashboardRead,
      .update = resourceDashboardUpdate,
      .remove = resourceDashboardDelete,
      .importById = true,
      .importIdentifier = {.description = "the dashboard's URL name (its `url`)", .example = "web-tier"},
      // 1: a chart setting's number or flag that the service does not hold is null, apart
      // from a zero or false that it does; before, both were the zero.
      .schemaVersion = 1,
  };
}

// Gathers the configuration into a fresh record, used by both create and update. The body itself
// returns no error, but its result type allows for one and both callers check it.
base::Result<Dashboard> buildDashboard(const plugin::ResourceHandle& d) {
  Dashboard dashboard;
  attributes().fill(d, dashboard);
  return dashboard;
}

// Writes a fetched dashboard into the state. The first store that fails ends it, with what was
// stored before left in the handle.
base::Status storeDashboard(plugin::ResourceHandle& d, const Dashboard& dashboard) {
  // The identifier comes from the fetched record, not from what the handle held before.
  d.assignId(Dashboards::identifier(dashboard));
  // Before parameter_details is stored, since it orders the parameters as configured.
  plugin::Value parameters = extractPlintharParameterDetails(d, dashboard);
  // Covers the rows that can be read back. The parameters are not among them, hence the separate
  // store below.
  if (auto stored = attributes().store(dashboard, d); !stored) return stored;
  if (auto stored = d.store("parameter_details", std::move(parameters)); !stored) {
    return base::wrapf(stored.error(), "cannot store %s: %s", "parameter_details", stored.error().message);
  }
  return {};
}

// This and the three functions below each hand a list of blocks to the table of their level, which
// makes one record per block. The tables' fill functions call them in turn, so building the
// sections builds everything beneath them: sections call buildRows, rows buildCharts, and charts
// buildSources and buildChartSettings.
std::vector<Section> buildSections(const plugin::Value& sections) { return sectionAttributes().records(sections); }
std::vector<Row> buildRows(const plugin::Value& rows) { return rowAttributes().records(rows); }
std::vector<Chart> buildCharts(const plugin::Value& charts) { return chartAttributes().records(charts); }
std::vector<Source> buildSources(const plugin::Value& sources) { return sourceAttributes().records(sources); }

// Reduces the list of chart_setting blocks to the single record that a chart holds.
ChartSetting buildChartSettings(const plugin::Value& chartSetting) {
  const auto& instances = chartSetting.asList();
  // Checked first because front() on an empty list is undefined; no block gives settings with
  // nothing set.
  if (instances.empty()) return {};
  // The schema allows one block at most, so the first is the only one.
  return chartSettingAttributes().record(instances.front());
}

// Turns the list of blocks into a map keyed by parameter name, as the record holds them. The
// configured order is lost here, which is why extractPlintharParameterDetails has to restore it on
// reading.
std::map<std::string, ParameterDetail> buildParameterDetails(const plugin::Value& parameters) {
  std::map<std::string, ParameterDetail> details;
  for (const auto& instance : parameters.asList()) {
    // Of two blocks with the same name, the later one replaces the earlier: two blocks named "env"
    // send one parameter, with the second block's values.
    details.insert_or_assign(instance.get("name").asString(), parameterAttributes().record(instance));
  }
  return details;
}

// The reverse of buildSections for one section, given by its parts. The rows are copied into a
// temporary record, since the table reads whole sections.
plugin::Value buildPlintharSection(const std::string& name, const std::vector<Row>& rows) {
  return sectionAttributes().instance(Section{.Name = name, .Rows = rows});
}

// Gives one row's block, with its charts and all that they hold, through the nested tables.
plugin::Value buildPlintharRow(const Row& row) { return rowAttributes().instance(row); }

// Gives one chart's block, including its sources and its one block of settings.
plugin::Value buildPlintharChart(const Chart& chart) { return chartAttributes().instance(chart); }

// Used by the chart table's own read function, which wraps the result in a list.
plugin::Value buildPlintharChartSettings(const ChartSetting& setting) {
  return chartSettingAttributes().instance(setting);
}

// Lists the service's parameters for the state: first those that the handle already holds, in that
// order, then the others by name. With "b" and "a" configured and "a", "b" and "c" at the service,
// remaining starts as a, b, c; taking b leaves a, c, taking a leaves c, and the result is b, a, c.
// Without this, the map's order would show a change in the plan for blocks that the user wrote in
// another order.
plugin::Value extractPlintharParameterDetails(const plugin::ResourceHandle& d, const Dashboard& dashboard) {
  const auto& parameters = orEmpty(dashboard.ParameterDetails);
  // The map's order, so that the parameters nobody configured come in ascending order of
  // their names and plans stay stable.
  std::vector<std::string> remaining;
  remaining.reserve(parameters.size());
  for (const auto& [name, parameter] : parameters) remaining.push_back(name);

  std::vector<std::string> configured;
  // When the handle holds no parameters, configured stays empty and the whole map comes out in
  // order of name.
  if (auto given = d.valueIfSet("parameter_details"); given.set) {
    for (const auto& instance : given.value.asList()) configured.push_back(instance.get("name").asString());
  }

  plugin::Value::Items instances;
  for (const auto& name : configured) {
    std::ptrdiff_t at = inSlice(name, remaining);
    // A configured parameter that the service no longer has is left out, so the plan shows it as
    // missing. The second of two blocks with the same name is skipped here too, its name having
    // been taken already.
    if (at < 0) continue;
    // Taken out so that the loop below does not list it a second time.
    remaining.erase(remaining.begin() + at);
    // at() cannot throw here: each name found in remaining was copied from the keys of this same
    // map.
    instances.push_back(parameterInstance(name, parameters.at(name)));
  }
  // What is left was not in the handle, such as a parameter added at the service by other means.
  // It is listed all the same, so that the plan shows the difference.
  for (const auto& name : remaining) {
    base::logf("processing remaining keys %s", name);
    instances.push_back(parameterInstance(name, parameters.at(name)));
  }
  return plugin::Value::list(std::move(instances));
}

// Gives the index of the first match, or -1 for none; the signed type leaves room for the -1,
// which callers must test before using the result as an offset.
std::ptrdiff_t inSlice(const std::string& text, const std::vector<std::string>& texts) {
  auto found = std::ranges::find(texts, text);
  return found == texts.end() ? -1 : std::distance(texts.begin(), found);
}

// Creates the dashboard, assigns its identifier, sets the access lists and reads the whole back.
// The order matters: the access lists are set by identifier, and so is the read.
base::Status resourceDashboardCreate(plugin::ResourceHandle& d, const plugin::Meta& meta) {
  auto dashboards = orvant::Dashboards(orvanterOf(meta));
  auto dashboard = buildDashboard(d);
  if (!dashboard) return base::wrapf(dashboard.error(), "failed to parse dashboard, %s", dashboard.error().message);
  // The tags travel inside the body: no tag call is needed.
  if (auto created = createPastTrash(dashboards, *dashboard); !created) {
    return base::wrapf(created.error(), "failed to create dashboard, %s", created.error().message);
  }
  // Kept for the messages of the two steps below, which may fail after the dashboard has been
  // made.
  std::string name = d.value("name").asString();
  // The read below fetches the dashboard again: the answer is let go before that copy is made.
  std::string id = std::exchange(*dashboard, {}).ID;
  if (auto assigned = assignCreatedId(d, std::move(id), "failed to create dashboard, %s", name); !assigned) {
    return assigned;
  }
  // Runs after the identifier is assigned, so if it fails the handle still knows the dashboard
  // that now exists at the service.
  if (auto set = setAccessListsIfChanged(d, dashboards, d.id(), "error setting ACL on Dashboard %s. %s", name); !set) {
    return set;
  }
  // Fills the state from the service's own copy, and with it what the configuration left to the
  // service.
  return resourceDashboardRead(d, meta);
}

// Fetches the dashboard by the handle's identifier and stores it. Create and update end here as
// well, so a change to what is stored applies to all three.
base::Status resourceDashboardRead(plugin::ResourceHandle& d, const plugin::Meta& meta) {
  auto dashboards = orvant::Dashboards(orvanterOf(meta));
  // Holds nothing but the identifier at first; the fetch below fills it in, and storeDashboard
  // then takes it from here.
  auto dashboard = Dashboards::withIdentifier(d.id());
  auto found = fetchOrForget(d, dashboards, dashboard, "error finding Orvant Dashboard %s. %s", d.id(),
                             orvant::isNotFound, kDashboardTrashDetail);
  // Two cases stop here: the fetch failed, or it succeeded without finding a dashboard. In neither
  // is there a record to store, and statusOf turns the result into the callback's own status.
  if (!found || !*found) return statusOf(found);
  return storeDashboard(d, dashboard);
}

// The PUT goes to the configured url; the access lists, to the identifier the state holds.
base::Status resourceDashboardUpdate(plugin::ResourceHandle& d, const plugin::Meta& meta) {
  auto dashboards = orvant::Dashboards(orvanterOf(meta));
  // The body is built whole from the configuration, not just from the attributes that changed,
  // because the update replaces the dashboard.
  auto dashboard = buildDashboard(d);
  if (!dashboard) return base::wrapf(dashboard.error(), "failed to parse dashboard, %s", dashboard.error().message);
  // Serves only the error message below.
  std::string name = d.valueIfSet("name").value.asString();
  if (auto updated = dashboards.Update(*dashboard); !updated) {
    return base::wrapf(updated.error(), "error Updating Dashboard %s. %s", name, updated.error().message);
  }
  // The read below fetches the dashboard again: the answer is let go before that copy is made.
  std::string url = std::exchange(*dashboard, {}).ID;
  // The tags have a call of their own, made only when they changed and only after the update has
  // succeeded.
  if (d.changed("tags")) {
    if (auto tagged = dashboards.SetTags(url, decodeTags(d)); !tagged) {
      return base::fail("unable to update the tags for the Orvant Dashboard");
    }
  }
  // One call sets both lists, so a change to either sends the two together; sending the changed
  // one alone is not an option that SetACL is given here.
  if (d.anyChanged("can_view", "can_modify")) {
    auto acl = decodeAccessControlList(d);
    if (auto set = dashboards.SetACL(d.id(), acl.canView, acl.canModify); !set) {
      return base::fail("error updating ACLs for Orvant Dashboards");
    }
  }
  // Reached only when each call above has succeeded; an earlier failure returns without refreshing
  // the state.
  return resourceDashboardRead(d, meta);
}

// Leaves the work to the shared helper, which looks the dashboard up before deleting it. The two
// messages keep the steps apart for the user: the first is for a failed lookup, the second for a
// failed deletion.
base::Status resourceDashboardDelete(plugin::ResourceHandle& d, const plugin::Meta& meta) {
  return fetchAndDelete(d, orvant::Dashboards(orvanterOf(meta)), "error finding Orvant Dashboard %s. %s",
                        "failed to delete Dashboard %s. %s");
}

}  // namespace provider
