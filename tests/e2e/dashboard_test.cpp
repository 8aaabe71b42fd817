// What is special to dashboards: the tags inside the body, the access lists only when
// configured, the update's three calls and the paths they take, event_filter_type kept as
// configured, chart floats that settle at the service's precision, and bad input.
#include <gtest/gtest.h>

#include "provider_session.hpp"
#include "sandbox_session.hpp"

namespace e2e {
namespace {

using namespace nlohmann::literals;

constexpr const char* kType = "orvant_dashboard";
constexpr const char* kPath = "/api/v2/dashboard";
constexpr const char* kOpsPath = "/api/v2/dashboard/ops";
// This path names no dashboard; the body says which one is meant, through entityId.
constexpr const char* kAclPath = "/api/v2/dashboard/acl/set";

// Takes the configuration by value, so the shared kDashboard stays as it is. The given settings
// replace the whole chart_setting list of the first chart; nothing is merged.
json withSettings(json config, const json& settings) {
  config["section"][0]["row"][0]["chart"][0]["chart_setting"] = json::array({settings});
  return config;
}

// The delimiter x is needed because the query ts(cpu.load) is followed by a quote, and that pair
// of characters would end a plain raw string.
const json kDashboard = R"x({"name": "Ops", "description": "the ops board", "url": "ops", "tags": ["t"],
    "section": [{"name": "Hosts", "row": [{"chart": [{"name": "cpu", "units": "%", "summarization": "MEAN",
      "source": [{"name": "cpu", "query": "ts(cpu.load)"}], "chart_setting": [{"type": "line"}]}]}]}]})x"_json;

// The service's answer for kDashboard, with what the changes alter.
json stored(const json& changes = json::object()) {
  // The owner in canModify appears nowhere in kDashboard, so a test that finds it in a state or a
  // request knows it came from the service.
  return with(R"x({"id": "ops", "url": "ops", "name": "Ops", "description": "the ops board",
                   "tags": {"customerTags": ["t"]}, "acl": {"canView": [], "canModify": ["owner@example.com"]},
                   "sections": [{"name": "Hosts", "rows": [{"name": "", "heightFactor": 0, "charts": [{"name": "cpu",
                     "description": "", "units": "%", "summarization": "MEAN",
                     "sources": [{"name": "cpu", "query": "ts(cpu.load)", "scatterPlotSource": "Y",
                                  "querybuilderEnabled": false, "sourceDescription": ""}],
                     "chartSettings": {"type": "line"}}]}]}],
                   "eventFilterType": "BYCHART", "parameters": {}, "parameterDetails": {}})x"_json,
              changes);
}

// The state after kDashboard was created against a service that answers stored().
json created(ProviderSession& session, const json& config = kDashboard) {
  // Leaves two or three requests in the record, which is why the update tests count them before
  // going on. An access-list PUT gets no queued answer here; a configuration with such lists
  // relies on what the fake service answers by default.
  session.service.enqueue("POST", kPath, ok(stored()));
  session.service.enqueue("GET", kOpsPath, ok(stored()));
  json applied = session.create(kType, config);
  EXPECT_EQ(errors(applied), std::vector<std::string>{});
  return applied["new_state"];
}

TEST(Dashboard, CreateSendsOnePostWithTheTagsAndSetsAccessListsOnlyWhenConfigured) {
  // paths is the complete sequence of requests in order, and an empty aclBody stands for a create
  // that makes no access-list call.
  struct Case {
    json lists;
    std::vector<std::string> paths;
    std::string aclBody;
  };
  const Case cases[] = {
      {json::object(), {kPath, kOpsPath}, ""},
      {{{"can_view", {"viewers"}}}, {kPath, kAclPath, kOpsPath}, R"([{"entityId":"ops","viewAcl":["viewers"]}])"},
      {{{"can_modify", {"ops@example.com"}}},
       {kPath, kAclPath, kOpsPath},
       R"([{"entityId":"ops","modifyAcl":["ops@example.com"]}])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lists.dump());
    ProviderSession session;
    json state = created(session, with(kDashboard, c.lists));
    EXPECT_EQ(state["id"], "ops");
    EXPECT_EQ(state["can_modify"], json::array({"owner@example.com"}));  // as the service reports
    auto sent = session.requests();
    ASSERT_EQ(sent.size(), c.paths.size());
    for (std::size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(sent[i].path, c.paths[i]) << i;
    EXPECT_TRUE(sent[0].body.starts_with(R"({"tags":{"customerTags":["t"]},"name":"Ops","id":"ops",)")) << sent[0].body;
    // A source without scatter_plot_source gets the schema's "Y"; no event filter, BYCHART.
    EXPECT_NE(sent[0].body.find(R"("scatterPlotSource":"Y")"), std::string::npos);
    EXPECT_NE(sent[0].body.find(R"("eventFilterType":"BYCHART")"), std::string::npos);
    // Only with an access-list call is the second request the PUT; otherwise index 1 is the read
    // that ends the create.
    if (!c.aclBody.empty()) {
      EXPECT_EQ(sent[1].body, c.aclBody);
    }
  }
}

// By the time the access lists fail, the POST has already made the dashboard. The error must
// therefore come with a state that holds the identifier, or the host would lose track of a
// dashboard that exists.
TEST(Dashboard, AFailedAccessListCallOnCreateKeepsTheIdentifier) {
  ProviderSession session;
  session.service.enqueue("POST", kPath, ok(stored()));
  session.service.enqueue("PUT", kAclPath, failure(403, "Forbidden"));
  json applied = session.create(kType, with(kDashboard, {{"can_view", {"viewers"}}}));
  ASSERT_EQ(errors(applied).size(), 1u);
  EXPECT_TRUE(errors(applied)[0].starts_with("error setting ACL on Dashboard Ops. server returned 403 Forbidden"))
      << errors(applied)[0];
  EXPECT_EQ(applied["new_state"]["id"], "ops");
}

// The tags travel twice, inside the body of the PUT and again as a bare list. The configured order
// t, new goes out as new, t in both, and the tag call lists t as well although only new was added.
TEST(Dashboard, AChangeOfTagsAloneSendsThePutThenTheWholeListToTheTagPath) {
  ProviderSession session;
  json state = created(session);
  // The create has already recorded its POST and GET, so before is 2 and requests(before) starts
  // at the update's first call.
  std::size_t before = session.requests().size();
  session.service.enqueue("PUT", kOpsPath, ok(stored()));
  session.service.enqueue("GET", kOpsPath, ok(stored({{"tags", {{"customerTags", {"new", "t"}}}}})));
  json updated = session.update(kType, state, with(kDashboard, {{"tags", {"t", "new"}}}));
  ASSERT_EQ(errors(updated), std::vector<std::string>{});
  EXPECT_EQ(updated["new_state"]["tags"], json::array({"new", "t"}));

  auto sent = session.requests(before);
  ASSERT_EQ(sent.size(), 3u);  // no access-list call: the lists did not change
  EXPECT_EQ(sent[0].method, "PUT");
  EXPECT_TRUE(sent[0].body.starts_with(R"({"tags":{"customerTags":["new","t"]},)")) << sent[0].body;
  EXPECT_EQ(sent[1].method, "POST");
  EXPECT_EQ(sent[1].path, "/api/v2/dashboard/ops/tag");
  EXPECT_EQ(sent[1].body, R"(["new","t"])");
  EXPECT_EQ(sent[2].method, "GET");
}

// Two names are in play. The PUT's path and body use ops-2 from the configuration, while entityId
// and the path of the read keep ops from the state, so the GET answer has to be queued under the
// old path.
TEST(Dashboard, ANewUrlIsWhereThePutGoesWhileTheAccessListsAndTheReadUseTheStoredIdentifier) {
  ProviderSession session;
  json state = created(session);
  std::size_t before = session.requests().size();
  session.service.enqueue("PUT", "/api/v2/dashboard/ops-2", ok(stored({{"url", "ops-2"}})));
  session.service.enqueue("GET", kOpsPath, ok(stored()));
  json updated = session.update(kType, state, with(kDashboard, {{"url", "ops-2"}, {"can_view", {"viewers"}}}));
  ASSERT_EQ(errors(updated), std::vector<std::string>{});
  auto sent = session.requests(before);
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].method + " " + sent[0].path, "PUT /api/v2/dashboard/ops-2");
  // The id in the body is taken from the new url, not from the stored identifier.
  EXPECT_NE(sent[0].body.find(R"("id":"ops-2","description":"the ops board","url":"ops-2")"), std::string::npos);
  EXPECT_EQ(sent[1].method + " " + sent[1].path, std::string("PUT ") + kAclPath);
  // can_modify is computed, so the service's list travels along.
  EXPECT_EQ(sent[1].body, R"([{"entityId":"ops","viewAcl":["viewers"],"modifyAcl":["owner@example.com"]}])");
  EXPECT_EQ(sent[2].method + " " + sent[2].path, std::string("GET ") + kOpsPath);
}

TEST(Dashboard, UpdateFailuresAfterThePutHaveTheirOwnMessages) {
  // Each change sets off just the calls needed to reach the failing one: new tags lead to the tag
  // call, a new can_view to the access-list call, and a description to neither.
  struct Case {
    json changes;
    std::string failingMethod;
    std::string failingPath;
    std::string error;
  };
  const Case cases[] = {
      {{{"tags", {"u"}}}, "POST", "/api/v2/dashboard/ops/tag", "unable to update the tags for the Orvant Dashboard"},
      {{{"can_view", {"v"}}}, "PUT", kAclPath, "error updating ACLs for Orvant Dashboards"},
      {{{"description", "x"}}, "PUT", kOpsPath, "error Updating Dashboard Ops. server returned 409 Conflict"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    ProviderSession session;
    json state = created(session);
    // The tag and access-list calls come only after a PUT that succeeded, so that success is
    // queued first. Where the PUT itself is to fail, a queued success would be used in place of
    // the failure.
    if (c.failingPath != kOpsPath) session.service.enqueue("PUT", kOpsPath, ok(stored()));
    session.service.enqueue(c.failingMethod, c.failingPath, failure(409, "Conflict"));
    json updated = session.update(kType, state, with(kDashboard, c.changes));
    ASSERT_EQ(errors(updated).size(), 1u);
    EXPECT_TRUE(errors(updated)[0].starts_with(c.error)) << errors(updated)[0];
    if (c.failingPath != kOpsPath) {
      EXPECT_EQ(errors(updated)[0], c.error);  // the cause is left out
    }
    // Even a failed update returns a state that still identifies the dashboard.
    EXPECT_EQ(updated["new_state"]["id"], "ops");
  }
}

TEST(Dashboard, EventFilterTypeIsSentAsConfiguredOrBychartAndNeverReadBack) {
  // Unset and empty are separate cases: both send BYCHART, but the state must keep null for the
  // one and "" for the other.
  struct Case {
    json configured;  // null: not set
    std::string sent;
  };
  const Case cases[] = {{nullptr, "BYCHART"}, {"", "BYCHART"}, {"BYDASHBOARD", "BYDASHBOARD"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.configured.dump());
    ProviderSession session;
    json config = c.configured.is_null() ? kDashboard : with(kDashboard, {{"event_filter_type", c.configured}});
    session.service.enqueue("POST", kPath, ok(stored()));
    // The service answers NONE, a value that no case configures or sends, so it would show at once
    // if the answer found its way into the state.
    session.service.enqueue("GET", kOpsPath, ok(stored({{"eventFilterType", "NONE"}})));
    json applied = session.create(kType, config);
    ASSERT_EQ(errors(applied), std::vector<std::string>{});
    EXPECT_NE(session.requests()[0].body.find(R"("eventFilterType":")" + c.sent + "\""), std::string::npos);
    EXPECT_EQ(applied["new_state"]["event_filter_type"], c.configured);

    session.service.enqueue("GET", kOpsPath, ok(stored({{"eventFilterType", "NONE"}})));
    json refreshed = session.read(kType, applied["new_state"]);
    EXPECT_EQ(refreshed["new_state"]["event_filter_type"], c.configured);
    // For the empty string this means that "" in the state and "" in the configuration agree,
    // although BYCHART was sent and NONE came back.
    EXPECT_EQ(session.plan(kType, refreshed["new_state"], config)["planned_state"], refreshed["new_state"]);
  }
}

// Such a number could not be sent: it is refused at validation, and at plan and apply for a
// host that does not validate, naming the setting and the range.
TEST(Dashboard, AFloatBeyondThe32BitRangeIsRefusedBeforeAnythingIsSent) {
  ProviderSession session;
  json state = created(session);
  std::size_t before = session.requests().size();
  // 1e39 fits a double easily but lies above the largest finite 32-bit float, about 3.4028235e38.
  json tooLarge = withSettings(kDashboard, {{"type", "line"}, {"ymax", 1e39}});
  // The attribute is a path of alternating block names and list positions that leads down to the
  // setting itself, so a host can point to the exact place.
  const json refusal = {{"severity", "error"},
                        {"summary", "ymax 1e+39 is beyond the range of a 32-bit float, -3.4028235e38 to 3.4028235e38"},
                        {"detail", ""},
                        {"attribute", {"section", 0, "row", 0, "chart", 0, "chart_setting", 0, "ymax"}}};

  json validated = session.call("ValidateResourceConfig", {{"type", kType}, {"config", tooLarge}});
  EXPECT_EQ(validated["diagnostics"], json::array({refusal}));
  for (const json& prior : {json(), state}) {
    SCOPED_TRACE(prior.is_null() ? "create" : "update");
    json planned = session.plan(kType, prior, tooLarge);
    EXPECT_EQ(planned["diagnostics"], json::array({refusal}));
    EXPECT_EQ(planned["planned_state"], prior);
    // A plan made elsewhere, with the number in it.
    json elsewhere = session.plan(kType, prior, kDashboard);
    // Planning tooLarge gives back only the prior state, so the number is written by hand into a
    // plan made from the good configuration. The apply then has to find it without help from the
    // plan.
    elsewhere["planned_state"]["section"][0]["row"][0]["chart"][0]["chart_setting"][0]["ymax"] = 1e39;
    json applied = session.apply(kType, prior, elsewhere, tooLarge);
    EXPECT_EQ(applied["diagnostics"], json::array({refusal}));
    EXPECT_EQ(applied["new_state"], prior);
  }
  EXPECT_EQ(session.requests(before).size(), 0u);
}

TEST(Dashboard, AnAnswerOfTheWrongShapeFailsTheReadNamingTheDashboardAndKeepsTheState) {
  // Each body breaks at a different depth: the text as a whole, a number for the sections, a list
  // for the tags object, a string for a chart's number, and a list for parameterDetails.
  const test_support::Answer answers[] = {
      {.body = "not json"},
      {.body = R"({"response": {"id": "ops", "sections": 5}})"},
      {.body = R"({"response": {"id": "ops", "tags": ["t"]}})"},
      {.body = R"({"response": {"id": "ops",
                               "sections": [{"rows": [{"charts": [{"chartSettings": {"max": "a"}}]}]}]}})"},
      {.body = R"({"response": {"id": "ops", "parameterDetails": []}})"},
  };
  // One session and one state serve all answers. This works because each failed read must return
  // the state unchanged, as the last check in the loop makes sure.
  ProviderSession session;
  json state = created(session);
  for (const auto& answer : answers) {
    SCOPED_TRACE(answer.body);
    session.service.enqueue("GET", kOpsPath, answer);
    json read = session.read(kType, state);
    ASSERT_EQ(errors(read).size(), 1u);
    EXPECT_TRUE(errors(read)[0].starts_with("error finding Orvant Dashboard ops. json: ")) << errors(read)[0];
    EXPECT_EQ(read["new_state"], state);
  }
}

// Settings left out stay out of the body: a configuration that sets no zero or false sends
// the bytes it always sent, which these are.
const std::string kBodyWithoutZeros =
    R"({"tags":{"customerTags":["t"]},"name":"Ops","id":"ops","description":"the ops board","url":"ops",)"
    R"("sections":[{"name":"Hosts","rows":[{"name":"","heightFactor":0,"charts":[{"name":"cpu","description":"",)"
    R"("base":0,"includeObsoleteMetrics":false,"interpolatePoints":false,"noDefaultEvents":false,)"
    R"x("summarization":"MEAN","sources":[{"name":"cpu","query":"ts(cpu.load)","scatterPlotSource":"Y",)x"
    R"("querybuilderEnabled":false,"sourceDescription":""}],"units":"%","chartSettings":{"customTags":["host"],)"
    R"("fixedLegendEnabled":true,"lineType":"linear","max":5,"showHosts":true,)"
    R"("sparklineValueTextMapThresholds":[0.5],"type":"line","windowSize":5,"ymin":-1.5}}]}]}],"acl":{},)"
    R"("defaultTimeWindow":"","displayDescription":false,"displayQueryParameters":false,)"
    R"("displaySectionTableOfContents":false,"eventFilterType":"BYCHART","eventQuery":"","favorite":false,)"
    R"("parameters":{},"parameterDetails":{}})";

// The chart settings go out sorted by their names at the service, whatever order they are
// configured in, and only those that were set. The chart's own flags, such as
// includeObsoleteMetrics, and the row's heightFactor are sent as false or 0 even when left out.
TEST(Dashboard, AConfigurationWithoutZerosSendsTheSameBodyAsEver) {
  ProviderSession session;
  created(session, withSettings(kDashboard, {{"type", "line"},
                                             {"line_type", "linear"},
                                             {"max", 5},
                                             {"ymin", -1.5},
                                             {"show_hosts", true},
                                             {"fixed_legend_enabled", true},
                                             {"custom_tags", {"host"}},
                                             {"sparkline_value_text_map_thresholds", {0.5}},
                                             {"window_size", 5}}));
  // at throws if no request was recorded, where an index into an empty vector would be undefined
  // behaviour.
  EXPECT_EQ(session.requests().at(0).body, kBodyWithoutZeros);
}

// A setting written as zero or false is one of its own (an axis from 0, no host columns): it
// reaches the service, reads back as set and plans no change; left out again, it is taken
// away, and that settles too.
TEST(Dashboard, ChartSettingsSetToZeroOrFalseReachTheServiceAndSettle) {
  json config = kDashboard;
  // A reference into config: every later change through charts changes the configuration that is
  // planned and applied.
  json& charts = config["section"][0]["row"][0]["chart"];
  const json settings[] = {{{"type", "line"}, {"min", 0}},
                           {{"type", "table"}, {"show_hosts", false}, {"show_labels", false}},
                           {{"type", "sparkline"}, {"sparkline_decimal_precision", 0}}};
  // The chart has to be copied before the list is emptied, since it is the template for all three
  // charts.
  json chart = charts[0];
  charts = json::array();
  for (const auto& setting : settings) {
    chart["chart_setting"] = json::array({setting});
    charts.push_back(chart);
  }
  // The chart index follows the order of settings: 0 is the line chart, 1 the table, 2 the
  // sparkline.
  auto settingsOf = [](const json& state, int chart) {
    return state["section"][0]["row"][0]["chart"][chart]["chart_setting"][0];
  };

  // No answers are queued here. What counts is what the service still holds after each call, which
  // a fixed answer could not show.
  SandboxSession sandbox;
  ProviderSession& s = sandbox.plugin();
  json applied = s.create(kType, config);
  ASSERT_EQ(errors(applied), std::vector<std::string>{});
  json state = s.read(kType, applied["new_state"])["new_state"];
  // A null compares unequal to both 0.0 and false, so these checks also fail if a setting was
  // dropped on its way to the service or back.
  EXPECT_EQ(settingsOf(state, 0)["min"], 0.0);
  EXPECT_EQ(settingsOf(state, 1)["show_hosts"], false);
  EXPECT_EQ(settingsOf(state, 1)["show_labels"], false);
  EXPECT_EQ(settingsOf(state, 2)["sparkline_decimal_precision"], 0);
  // The opposite mistake: a setting that was not configured must read as null, not turn up as 0 or
  // false. The chart checked is the line chart, which set only its type and min.
  for (const char* unset : {"max", "show_hosts", "sparkline_decimal_precision"}) {
    EXPECT_TRUE(settingsOf(state, 0)[unset].is_null()) << unset << " was never set";
  }
  EXPECT_EQ(s.plan(kType, state, config)["planned_state"], state);

  charts[0]["chart_setting"][0].erase("min");
  json planned = s.plan(kType, state, config);
  // The plan must show the removal as null. Carrying the prior 0.0 over would look like no change,
  // and the axis would stay fixed at 0.
  EXPECT_TRUE(settingsOf(planned["planned_state"], 0)["min"].is_null());
  json updated = s.apply(kType, state, planned, config);
  ASSERT_EQ(errors(updated), std::vector<std::string>{});
  json refreshed = s.read(kType, updated["new_state"])["new_state"];
  EXPECT_TRUE(settingsOf(refreshed, 0)["min"].is_null()) << "the service holds it no more";
  EXPECT_EQ(s.plan(kType, refreshed, config)["planned_state"], refreshed);
}

// The service keeps chart numbers as 32-bit floats: what it gives back must plan no change,
// while a real change still shows.
TEST(Dashboard, ChartFloatsSettleAtTheServicesPrecision) {
  // None of these decimals has an exact 32-bit form, so each comes back slightly altered; 3.4e38
  // is also close to the upper limit while still within it.
  json config = withSettings(kDashboard, {{"type", "line"},
                                          {"max", 0.1},
                                          {"min", 1e-7},
                                          {"ymax", 3.4e38},
                                          {"sparkline_value_color_map_values_v2", {0.1, 1e-7, 3.4e38}},
                                          {"sparkline_value_text_map_thresholds", {0.3}}});
  SandboxSession sandbox;
  ProviderSession& s = sandbox.plugin();
  json applied = s.create(kType, config);
  ASSERT_EQ(errors(applied), std::vector<std::string>{});
  json state = s.read(kType, applied["new_state"])["new_state"];
  json setting = state["section"][0]["row"][0]["chart"][0]["chart_setting"][0];
  // 0.1f widened to a double is about 0.1000000015. The state holds that number while the
  // configuration still says 0.1, and the next plan must treat the two as equal.
  EXPECT_EQ(setting["max"].get<double>(), static_cast<double>(0.1f));  // the service's value, not 0.1
  EXPECT_EQ(s.plan(kType, state, config)["planned_state"], state);

  json changed = withSettings(config,
                              with(config["section"][0]["row"][0]["chart"][0]["chart_setting"][0], {{"max", 0.2}}));
  // 0.1 and 0.2 also differ as 32-bit floats, so this change must not be smoothed away. Until the
  // service has answered, the plan shows the configured 0.2 itself.
  json planned = s.plan(kType, state, changed)["planned_state"];
  EXPECT_EQ(planned["section"][0]["row"][0]["chart"][0]["chart_setting"][0]["max"].get<double>(), 0.2)
      << "planned as written";
  // Planned anew because apply needs the whole plan result with its planned_unknown, and planned
  // holds only the state.
  json updated = s.apply(kType, state, s.plan(kType, state, changed), changed);
  ASSERT_EQ(errors(updated), std::vector<std::string>{});
  json refreshed = s.read(kType, updated["new_state"])["new_state"];
  // After the update the state moves from the planned 0.2 to the service's value, about
  // 0.2000000030, and settles there.
  EXPECT_EQ(refreshed["section"][0]["row"][0]["chart"][0]["chart_setting"][0]["max"].get<double>(),
            static_cast<double>(0.2f));
  EXPECT_EQ(s.plan(kType, refreshed, changed)["planned_state"], refreshed);
}

}  // namespace
}  // namespace e2e
