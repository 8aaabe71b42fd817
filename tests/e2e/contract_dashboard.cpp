/*
 * Describes the dashboard resource as one Contract and runs it through both the ResourceContract
 * and the TrashContract suites. dashboard() writes one small board as configuration, as stored
 * record and as expected state, and chartSetting() fills in the many chart settings that the state
 * lists even when the record has none of them. The expected state follows the record and not the
 * configuration, so it also has access lists and a parameter that the configuration never
 * mentions. A larger board serves the sandbox fields.
 */
#include "contract.hpp"

namespace e2e {
namespace {

using namespace nlohmann::literals;

// A dashboard is named by its url, so the configuration gives its identifier; the update goes
// straight to that path without a fetch, and event_filter_type is never read back. A chart
// setting's number or flag that the service does not hold is null.
json chartSetting(const json& set) {
  // Lists each setting with the value expected when the service holds nothing: null for numbers
  // and flags, but a text or a list for the others. The settings in set are then laid over these.
  // Example: passing type "line" changes that one entry and leaves max null and custom_tags an
  // empty list. A setting missing from this list would make the expected state differ from the one
  // read.
  return with(R"x({"auto_column_tags": null, "column_tags": "", "custom_tags": [], "expected_data_spacing": null,
        "fixed_legend_display_stats": [], "fixed_legend_enabled": null, "fixed_legend_filter_field": "",
        "fixed_legend_filter_limit": null, "fixed_legend_filter_sort": "", "fixed_legend_hide_label": null,
        "fixed_legend_position": "", "fixed_legend_use_raw_stats": null, "group_by_source": null,
        "invert_dynamic_legend_hover_control": null, "line_type": "", "max": null, "min": null, "num_tags": null,
        "plain_markdown_content": "", "show_hosts": null, "show_labels": null, "show_raw_values": null,
        "sort_values_descending": null, "sparkline_decimal_precision": null, "sparkline_display_color": "",
        "sparkline_display_font_size": "", "sparkline_display_horizontal_position": "",
        "sparkline_display_postfix": "", "sparkline_display_prefix": "", "sparkline_display_value_type": "",
        "sparkline_display_vertical_position": "", "sparkline_fill_color": "", "sparkline_line_color": "",
        "sparkline_size": "", "sparkline_value_color_map_apply_to": "", "sparkline_value_color_map_colors": [],
        "sparkline_value_color_map_values": [], "sparkline_value_color_map_values_v2": [],
        "sparkline_value_text_map_text": [], "sparkline_value_text_map_thresholds": [], "stack_type": "",
        "tag_mode": "", "time_based_coloring": null, "type": "", "windowing": "", "window_size": null, "xmax": null,
        "xmin": null, "y0_scale_si_by_1024": null, "y0_unit_autoscaling": null, "y1max": null, "y1min": null,
        "y1_scale_si_by_1024": null, "y1_unit_autoscaling": null, "y1_units": "", "ymax": null,
        "ymin": null})x"_json,
              set);
}

Contract dashboard() {
  // Uses the identifier "ops", while the update message below uses the name "Ops"; the two differ
  // by case alone, so they are easy to mix up.
  const std::string readFailure = "error finding Orvant Dashboard ops. ";
  // Serves as the lookup failure of an update too: no fetch comes first, so the update request
  // itself is what fails.
  const std::string updateFailure = "error Updating Dashboard Ops. ";
  // The x in the raw string delimiter is needed because the query text contains a parenthesis
  // followed by a quote, which would end a plain raw string early.
  const json config = R"x({"name": "Ops", "description": "the ops board", "url": "ops", "tags": ["t"],
               "section": [{"name": "Hosts", "row": [{"chart": [{"name": "cpu", "units": "%", "summarization": "MEAN",
                 "source": [{"name": "cpu", "query": "ts(cpu.load)"}],
                 "chart_setting": [{"type": "line"}]}]}]}]})x"_json;
  // Several parts change shape on the way to the state: customerTags and the two acl lists move to
  // the top level, and parameterDetails, a map keyed by "env", becomes a list whose entry has the
  // name env. heightFactor, base, sourceColor, numCharts and creatorId have no place in the state.
  const json stored = R"x({"id": "ops", "url": "ops", "name": "Ops", "description": "the ops board",
               "tags": {"customerTags": ["t"]}, "acl": {"canView": ["viewers"], "canModify": ["ops@example.com"]},
               "sections": [{"name": "Hosts", "rows": [{"name": "", "heightFactor": 50, "charts": [{"name": "cpu",
                 "description": "", "units": "%", "summarization": "MEAN", "base": 1,
                 "sources": [{"name": "cpu", "query": "ts(cpu.load)", "scatterPlotSource": "Y",
                              "querybuilderEnabled": false, "sourceDescription": "", "sourceColor": "#fff"}],
                 "chartSettings": {"type": "line"}}]}]}],
               "eventFilterType": "BYCHART", "parameters": {}, "numCharts": 1, "creatorId": "someone",
               "parameterDetails": {"env": {"label": "Env", "defaultValue": "prod", "hideFromView": false,
                 "parameterType": "SIMPLE", "valuesToReadableStrings": {"prod": "prod"}}}})x"_json;
  // Three opening braces after a name mean an array, its one object, and that object's first pair;
  // dropping one turns the list into a bare object. Flags that the record lacks, such as disabled
  // and the two display ones, are expected as false, unlike the flags of a chart setting, which
  // are null.
  const json state = {{"id", "ops"},
                      {"name", "Ops"},
                      {"description", "the ops board"},
                      {"url", "ops"},
                      {"display_section_table_of_contents", false},
                      {"display_query_parameters", false},
                      {"section",
                       {{{"name", "Hosts"},
                         {"row",
                          {{{"chart",
                             {{{"name", "cpu"},
                               {"description", ""},
                               {"units", "%"},
                               {"summarization", "MEAN"},
                               {"source",
                                {{{"name", "cpu"},
                                  {"query", "ts(cpu.load)"},
                                  {"disabled", false},
                                  {"scatter_plot_source", "Y"},
                                  {"query_builder_enabled", false},
                                  {"source_description", ""}}}},
                               {"chart_setting", {chartSetting({{"type", "line"}})}}}}}}}}}}},
                      {"parameter_details",
                       {{{"name", "env"},
                         {"label", "Env"},
                         {"default_value", "prod"},
                         {"hide_from_view", false},
                         {"parameter_type", "SIMPLE"},
                         {"values_to_readable_strings", {{"prod", "prod"}}},
                         {"query_value", ""},
                         {"tag_key", ""},
                         {"dynamic_field_type", ""}}}},
                      {"event_filter_type", nullptr},
                      {"tags", {"t"}},
                      {"can_view", {"viewers"}},
                      {"can_modify", {"ops@example.com"}}};
  // Covers values the small board does not: a second source that is disabled, two tags that are
  // not in alphabetical order, and numbers that are fractional, negative or written with an
  // exponent. 0.1, 0.3 and 1e-7 have no exact binary form, so they must survive being written and
  // read without a change in their digits.
  const json sandboxConfig = R"x({"name": "Web", "description": "the web tier", "url": "web", "tags": ["web", "team"],
               "can_view": ["viewers"], "display_query_parameters": true,
               "parameter_details": [{"name": "env", "label": "Env", "default_value": "prod", "hide_from_view": false,
                                      "parameter_type": "SIMPLE", "values_to_readable_strings": {"prod": "prod"}}],
               "section": [{"name": "Traffic", "row": [{"chart": [
                 {"name": "requests", "units": "req/s", "summarization": "SUM",
                  "source": [{"name": "in", "query": "rate(ts(http.in))"},
                             {"name": "out", "query": "rate(ts(http.out))", "disabled": true}],
                  "chart_setting": [{"type": "line", "max": 0.1, "min": -0.5,
                                     "sparkline_value_text_map_thresholds": [0.3, 1e-7]}]}]}]}]})x"_json;
  // The record holds BYCHART as its event filter type, yet state has null, which is why that
  // attribute is listed as unread. The configuration does not set it either, so createdState can
  // equal state. Deleting a vanished dashboard is expected to fail here, unlike for the resource
  // that keeps a dashboard as JSON text on the same path.
  return {
      .type = "orvant_dashboard",
      .path = "/api/v2/dashboard",
      .id = "ops",
      .readsBack = true,
      .searchPath = nullptr,
      .updateLooksUp = false,
      .idFromConfiguration = true,
      .deleteQuery = "skipTrash=true",
      .vanishedUpdateFailure = nullptr,
      .deleteOfVanishedSucceeds = false,
      .createFailure = "failed to create dashboard, ",
      .readFailure = readFailure,
      .updateFailure = updateFailure,
      .updateLookupFailure = updateFailure,
      .deleteFailure = "failed to delete Dashboard ops. ",
      .deleteLookupFailure = readFailure,
      .changedAttribute = "description",
      .changedMember = R"("description":"the ops view")",
      .unreadAttributes = {"event_filter_type"},
      .config = config,
      .changed = with(config, {{"description", "the ops view"}}),
      .stored = stored,
      .storedChanged = with(stored, {{"description", "the ops view"}}),
      .state = state,
      .createdState = state,
      .sandboxConfig = sandboxConfig,
      .sandboxChanged = with(sandboxConfig, {{"description", "the web tier, by host"}}),
      .sandboxChangedAttribute = "description",
  };
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Dashboard, ResourceContract, testing::Values(dashboard()), contractName);
// Calls dashboard() again, so this suite works on a contract of its own.
INSTANTIATE_TEST_SUITE_P(Dashboard, TrashContract, testing::Values(dashboard()), contractName);

}  // namespace e2e
