// The dashboards example through the real plug-in against the local sandbox: a dashboard of
// two sections with line, table, sparkline and markdown charts, parameters, tags and viewers,
// through its whole life with no change in any plan that should have none.
#include <gtest/gtest.h>

#include "devhost_fixture.hpp"

namespace devhost_test {
namespace {

TEST(DashboardsExample, ApplyRefreshUpdateImportAndDestroyWithoutSpuriousChanges) {
  Sandbox sandbox;
  Workspace workspace;
  Devhost devhost{workspace, kProviderPlugin, sandbox.environment()};
  liveThrough(
      {
          .config = exampleAt(ORVANT_DASHBOARDS_EXAMPLE),
          .objects = {{"orvant_dashboard.web", "/api/v2/dashboard/"}},
          .applied =
              [](const Output&, const json& state) {
                json web = stateOf(state, "orvant_dashboard.web");
                EXPECT_EQ(web["id"], "web-tier");
                EXPECT_EQ(web["can_view"], json::array({"everyone-in-engineering"}));
                EXPECT_EQ(web["section"].size(), 2u);
              },
          .change =
              [](json& config) {
                auto& dashboard = config["resource"]["orvant_dashboard"]["web"];
                dashboard["tags"].push_back("beta");
                dashboard["section"][0]["row"][1]["chart"][0]["chart_setting"][0]["ymax"] = 2000.1;
              },
          .updated =
              [](const json& state) {
                json web = stateOf(state, "orvant_dashboard.web");
                EXPECT_EQ(web["tags"], json::array({"beta", "team-frontend", "web"}));
                EXPECT_EQ(web["can_view"], json::array({"everyone-in-engineering"})) << "an update keeps the viewers";
              },
      },
      sandbox, workspace, devhost);
}

}  // namespace
}  // namespace devhost_test
