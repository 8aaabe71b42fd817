/*
 * Checks the plug-in apart from any one resource: how address and token reach it, what configuring
 * it warns of or refuses, the schema it offers, its version line and its validation diagnostics.
 * Most tests start a ProviderSession, make a call and compare the result's diagnostics or the
 * requests the fake service recorded. A session built with `false` leaves configuring to the test;
 * the schema and validation tests never do it, so those calls have to work on an unconfigured
 * provider. The version test needs no session and runs the binary to its exit.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "host/child_process.hpp"
#include "provider/types.hpp"
#include "provider_session.hpp"

namespace e2e {
namespace {

const json kMetric = {{"name", "cpu"}, {"query", "ts(cpu)"}, {"minutes", 5}};

TEST(ProviderConfiguration, FromTheEnvironmentWithAnEmptyBlock) {
  ProviderSession session;
  session.service.enqueue("GET", "/api/v2/derivedmetric/m1", ok(kMetric));
  // The result is ignored here, because the test judges only the request that went out and the
  // lines logged on the way.
  session.read("orvant_derived_metric", {{"id", "m1"}});

  auto sent = session.requests();
  // Stops the test unless there is one request, since `sent[0]` below would otherwise read past
  // the end.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].path, "/api/v2/derivedmetric/m1");
  EXPECT_EQ(sent[0].header("Authorization"), std::string("Bearer ") + kToken);
  // Each line is searched for the token and the address as substrings, so either one fails the
  // test even in the middle of a longer message.
  for (const auto& line : session.host().logLines()) {
    EXPECT_EQ(line.find(kToken), std::string::npos) << line;
    EXPECT_EQ(line.find(session.service.address()), std::string::npos) << line;
  }
}

TEST(ProviderConfiguration, AnAddressInTheBlockWinsOverTheEnvironment) {
  // Port 1 on the loopback replaces the fake service's address in the environment, so the read
  // below can reach the service only if the block's address is the one used. The automatic
  // configure is off because it would send an empty block first.
  ProviderSession session({{"ORVANT_ADDRESS", "127.0.0.1:1"}}, false);
  EXPECT_EQ(errors(session.configure({{"address", session.service.address()}})), std::vector<std::string>{});
  session.service.enqueue("GET", "/api/v2/derivedmetric/m1", ok(kMetric));
  EXPECT_EQ(errors(session.read("orvant_derived_metric", {{"id", "m1"}})), std::vector<std::string>{});
  // The request count shows that the read arrived at this service, beyond merely raising no error.
  EXPECT_EQ(session.requests().size(), 1u);
}

TEST(ProviderConfiguration, AnAddressWithASpaceFailsConfigure) {
  ProviderSession session({}, false);
  auto failed = errors(session.configure({{"address", "bad host"}}));
  ASSERT_EQ(failed.size(), 1u);
  // Only the start of the message is fixed; whatever follows it may change without breaking the
  // test.
  EXPECT_TRUE(failed[0].starts_with("failed to configure Orvant Client ")) << failed[0];
}

// Each warning as "attribute: summary".
std::vector<std::string> warnings(const json& result) {
  // Inside this unnamed namespace the name hides the function of the same name from the header, so
  // the tests here get the form with the attribute in front.
  std::vector<std::string> found;
  for (const auto& diagnostic : result.value("diagnostics", json::array())) {
    if (diagnostic.value("severity", "") != "warning") continue;
    // The attribute path is dumped as JSON, so a warning on address starts with `["address"]: `,
    // brackets and quotes included. The key must be present, as the const `operator[]` cannot add
    // it.
    found.push_back(diagnostic["attribute"].dump() + ": " + diagnostic.value("summary", ""));
  }
  return found;
}

TEST(ProviderConfiguration, SettingsNoRequestCanSucceedWithAreWarnedOfButAccepted) {
  const std::string kEmptyAddress =
      R"(["address"]: address is empty: every request will fail; set ORVANT_ADDRESS or the provider's address)";
  const std::string kEmptyToken =
      R"(["token"]: token is empty: every request will fail; set ORVANT_TOKEN or the provider's token)";
  const std::string kNotAHost = R"(["address"]: address should be a host name (and port), without https:// or a path)";
  struct Case {
    test_support::Environment environment;
    json block;
    std::vector<std::string> expected;
  };
  // The expected warnings are compared in order, address before token. A scheme in front and a
  // slash at the end each count as not being a host, while a host with a port gives no warning at
  // all.
  const Case cases[] = {
      {{{"ORVANT_ADDRESS", ""}, {"ORVANT_TOKEN", ""}}, json::object(), {kEmptyAddress, kEmptyToken}},
      {{{"ORVANT_TOKEN", ""}}, json::object(), {kEmptyToken}},
      {{}, {{"address", "https://example.orvant.test"}}, {kNotAHost}},
      {{}, {{"address", "example.orvant.test:8443/"}}, {kNotAHost}},
      {{}, {{"address", "example.orvant.test:8443"}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.block.dump());
    // The environment is handed over when the plug-in starts, so each case needs a session of its
    // own.
    ProviderSession session(c.environment, false);
    json configured = session.configure(c.block);
    EXPECT_EQ(errors(configured), std::vector<std::string>{});
    EXPECT_EQ(warnings(configured), c.expected);
  }
}

TEST(ProviderSchema, OffersExactlyTheLandedTypesAndHidesTheToken) {
  ProviderSession session({}, false);
  json schema = session.call("GetSchema", json::object());
  std::vector<std::string> resources;
  for (const auto& [type, block] : schema["resources"].items()) resources.push_back(type);
  std::vector<std::string> listed;
  for (const auto& type : provider::resourceTypes()) listed.emplace_back(type.name);
  // The schema's object yields its keys in sorted order, so the list from the code has to be
  // sorted before the two can match. A name listed twice would fail too, because an object holds
  // each key once.
  std::ranges::sort(listed);
  EXPECT_EQ(resources, listed) << "the binary offers each listed type, once, and no other";
  std::vector<std::string> dataSources;
  for (const auto& [type, block] : schema["data_sources"].items()) dataSources.push_back(type);
  // Two lookups for each kind of object that one resource type manages, and the default group.
  std::vector<std::string> lookups{"orvant_default_user_group"};
  // A type named x that has a resource adds the lookups x and xs; a type without one adds nothing.
  provider::forEachObjectType([&](const auto& type) {
    if (type.resource == nullptr) return;
    lookups.emplace_back(type.name);
    lookups.push_back(std::string(type.name) + "s");
  });
  std::ranges::sort(lookups);
  EXPECT_EQ(dataSources, lookups);
  for (const auto& [type, block] : schema["data_sources"].items()) EXPECT_NE(block["description"], "") << type;

  // The reference pages take each type's summary from here.
  for (const auto& [type, block] : schema["resources"].items()) {
    EXPECT_NE(block["description"], "") << type;
    EXPECT_EQ(block["importable"], true) << type;
  }

  const json& provider = schema["provider"]["attributes"];
  // The schema marks the address as required, yet an empty block still validates and configures
  // without an error in the other tests, where the environment can supply it.
  EXPECT_EQ(provider["address"]["required"], true);
  EXPECT_EQ(provider["address"]["sensitive"], false);
  EXPECT_EQ(provider["token"]["sensitive"], true);
}

TEST(ProviderProgram, ReportsTheProjectVersionWithoutTheCookie) {
  auto run = host::runToExit(ORVANT_PROVIDER_BINARY, {"--version"}, host::pluginEnvironment({}, std::nullopt),
                             std::chrono::seconds(30));
  ASSERT_TRUE(run.has_value()) << run.error().message;
  EXPECT_EQ(run->status, 0);
  // The whole output is compared, final newline included, so one additional line printed to
  // standard output fails here.
  EXPECT_EQ(run->standardOutput, std::string("plinthar-provider-orvant ") + ORVANT_VERSION + "\n");
}

TEST(ProviderValidation, DiagnosticsNameTheAttributeAndUnknownTypesAreRefused) {
  ProviderSession session({}, false);
  EXPECT_EQ(errors(session.call("ValidateProviderConfig", {{"config", json::object()}})), std::vector<std::string>{});

  json missing = session.call("ValidateResourceConfig",
                              {{"type", "orvant_derived_metric"}, {"config", {{"query", "q"}, {"minutes", 5}}}});
  ASSERT_EQ(errors(missing).size(), 1u) << missing.dump();
  // An attribute path is an array of names, here `["name"]`, even when the attribute is at the top
  // level.
  EXPECT_EQ(missing["diagnostics"][0]["attribute"], json({"name"}));

  json wrongKind = session.call("ValidateResourceConfig",
                                {{"type", "orvant_derived_metric"},
                                 {"config", {{"name", "n"}, {"query", "q"}, {"minutes", "five"}, {"colour", "red"}}}});
  // Both faults must be reported in one answer: the text given for minutes and the attribute the
  // type does not have. The paths are sorted first, so the order of the diagnostics does not
  // matter, but a repeated one would fail.
  std::vector<json> paths;
  for (const auto& diagnostic : wrongKind["diagnostics"]) paths.push_back(diagnostic["attribute"]);
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<json>{json({"colour"}), json({"minutes"})})) << wrongKind.dump();

  // Goes through the host directly because the refusal is a protocol error, which `session.call`
  // would turn into a test failure.
  json unknownType = session.host().call("ValidateDataSourceConfig",
                                         {{"type", "orvant_nothing"}, {"config", json::object()}});
  EXPECT_TRUE(unknownType["error"]["message"].is_string()) << unknownType.dump();
  // The same plug-in must go on answering after it has refused a call.
  EXPECT_TRUE(session.host().call("GetSchema", json::object())["result"].is_object());
}

}  // namespace
}  // namespace e2e
