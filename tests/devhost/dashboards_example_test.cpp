// The dashboards example through the real plug-in against the local sandbox: a dashboard of
// two sections with line, table, sparkline and markdown charts, parameters, tags and viewers,
// through its whole life with no change in any plan that should have none.
#include <gtest/gtest.h>

#include "devhost_fixture.hpp"

namespace devhost_test {
namespace {

// Both tests start from the same example configuration, each with a sandbox and a workspace of its
// own, so neither sees the other's objects or state. The first hands its hooks to liveThrough,
// which sets the order of the steps, and the hooks check only what is particular to this
// dashboard. The second drives the host itself: it applies, replaces one query in the
// configuration it holds in memory, writes the file again and checks how the plan prints that
// single edit.
TEST(DashboardsExample, ApplyRefreshUpdateImportAndDestroyWithoutSpuriousChanges) {
  Sandbox sandbox;
  Workspace workspace;
  Devhost devhost{workspace, kProviderPlugin, sandbox.environment()};
  liveThrough({
                  .config = exampleAt(ORVANT_DASHBOARDS_EXAMPLE),
                  .objects = {{"orvant_dashboard.web", "/api/v2/dashboard/"}},
                  .applied =
                      [&sandbox](const Output&, const json& state) {
                        json web = stateOf(state, "orvant_dashboard.web");
                        EXPECT_EQ(web["id"], "web-tier");
                        EXPECT_EQ(web["can_view"], json::array({"everyone-in-engineering"}));
                        EXPECT_EQ(web["section"].size(), 2u);
                        // The axes the example starts from 0 do so at the service.
                        json sections = sandbox.objectAt("/api/v2/dashboard/web-tier")["sections"];
                        // The sandbox answers in the service's own names, so the path here is
                        // rows, charts and chartSettings, not the configuration's row, chart and
                        // chart_setting.
                        EXPECT_EQ(sections[0]["rows"][0]["charts"][0]["chartSettings"]["min"], 0);
                        EXPECT_EQ(sections[0]["rows"][1]["charts"][0]["chartSettings"]["ymin"], 0);
                      },
                  .change =
                      [](json& config) {
                        auto& dashboard = config["resource"]["orvant_dashboard"]["web"];
                        // Added at the end of the list, yet the updated hook expects it first: the
                        // state is compared with the tags in sorted order, not in the order
                        // written.
                        dashboard["tags"].push_back("beta");
                        // 2000.1 has no exact binary form, so a careless printer would show
                        // 2000.0999999999999; the check of the plan's text below holds it to the
                        // digits as written.
                        dashboard["section"][0]["row"][1]["chart"][0]["chart_setting"][0]["ymax"] = 2000.1;
                      },
                  .changePlanned =
                      [](const Output& plan) {
                        EXPECT_NE(plan.out.find(".chart_setting[0].ymax: "), std::string::npos) << plan.out;
                        EXPECT_NE(plan.out.find(" \u2192 2000.1\n"), std::string::npos) << "as written\n" << plan.out;
                      },
                  .updated =
                      [](const json& state) {
                        json web = stateOf(state, "orvant_dashboard.web");
                        EXPECT_EQ(web["tags"], json::array({"beta", "team-frontend", "web"}));
                        EXPECT_EQ(web["can_view"], json::array({"everyone-in-engineering"}))
                            << "an update keeps the viewers";
                      },
              },
              sandbox, workspace, devhost);
}

TEST(DashboardsExample, OneChangedQueryPlansAsItsPathAndLittleElse) {
  Sandbox sandbox;
  Workspace workspace;
  Devhost devhost{workspace, kProviderPlugin, sandbox.environment()};
  json config = exampleAt(ORVANT_DASHBOARDS_EXAMPLE);
  workspace.writeJson("main.json", config);
  ASSERT_EQ(devhost.run({"apply"}).status, 0) << devhost.printed();

  json& source = config["resource"]["orvant_dashboard"]["web"]["section"][0]["row"][0]["chart"][0]["source"][0];
  // Copied before the query is replaced, as the plan must show the old text too. The loop then
  // shortens the copy in place: "a$${b}" matches at 1, loses one "$" and becomes "a${b}", which no
  // longer matches.
  std::string before = source["query"];
  // "$${" in the file stands for a literal "${".
  for (std::size_t at; (at = before.find("$${")) != std::string::npos;) before.erase(at, 1);
  source["query"] = "rate(ts(http.requests.total))";
  workspace.writeJson("main.json", config);
  Output plan = devhost.run({"plan"});
  ASSERT_EQ(plan.status, 0) << plan.all();
  EXPECT_LE(plan.outLines().size(), 40u) << plan.out;
  EXPECT_TRUE(plan.holdsLine("      section[0].row[0].chart[0].source[0].query: " + json(before).dump() +
                             " \u2192 \"rate(ts(http.requests.total))\""))
      << plan.out;
  EXPECT_EQ(plan.out.find("null"), std::string::npos) << plan.out;
}

}  // namespace
}  // namespace devhost_test
