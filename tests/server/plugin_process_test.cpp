// The server as the host meets it: the test plug-in binary, started by the test host,
// over its real socket.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/child_process.hpp"
#include "support/child_process.hpp"
#include "support/test_host.hpp"

namespace {

using nlohmann::json;
using test_support::TestHost;
namespace fs = std::filesystem;

const std::string kPlugin = ORVANT_TEST_PLUGIN;

// Each test's own TMPDIR, so that what the plug-in leaves behind shows.
class PluginProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "server-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    tmpdir_ = pattern;
  }
  void TearDown() override { fs::remove_all(tmpdir_); }

  test_support::Environment environment() const { return {{"TMPDIR", tmpdir_.string()}}; }
  bool tmpdirIsEmpty() const { return fs::is_empty(tmpdir_); }

  static json configure(TestHost& host) { return host.call("ConfigureProvider", {{"config", json::object()}}); }
  static std::future<json> nap(TestHost& host, int millis) {
    return host.send("ReadDataSource", {{"type", "test_nap"}, {"config", {{"millis", millis}}}});
  }
  static void expectNapped(const json& answer, int millis) {
    EXPECT_EQ(answer["result"]["diagnostics"], json::array()) << answer.dump();
    EXPECT_EQ(answer["result"]["state"]["slept"], millis) << answer.dump();
  }

  fs::path tmpdir_;
};

TEST_F(PluginProcess, HandshakeNamesASocketInAPrivateDirectoryUnderTmpdir) {
  TestHost host(kPlugin, environment());
  ASSERT_TRUE(host.connected());
  std::smatch match;
  ASSERT_TRUE(std::regex_match(host.handshake(), match, std::regex(R"(1\|1\|unix\|(/[^|]+)\|jsonl)")))
      << host.handshake();
  fs::path socket = match[1].str();
  EXPECT_EQ(socket.filename(), "provider.sock");
  EXPECT_EQ(socket.parent_path().parent_path(), tmpdir_);

  struct stat directory{};
  ASSERT_EQ(::stat(socket.parent_path().c_str(), &directory), 0);
  EXPECT_TRUE(S_ISDIR(directory.st_mode));
  EXPECT_EQ(directory.st_mode & 07777, 0700u);
  EXPECT_EQ(directory.st_uid, ::getuid());
  EXPECT_TRUE(fs::is_socket(socket));

  EXPECT_TRUE(host.call("GetSchema", json::object())["result"]["data_sources"].contains("test_nap"));
  EXPECT_EQ(configure(host)["result"]["diagnostics"], json::array());
  EXPECT_TRUE(host.waitForLog("nap provider configured")) << "standard output after the handshake is log text";
  EXPECT_EQ(host.shutdown(), 0);
}

TEST_F(PluginProcess, StartedWithoutTheHostCookieItSaysSoAndExits) {
  for (const auto& cookie : {std::optional<std::string>(), std::optional<std::string>("0123")}) {
    auto run = test_support::runPluginToExit(kPlugin, environment(), cookie);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.standardOutput, "");
    EXPECT_NE(run.standardError.find("plug-in of the Plinthar host"), std::string::npos) << run.standardError;
    EXPECT_EQ(std::count(run.standardError.begin(), run.standardError.end(), '\n'), 1) << run.standardError;
    EXPECT_TRUE(tmpdirIsEmpty());
  }
}

TEST_F(PluginProcess, AskedForItsVersionItPrintsItAndExitsWithOrWithoutTheCookie) {
  for (const auto& cookie : {std::optional<std::string>(), std::optional<std::string>(test_support::kHostCookie)}) {
    auto run = host::runToExit(kPlugin, {"--version"}, test_support::pluginEnvironment(environment(), cookie),
                               std::chrono::seconds(30));
    ASSERT_TRUE(run.has_value()) << run.error().message;
    EXPECT_EQ(run->status, 0);
    EXPECT_EQ(run->standardOutput, "server_test_plugin 9.8.7-test\n");
    EXPECT_EQ(run->standardError, "");
    EXPECT_TRUE(tmpdirIsEmpty());
  }
}

TEST_F(PluginProcess, MalformedLinesAreAnsweredAndTheNextRequestIsServed) {
  TestHost host(kPlugin, environment());
  ASSERT_TRUE(host.connected());
  struct Case {
    const char* line;
    json id;
  };
  const Case cases[] = {
      {"{\"id\": 1, \"method\"\n", nullptr},
      {"[\"GetSchema\"]\n", nullptr},
      {"{\"id\": \"a\", \"params\": {}}\n", "a"},
      {"{\"id\": \"b\", \"method\": \"Frobnicate\", \"params\": {}}\n", "b"},
      {"{\"id\": \"c\", \"method\": \"ReadDataSource\", \"params\": [1]}\n", "c"},
  };
  for (const auto& c : cases) {
    json answer = host.sendRaw(c.line, c.id).get();
    EXPECT_EQ(answer["id"], c.id) << c.line;
    EXPECT_TRUE(answer["error"]["message"].is_string()) << c.line << " got " << answer.dump();
    EXPECT_FALSE(answer.contains("result")) << c.line;
    EXPECT_TRUE(host.call("GetSchema", json::object())["result"].is_object()) << "after " << c.line;
  }
  EXPECT_EQ(host.shutdown(), 0);
}

TEST_F(PluginProcess, SixteenSlowCallsTakeAboutAsLongAsOne) {
  TestHost host(kPlugin, environment());
  ASSERT_TRUE(host.connected());
  configure(host);
  constexpr int kNap = 300;
  auto started = std::chrono::steady_clock::now();
  std::vector<std::future<json>> answers;
  for (int i = 0; i < 16; ++i) answers.push_back(nap(host, kNap));
  for (auto& answer : answers) expectNapped(answer.get(), kNap);
  auto elapsed = std::chrono::steady_clock::now() - started;
  // One after the other would take 16 naps; a busy machine may stretch one a lot, but not 8.
  EXPECT_LT(elapsed, std::chrono::milliseconds(8 * kNap));
  EXPECT_EQ(host.shutdown(), 0);
}

TEST_F(PluginProcess, AMessageOver64MiBIsRefusedAndThePluginStaysUp) {
  TestHost host(kPlugin, environment());
  ASSERT_TRUE(host.connected());
  std::string line = R"({"id":"big","method":"GetSchema","params":{"pad":")";
  line.append((std::size_t{64} << 20) - line.size() - 2, 'x');
  line += "\"}}";  // one byte over the limit
  json answer = host.sendRaw(line + "\n").get();
  EXPECT_EQ(answer, json({{"id", nullptr}, {"error", {{"message", "message larger than 67108864 bytes refused"}}}}));
  EXPECT_TRUE(host.call("GetSchema", json::object())["result"].is_object());
  EXPECT_EQ(host.shutdown(), 0);
}

TEST_F(PluginProcess, EveryWayToEndAnswersRequestsInFlightAndLeavesNothingBehind) {
  struct Case {
    const char* name;
    std::function<int(TestHost&)> end;
  };
  const Case cases[] = {
      {"Shutdown", [](TestHost& host) { return host.shutdown(); }},
      {"end of input", [](TestHost& host) { host.closeConnection(); return host.waitForExit(); }},
      {"SIGTERM", [](TestHost& host) { host.signal(SIGTERM); return host.waitForExit(); }},
      {"SIGINT", [](TestHost& host) { host.signal(SIGINT); return host.waitForExit(); }},
      {"SIGTERM twice", [](TestHost& host) {
         host.signal(SIGTERM);
         host.signal(SIGTERM);
         return host.waitForExit();
       }},
  };
  for (const auto& c : cases) {
    TestHost host(kPlugin, environment());
    ASSERT_TRUE(host.connected()) << c.name;
    configure(host);
    auto inFlight = nap(host, 500);
    ASSERT_TRUE(host.waitForLog("nap of 500 ms begins")) << c.name;
    EXPECT_EQ(c.end(host), 0) << c.name;
    expectNapped(inFlight.get(), 500);
    EXPECT_TRUE(tmpdirIsEmpty()) << c.name << " left the socket or its directory behind";
  }
}

TEST_F(PluginProcess, ASignalBeforeTheHostConnectsEndsItCleanly) {
  std::string error;
  auto child = test_support::ChildProcess::spawn(
      kPlugin, test_support::pluginEnvironment(environment(), std::string(test_support::kHostCookie)), error);
  ASSERT_TRUE(child) << error;
  std::string handshake;
  char byte;
  while (handshake.find('\n') == std::string::npos && ::read(child->standardOutput(), &byte, 1) == 1) handshake += byte;
  ASSERT_TRUE(handshake.starts_with("1|1|unix|")) << handshake;
  EXPECT_FALSE(tmpdirIsEmpty());
  child->signal(SIGTERM);
  EXPECT_EQ(child->waitForExit(std::chrono::seconds(30)), 0);
  EXPECT_TRUE(tmpdirIsEmpty());
}

}  // namespace
