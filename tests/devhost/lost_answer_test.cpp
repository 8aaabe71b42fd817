// A create that reached the service but whose answer never came back: the object may exist,
// so its intent stays until the user imports it, and no second object is made.
#include <gtest/gtest.h>

#include "devhost_fixture.hpp"
#include "support/fake_service.hpp"

namespace devhost_test {
namespace {

// The identifiers of the sandbox's derived metrics that have the name.
std::vector<std::string> metricsNamed(const Sandbox& sandbox, const std::string& name) {
  // Asks the service directly, past the plug-in and the state, so the tests can count what really
  // exists there.
  test_support::RecordedRequest search;
  search.method = "POST";
  search.target = "/api/v2/search/derivedmetric";
  search.headers = {{"Authorization", "Bearer " + sandbox.environment()["ORVANT_TOKEN"]},
                    {"Content-Type", "application/json"}};
  // The search is not narrowed by name and reads a single page of at most 1000 items; the name is
  // compared below, exactly.
  search.body = R"({"query": null, "limit": 1000, "offset": 0})";
  auto answer = sandbox.pass(search);
  std::vector<std::string> ids;
  // With exceptions turned off, a body that is not JSON gives a discarded value. That is not an
  // object, so it ends in the failure below with status and body shown.
  json page = json::parse(answer.body, nullptr, false);
  // The object test must come before the indexing, which throws on a value such as a list or a
  // text.
  if (answer.status != 200 || !page.is_object() || !page["response"]["items"].is_array()) {
    // ADD_FAILURE and not an ASSERT macro, because those return without a value and cannot be used
    // in a function that returns one.
    ADD_FAILURE() << "the sandbox's search answered " << answer.status << ": " << answer.body;
    return ids;
  }
  for (const auto& item : page["response"]["items"]) {
    if (item.value("name", "") == name) ids.push_back(item.value("id", ""));
  }
  return ids;
}

struct LostAnswerCase {
  const char* name;
  test_support::Answer instead;  // what reaches the plug-in instead of the sandbox's answer

  // GoogleTest finds this by argument lookup and prints the row's name rather than the bytes of
  // the struct.
  friend void PrintTo(const LostAnswerCase& row, std::ostream* out) { *out << row.name; }
};

class LostAnswerTest : public ::testing::TestWithParam<LostAnswerCase> {};

// Follows one create through the whole recovery: the apply fails, the plan lists the open intent,
// the import settles it, and a last apply makes nothing new.
TEST_P(LostAnswerTest, ACreateWhoseAnswerIsLostIsListedUntilImportedAndNotMadeTwice) {
  Sandbox sandbox;
  // In front of the sandbox: it carries the create through, then loses the answer.
  test_support::FakeService front;
  // The sandbox is captured by reference, so it has to be declared before the front and thereby
  // outlive it.
  front.forwardTo([&sandbox](const test_support::RecordedRequest& request) { return sandbox.pass(request); });
  front.enqueue("POST", "/api/v2/derivedmetric", GetParam().instead);
  auto environment = sandbox.environment();
  // Address and certificate both have to be the front's, since the plug-in now connects to it; the
  // token stays the sandbox's, which still answers the forwarded requests.
  environment["ORVANT_ADDRESS"] = front.address();
  environment["SSL_CERT_FILE"] = front.certificateFile();
  Workspace workspace;
  Devhost devhost(workspace, kProviderPlugin, environment);
  workspace.writeJson(
      "main.json",
      {{"resource", {{"orvant_derived_metric", {{"m", {{"name", "m.0"}, {"query", "ts(m.0)"}, {"minutes", 5}}}}}}}});

  Output failed = devhost.run({"apply"});
  EXPECT_EQ(failed.status, 1) << failed.all();
  EXPECT_NE(failed.err.find("\nError: orvant_derived_metric.m: the create was sent but its outcome is not known, so "
                            "the object may exist in the service; if an object named \"m.0\" is there, import it "
                            "with the same -config and -state:\n"
                            "  plinthar-devhost import orvant_derived_metric.m <id>\n"
                            "until then each plan lists it among the creates in flight\n"),
            std::string::npos)
      << failed.err;
  // One object proves two things: the create did reach the sandbox, and the failed run did not
  // send it again.
  auto made = metricsNamed(sandbox, "m.0");
  ASSERT_EQ(made.size(), 1u);

  const std::string listed =
      "1 create was in flight when a run stopped: orvant_derived_metric.m (\"m.0\"); if it exists in the service, "
      "import it with the same -config and -state:\n"
      "  plinthar-devhost import orvant_derived_metric.m <id>\n"
      "otherwise this plan creates it again\n\n";
  Output planned = devhost.run({"plan"});
  // The notice must come first in the output, ahead of the plan itself.
  EXPECT_TRUE(planned.out.starts_with(listed)) << planned.all();

  // The identifier comes from the search, as a user would have to find it; the failed run never
  // learned it.
  Output imported = devhost.run({"import", "orvant_derived_metric.m", made[0]});
  ASSERT_EQ(imported.status, 0) << imported.all();
  Output applied = devhost.run({"apply"});
  EXPECT_EQ(applied.status, 0) << applied.all();
  EXPECT_EQ(applied.out.find("Creating..."), std::string::npos) << applied.out;
  // Still the same single identifier, so the apply took over the imported object.
  EXPECT_EQ(metricsNamed(sandbox, "m.0"), made);
  EXPECT_FALSE(workspace.readJson("state.json").contains("intents"));
  EXPECT_EQ(devhost.run({"plan", "-detailed-exitcode"}).status, 0);
}

// One answer never starts and the other breaks off inside a body that reports success. Both leave
// the outcome unknown, so the identifier "x" in the broken body must not be taken as the object's.
INSTANTIATE_TEST_SUITE_P(
    Answers, LostAnswerTest,
    ::testing::Values(LostAnswerCase{"EmptyReply", {.hangUpUnanswered = true}},
                      LostAnswerCase{"SuccessCutShort", {.body = R"({"response":{"id":"x"}})", .breakOffBody = true}}),
    [](const auto& info) { return std::string(info.param.name); });

// A create the service refused made nothing: its intent ends, and the next apply tries again.
TEST(LostAnswer, ARefusedCreateEndsItsIntent) {
  // Nothing stands behind this service. The 400 is a complete answer, so the outcome is known,
  // unlike in the lost cases above.
  test_support::FakeService service;
  service.enqueue("POST", "/api/v2/derivedmetric", {.status = 400, .reason = "Bad Request", .body = "{}"});
  Workspace workspace;
  Devhost devhost(workspace, kProviderPlugin,
                  {{"ORVANT_ADDRESS", service.address()},
                   {"ORVANT_TOKEN", "token"},
                   {"SSL_CERT_FILE", service.certificateFile()}});
  workspace.writeJson(
      "main.json",
      {{"resource", {{"orvant_derived_metric", {{"m", {{"name", "m.0"}, {"query", "ts(m.0)"}, {"minutes", 5}}}}}}}});
  Output failed = devhost.run({"apply"});
  EXPECT_EQ(failed.status, 1) << failed.all();
  EXPECT_EQ(failed.err.find("may exist"), std::string::npos) << failed.err;
  // With the intent gone from the state, the plan below has no create in flight to report.
  EXPECT_FALSE(workspace.readJson("state.json").contains("intents"));
  EXPECT_EQ(devhost.run({"plan"}).out.find("in flight"), std::string::npos);
}

}  // namespace
}  // namespace devhost_test
