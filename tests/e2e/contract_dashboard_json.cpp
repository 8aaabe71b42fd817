/*
 * Describes the resource that keeps a whole dashboard as one JSON text and runs it through the
 * ResourceContract and TrashContract suites. dashboard() builds the short form a user would write,
 * and normalForm() gives the exact text the state must hold for the same board. The contract
 * configures the first form and expects the second, so formatting, left-out members and the
 * service's own counters must not show in the state.
 */
#include "contract.hpp"

namespace e2e {
namespace {

using namespace nlohmann::literals;

// A dashboard kept as one JSON text: the text names the dashboard by its "url", the state
// holds the text's normal form, and an update sends the text without fetching first.
std::string normalForm(const std::string& name, const std::string& url) {
  // The result is compared as text, so member order and spacing count. It is put together by hand
  // because nlohmann::json sorts members by key when dumping, while here tags comes before name.
  // name and url go in without escaping, so they must not contain quotes or backslashes. url fills
  // both the id and the url member.
  return R"({"tags":{"customerTags":["t"]},"name":")" + name + R"(","id":")" + url +
         R"(","description":"the web tier","url":")" + url +
         R"(","sections":[{"name":"s","rows":[{"name":"r","heightFactor":50,"charts":[{"name":"load",)"
         R"("description":"","base":0,"includeObsoleteMetrics":false,"interpolatePoints":false,)"
         R"x("noDefaultEvents":false,"summarization":"MEAN","sources":[{"name":"cpu","query":"ts(cpu)",)x"
         R"("scatterPlotSource":"Y","querybuilderEnabled":false,"sourceDescription":""}],)"
         R"("chartSettings":{"type":"line"}}]}]}],"acl":{},"defaultTimeWindow":"","displayDescription":false,)"
         R"("displayQueryParameters":false,"displaySectionTableOfContents":false,"eventFilterType":"",)"
         R"("eventQuery":"","favorite":false,"parameters":{},"parameterDetails":null})";
}

json dashboard(const std::string& name, const std::string& url) {
  // Gives no id, acl or display flags, which normalForm does write. A board setting changed here
  // must be changed there too, or the two no longer describe the same dashboard.
  return {{"name", name},
          {"url", url},
          {"description", "the web tier"},
          {"tags", {{"customerTags", {"t"}}}},
          {"sections",
           {{{"name", "s"},
             {"rows",
              {{{"name", "r"},
                {"heightFactor", 50},
                {"charts",
                 {{{"name", "load"},
                   {"summarization", "MEAN"},
                   {"sources", {{{"name", "cpu"}, {"query", "ts(cpu)"}, {"scatterPlotSource", "Y"}}}},
                   {"chartSettings", {{"type", "line"}}}}}}}}}}}}};
}

Contract dashboardJson() {
  const std::string readFailure = "error finding Orvant Dashboard d1. ";
  const std::string updateFailure = "failed to update Orvant Dashboard d1. ";
  // favorite is true in this record but false in normalForm, so the state must not take it from
  // the service. The counters, the owner and orphan must likewise leave no trace in the text.
  const json stored = with(dashboard("Web", "d1"), {{"id", "d1"},
                                                    {"favorite", true},
                                                    {"numCharts", 1},
                                                    {"viewsLastDay", 3},
                                                    {"creatorId", "someone"},
                                                    {"createdEpochMillis", 1700000000000},
                                                    {"orphan", false}});
  const json state = {{"id", "d1"}, {"dashboard_json", normalForm("Web", "d1")}};
  // The first configuration is indented by dump(2) and the changed one is already in normal form,
  // so both spellings are used as input. The sandbox texts differ from these by their url alone.
  return {
      .type = "orvant_dashboard_json",
      .path = "/api/v2/dashboard",
      .id = "d1",
      .readsBack = true,
      .searchPath = nullptr,
      .updateLooksUp = false,
      .idFromConfiguration = true,
      .deleteQuery = "skipTrash=true",
      .vanishedUpdateFailure = nullptr,
      .deleteOfVanishedSucceeds = true,
      .createFailure = "failed to create dashboard, ",
      .readFailure = readFailure,
      .updateFailure = updateFailure,
      .updateLookupFailure = updateFailure,
      .deleteFailure = "failed to delete Dashboard d1. ",
      .deleteLookupFailure = readFailure,
      .changedAttribute = "dashboard_json",
      .changedMember = R"("name":"Web 2")",
      // As exported: indented, without the members that are always written.
      .config = json{{"dashboard_json", dashboard("Web", "d1").dump(2)}},
      .changed = json{{"dashboard_json", normalForm("Web 2", "d1")}},
      // As the service keeps it: counters, owners and members the model does not know besides.
      .stored = stored,
      .storedChanged = with(stored, {{"name", "Web 2"}}),
      .state = state,
      .createdState = state,
      .sandboxConfig = json{{"dashboard_json", dashboard("Web", "dashjson-e2e").dump(2)}},
      .sandboxChanged = json{{"dashboard_json", normalForm("Web 2", "dashjson-e2e")}},
      .sandboxChangedAttribute = "dashboard_json",
  };
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(DashboardJson, ResourceContract, testing::Values(dashboardJson()), contractName);
INSTANTIATE_TEST_SUITE_P(DashboardJson, TrashContract, testing::Values(dashboardJson()), contractName);

}  // namespace e2e
