// The alerting example through the real plug-in against the local sandbox: an alert target
// with routes and headers, a classic alert that notifies it, and a threshold alert that
// notifies it at two levels.
#include <gtest/gtest.h>

#include "devhost_fixture.hpp"

namespace devhost_test {
namespace {

TEST(AlertingExample, ApplyRefreshUpdateImportAndDestroy) {
  Sandbox sandbox;
  Workspace workspace;
  Devhost devhost{workspace, kProviderPlugin, sandbox.environment()};
  liveThrough(
      {
          .config = exampleAt(ORVANT_ALERTING_EXAMPLE),
          .objects = {{"orvant_alert_target.ops", "/api/v2/notificant/"},
                      {"orvant_alert.cpu", "/api/v2/alert/"},
                      {"orvant_alert.disk", "/api/v2/alert/"}},
          .applied =
              [](const Output&, const json& state) {
                json target = stateOf(state, "orvant_alert_target.ops")["id"];
                EXPECT_EQ(stateOf(state, "orvant_alert.cpu")["target"], target) << "the alert notifies the target";
                EXPECT_EQ(stateOf(state, "orvant_alert.disk")["threshold_targets"],
                          json({{"severe", target}, {"warn", target}}))
                    << "each level of the threshold alert notifies the target";
              },
          .refreshed =
              [](const json& state) {
                json routes = stateOf(state, "orvant_alert_target.ops")["route"];
                EXPECT_EQ(routes.size(), 2u) << routes.dump();
              },
          .change =
              [](json& config) {
                config["resource"]["orvant_alert_target"]["ops"]["route"][0]["filter"]["value"] = "staging";
              },
      },
      sandbox, workspace, devhost);
}

}  // namespace
}  // namespace devhost_test
