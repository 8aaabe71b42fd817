// Failures that share one cause in the setup end the run with one line naming it, below
// each object's own message; a create the service refuses because the object exists says
// how to import it.
#include <gtest/gtest.h>

#include "devhost/diagnosis.hpp"
#include "devhost_fixture.hpp"

namespace devhost_test {
namespace {

// Breaks the way from the plug-in to the sandbox, one setting at a time, and checks the text with
// which the host explains the failure. The fixture first applies the quickstart with the proper
// environment; the tests then make further Devhosts on the same workspace, whose plans must read
// existing objects and fail. One test calls devhost::sharedCause directly with counts of failures
// by cause, to cover combinations without running the host. The last one puts a dashboard in place
// of the quickstart and creates it at the service beforehand.
struct SharedCause {
  const char* name;
  host::Environment change;  // laid over the sandbox's environment for the plan
  std::string line;          // the run's last line
};

// gtest builds a new fixture for each test, so each has a sandbox and a state file of its own.
class Diagnosis : public testing::Test {
 protected:
  Sandbox sandbox;
  Workspace workspace;

  // The quickstart applied: two objects whose refresh each plan sends to the service.
  void SetUp() override {
    workspace.writeJson("main.json", exampleAt(ORVANT_QUICKSTART));
    Output applied = Devhost(workspace, kProviderPlugin, sandbox.environment()).run({"apply"});
    // A fatal failure in SetUp keeps gtest from running the test body, which would have no applied
    // objects to plan against.
    ASSERT_EQ(applied.status, 0) << applied.all();
  }

  // Starts from the sandbox's working settings and replaces just the named ones. With ORVANT_TOKEN
  // changed, the address and the certificate remain right, so a single cause is at work.
  host::Environment environmentWith(const host::Environment& change) const {
    host::Environment environment = sandbox.environment();
    for (const auto& [name, value] : change) environment[name] = value;
    return environment;
  }
};

TEST_F(Diagnosis, FailuresThatShareACauseEndWithOneLineNamingIt) {
  const SharedCause cases[] = {
      {"a wrong token",
       {{"ORVANT_TOKEN", "not-the-token"}},
       "Error: the cause of the failure above: the service refused the token (401 or 403); check the "
       "provider's \"token\" or ORVANT_TOKEN"},
      {"an address where nothing listens",
       {{"ORVANT_ADDRESS", "127.0.0.1:1"}},
       "Error: the cause of the failure above: the service could not be resolved or connected to at its address; "
       "check the provider's \"address\" or ORVANT_ADDRESS"},
      {"a certificate no trusted authority signed",
       {{"SSL_CERT_FILE", "/dev/null"}},
       "Error: the cause of the failure above: the service's certificate was refused; if a private authority "
       "signed it, set SSL_CERT_FILE to a file of that authority's certificate"},
  };
  // The cases can share one applied state because each of them only plans.
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    Output plan = Devhost(workspace, kProviderPlugin, environmentWith(test.change)).run({"plan"});
    EXPECT_EQ(plan.status, 1);
    // The object keeps its own message; the alert that refers to it is not planned.
    EXPECT_NE(plan.err.find("Error: orvant_derived_metric.cpu_rate: unable to find Orvant Derived Metric "),
              std::string::npos)
        << plan.err;
    // The newline is part of the comparison: the line must be complete and nothing may follow it.
    EXPECT_TRUE(plan.err.ends_with(test.line + "\n")) << plan.err;
  }
}

TEST_F(Diagnosis, AnAddressWrittenAsAUrlIsSaidToBeAHostNameAndPort) {
  // Host and port stay right, so the scheme put in front is all that is wrong.
  std::string address = sandbox.environment().at("ORVANT_ADDRESS");
  Output plan =
      Devhost(workspace, kProviderPlugin, environmentWith({{"ORVANT_ADDRESS", "https://" + address}})).run({"plan"});
  EXPECT_EQ(plan.status, 1);
  EXPECT_NE(plan.err.find("address is a host name and port, not a URL"), std::string::npos) << plan.err;
}

// The map counts failures by cause, with "" for those that have none. A line comes only from a
// single known key: {"unreachable": 2} gives "the 2 failures above share one cause", a count of 1
// gives "the failure above", and a second key, even "", gives none.
TEST(SharedCause, IsNamedOnlyWhenEveryFailureCarriesTheSameKnownOne) {
  // Only the token names a default variable here, so its line ends in "or SOME_TOKEN" while the
  // one for the address stops after "address".
  json block = json::parse(R"({"attributes": {"token": {"default_env": "SOME_TOKEN"}, "address": {}}})");
  const struct {
    const char* name;
    std::map<std::string, int> failures;
    std::optional<std::string> line;
  } cases[] = {
      {"none", {}, std::nullopt},
      {"one refused",
       {{"access_refused", 1}},
       "Error: the cause of the failure above: the service refused the token (401 or 403); check the provider's "
       "\"token\" or SOME_TOKEN"},
      {"two causes", {{"access_refused", 2}, {"unreachable", 1}}, std::nullopt},
      {"one without a cause", {{"access_refused", 2}, {"", 1}}, std::nullopt},
      {"all without a cause", {{"", 3}}, std::nullopt},
      {"a conflict, which is each object's own", {{"conflict", 2}}, std::nullopt},
      {"an address with no variable",
       {{"unreachable", 2}},
       "Error: the 2 failures above share one cause: the service could not be resolved or connected to at its "
       "address; check the provider's \"address\""},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(devhost::sharedCause(test.failures, json::object(), block), test.line) << test.name;
  }
  // Here the configuration itself carries an address, and the scheme in it changes the advice.
  EXPECT_NE(devhost::sharedCause({{"unreachable", 1}}, {{"address", "https://x.example:443"}}, block)
                ->find(": address is a host name and port, not a URL (leave out \"https://\")"),
            std::string::npos);
}

TEST_F(Diagnosis, ACreateRefusedAsExistingSaysHowToImportIt) {
  json config = exampleAt(ORVANT_DASHBOARDS_EXAMPLE);
  std::string url = config["resource"]["orvant_dashboard"]["web"]["url"];
  // Taken by hand with the URL name the example uses, under another display name; the URL name
  // alone makes the two collide. Without this object the apply would have nothing to be refused
  // for.
  ASSERT_FALSE(
      sandbox.create("/api/v2/dashboard", {{"name", "made by hand"}, {"url", url}, {"sections", json::array()}})
          .is_null());
  workspace.writeJson("main.json", config);
  // Replaces the state that SetUp's apply left, so the quickstart's objects play no part in this
  // run.
  workspace.write("state.json", R"({"version": 1, "resources": [], "data": []})");
  Output apply = Devhost(workspace, kProviderPlugin, sandbox.environment()).run({"apply"});
  EXPECT_EQ(apply.status, 1);
  EXPECT_NE(apply.err.find("Error: orvant_dashboard.web: the service already holds this object; to manage it from "
                           "this configuration, import it with the same -config and -state:\n  plinthar-devhost "
                           "import orvant_dashboard.web <id>\nor add an import block for it"),
            std::string::npos)
      << apply.err;
}

}  // namespace
}  // namespace devhost_test
