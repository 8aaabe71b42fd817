// The exported dashboard example through the real plug-in against the local sandbox: a
// dashboard pasted as the service's own JSON text, with members the model does not know,
// the service's counters and an exporter's white space, settles at once and stays settled.
#include <gtest/gtest.h>

#include <algorithm>

#include "devhost_fixture.hpp"

namespace devhost_test {
namespace {

TEST(DashboardJsonExample, ApplyRefreshUpdateImportAndDestroy) {
  Sandbox sandbox;
  Workspace workspace;
  Devhost devhost{workspace, kProviderPlugin, sandbox.environment()};
  liveThrough({
                  .config = exampleAt(ORVANT_DASHBOARD_JSON_EXAMPLE),
                  .objects = {{"orvant_dashboard_json.web", "/api/v2/dashboard/"}},
                  .applied =
                      [](const Output&, const json& state) {
                        EXPECT_EQ(stateOf(state, "orvant_dashboard_json.web")["id"], "web-tier-from-json")
                            << "the URL name is the identifier, not the exported id";
                      },
                  .change =
                      [](json& config) {
                        json& text = config["resource"]["orvant_dashboard_json"]["web"]["dashboard_json"];
                        std::string changed = text.get<std::string>();
                        changed.replace(changed.find("Traffic, latency"), 16, "Traffic and latency");
                        text = changed;
                      },
                  .changePlanned =
                      [](const Output& plan) {
                        // The text is shown pretty-printed, only its changed line and what is near it.
                        std::vector<std::string> lines = plan.outLines();
                        EXPECT_LE(lines.size(), 40u) << plan.out;
                        EXPECT_TRUE(plan.holdsLine("      dashboard_json: (JSON text)")) << plan.out;
                        auto changedLine = [&](char sign, const std::string& description) {
                          return std::ranges::any_of(lines, [&](const std::string& line) {
                            return line.starts_with(std::string("          ") + sign + "   \"description\": \"" +
                                                    description);
                          });
                        };
                        EXPECT_TRUE(changedLine('-', "Traffic, latency")) << plan.out;
                        EXPECT_TRUE(changedLine('+', "Traffic and latency")) << plan.out;
                      },
              },
              sandbox, workspace, devhost);
}

}  // namespace
}  // namespace devhost_test
