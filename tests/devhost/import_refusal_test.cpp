// Import takes only what the configuration declares: anything else would be planned for
// destruction by the next plan, and that destroys the real object.
#include <gtest/gtest.h>

#include "devhost_fixture.hpp"

namespace devhost_test {
namespace {

TEST(ImportRefusal, AnAddressTheConfigurationDoesNotDeclareIsRefusedAndNothingIsWritten) {
  Sandbox sandbox;
  Workspace workspace;
  Devhost devhost{workspace, kProviderPlugin, sandbox.environment()};
  workspace.writeJson("main.json", exampleAt(ORVANT_QUICKSTART));
  ASSERT_EQ(devhost.run({"apply"}).status, 0) << devhost.printed();
  std::string state = workspace.read("state.json");
  std::string id = stateOf(json::parse(state), "orvant_alert.cpu")["id"];

  Output imported = devhost.run({"import", "orvant_alert.other", id});
  EXPECT_EQ(imported.status, 1);
  EXPECT_EQ(imported.err, "Error: orvant_alert.other is not declared in " + workspace.path("main.json") + "\n");
  EXPECT_EQ(workspace.read("state.json"), state);

  Output plan = devhost.run({"plan", "-detailed-exitcode"});
  EXPECT_EQ(plan.status, 0) << plan.out;
  EXPECT_EQ(plan.lastLine(), "No changes.") << plan.out;
}

}  // namespace
}  // namespace devhost_test
