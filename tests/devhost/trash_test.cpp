// Objects that a person moves to the service's trash through the REST API, as the service
// does by default: the next plan counts them gone and says why, the apply brings each back
// live, and the plan after it settles.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devhost_fixture.hpp"

namespace devhost_test {
namespace {

using namespace nlohmann::literals;

// Holds one object of each of five types, so the plan and apply below count 5. The raw string
// needs its x delimiter: a query such as rate(ts(cpu.user)) ends in a parenthesis followed by a
// quote, which would close a plain raw string early.
const json kConfig = R"x({
  "provider": {"orvant": {}},
  "resource": {
    "orvant_derived_metric": {"rate": {"name": "trash.cpu.rate", "query": "rate(ts(cpu.user))", "minutes": 5}},
    "orvant_alert": {"cpu": {"name": "CPU high", "condition": "ts(cpu.load) > 8", "minutes": 5, "severity": "WARN",
                             "tags": ["trash"]}},
    "orvant_dashboard": {"web": {"name": "Web", "description": "the web tier", "url": "web", "tags": ["trash"],
                                 "section": [{"name": "Traffic", "row": [{"chart": [
                                   {"name": "requests", "units": "req/s", "summarization": "SUM",
                                    "source": [{"name": "in", "query": "rate(ts(http.in))"}],
                                    "chart_setting": [{"type": "line"}]}]}]}]}},
    "orvant_cloud_integration_tesla": {"fleet": {"name": "fleet", "email": "fleet@example.com", "password": "pw"}},
    "orvant_dashboard_json": {"api": {"dashboard_json": "{\"name\": \"API\", \"url\": \"api\", \"sections\": []}"}}
  }
})x"_json;

struct Trashed {
  std::string address;
  std::string path;  // where the sandbox serves it, once its identifier is appended
  bool keepsItsId;   // the configuration names it (a dashboard's url)
};

// The addresses must match the types and names in kConfig, and an object added there needs a row
// here. Both dashboard types are served under the same path, and both take their identifier from
// the configured url, web and api, hence true for them alone.
const std::vector<Trashed> kTrashed = {
    {"orvant_alert.cpu", "/api/v2/alert/", false},
    {"orvant_cloud_integration_tesla.fleet", "/api/v2/cloudintegration/", false},
    {"orvant_dashboard.web", "/api/v2/dashboard/", true},
    {"orvant_dashboard_json.api", "/api/v2/dashboard/", true},
    {"orvant_derived_metric.rate", "/api/v2/derivedmetric/", false},
};

// The line of the output that gives the object's reason, whatever words lead to it.
std::string reasonLine(const Output& output, const std::string& address) {
  std::string all = output.all();
  std::size_t start = 0;
  while (start < all.size()) {
    // The last line may have no newline: find then gives npos, and the minimum turns that into the
    // end of the text.
    std::size_t end = std::min(all.find('\n', start), all.size());
    std::string line = all.substr(start, end - start);
    // Address and reason must stand on the same line, so a reason given for another object does
    // not count. With no such line the result is empty, which the test takes as failure.
    if (line.find(address) != std::string::npos && line.find("it is in the service's trash") != std::string::npos) {
      return line;
    }
    start = end + 1;
  }
  return "";
}

TEST(Trash, AnObjectMovedToTheTrashIsPlannedAgainAndTheApplyBringsItBackLive) {
  Sandbox sandbox;
  Workspace workspace;
  Devhost devhost{workspace, kProviderPlugin, sandbox.environment()};
  workspace.writeJson("main.json", kConfig);
  Output first = devhost.run({"apply"});
  ASSERT_EQ(first.status, 0) << first.all();

  std::vector<std::string> ids;
  json state = workspace.readJson("state.json");
  for (const auto& object : kTrashed) {
    // A missing id reads as empty and stops the test before the removal below, which would
    // otherwise go to the bare collection path.
    ids.push_back(stateOf(state, object.address).value("id", ""));
    ASSERT_FALSE(ids.back().empty()) << object.address;
    // The removal goes straight to the sandbox, behind devhost's back, so state.json still records
    // the objects under their old identifiers when the next plan runs.
    ASSERT_EQ(sandbox.remove(object.path + ids.back()), 200) << object.address;
    ASSERT_EQ(sandbox.objectAt(object.path + ids.back())["inTrash"], true) << object.address;
  }

  // With this flag the exit status tells the outcome: 2 for a plan with changes, as here, and 0
  // for one without, as at the end.
  Output plan = devhost.run({"plan", "-detailed-exitcode"});
  EXPECT_EQ(plan.status, 2) << plan.all();
  EXPECT_EQ(plan.lastLine(), "Plan: 5 to add, 0 to change, 0 to destroy.") << plan.all();
  for (const auto& object : kTrashed)
    EXPECT_NE(reasonLine(plan, object.address), "") << object.address << "\n" << plan.all();
  // Both dashboards say what the apply does with the one in the trash.
  const std::string purge =
      "The apply removes it from the trash for good and creates the dashboard again, since the one in the trash "
      "holds its url.";
  std::size_t said = plan.all().find(purge);
  // This has to be an ASSERT: npos + 1 wraps to 0, so the second search would start from the
  // beginning. Starting one past the first match makes it find a second occurrence, one for each
  // dashboard.
  ASSERT_NE(said, std::string::npos) << plan.all();
  EXPECT_NE(plan.all().find(purge, said + 1), std::string::npos) << plan.all();

  Output applied = devhost.run({"apply"});
  ASSERT_EQ(applied.status, 0) << applied.all();
  EXPECT_EQ(applied.lastLine(), "Apply complete! Resources: 5 added, 0 changed, 0 destroyed.") << applied.out;
  state = workspace.readJson("state.json");
  // Goes by index because ids was filled in the order of kTrashed.
  for (std::size_t i = 0; i < kTrashed.size(); ++i) {
    const auto& object = kTrashed[i];
    std::string id = stateOf(state, object.address).value("id", "");
    ASSERT_FALSE(id.empty()) << object.address;
    // Compares two truths: orvant_dashboard.web must come back under the same identifier (true and
    // true), orvant_alert.cpu under a new one (false and false).
    EXPECT_EQ(id == ids[i], object.keepsItsId) << object.address;
    json live = sandbox.objectAt(object.path + id);
    EXPECT_EQ(live["inTrash"], false) << object.address << ": " << live.dump();
    EXPECT_EQ(live["deleted"], false) << object.address;
  }

  Output settled = devhost.run({"plan", "-detailed-exitcode"});
  EXPECT_EQ(settled.status, 0) << settled.all();
  EXPECT_EQ(settled.outLines(), std::vector<std::string>{"No changes."}) << settled.all();
}

}  // namespace
}  // namespace devhost_test
