// The alerting example through the real plug-in against the local sandbox: an alert target
// with routes and headers, and an alert that notifies it.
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
          .objects = {{"orvant_alert_target.ops", "/api/v2/notificant/"}, {"orvant_alert.cpu", "/api/v2/alert/"}},
          .applied =
              [](const Output&, const json& state) {
                EXPECT_EQ(stateOf(state, "orvant_alert.cpu")["target"], stateOf(state, "orvant_alert_target.ops")["id"])
                    << "the alert notifies the target";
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
