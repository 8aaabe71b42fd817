// The server as the host meets it: the test plug-in binary, started by the test host,
// over its real socket.
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "host/child_process.hpp"
#include "support/child_process.hpp"
#include "support/test_host.hpp"

namespace {

using nlohmann::json;
using test_support::TestHost;
namespace fs = std::filesystem;

// Path of the plug-in binary, supplied by a macro when the tests are compiled.
const std::string kPlugin = ORVANT_TEST_PLUGIN;

// Each test's own TMPDIR, so that what the plug-in leaves behind shows.
class PluginProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "server-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern holds the real name of the new directory
    // afterwards.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    tmpdir_ = pattern;
  }
  void TearDown() override { fs::remove_all(tmpdir_); }

  test_support::Environment environment() const { return {{"TMPDIR", tmpdir_.string()}}; }
  bool tmpdirIsEmpty() const { return fs::is_empty(tmpdir_); }

  static json configure(TestHost& host) { return host.call("ConfigureProvider", {{"config", json::object()}}); }
  // Returns a future without waiting, so a test can have several naps in flight or act while one
  // runs.
  static std::future<json> nap(TestHost& host, int millis) {
    return host.send("ReadDataSource", {{"type", "test_nap"}, {"config", {{"millis", millis}}}});
  }
  // The data source stores the millis it was given as slept, so a matching value shows that the
  // answer belongs to this nap.
  static void expectNapped(const json& answer, int millis) {
    EXPECT_EQ(answer["result"]["diagnostics"], json::array()) << answer.dump();
    EXPECT_EQ(answer["result"]["state"]["slept"], millis) << answer.dump();
  }

  // The plug-in started as the host starts it, with its handshake read, and nothing more.
  std::unique_ptr<test_support::ChildProcess> startByHand(std::string& socketPath) const {
    std::string error;
    auto child = test_support::ChildProcess::spawn(
        kPlugin, test_support::pluginEnvironment(environment(), std::string(test_support::kHostCookie)), error);
    EXPECT_TRUE(child) << error;
    if (!child) return nullptr;
    std::string handshake;
    char byte;
    // Reads one byte at a time so that nothing after the handshake line is taken from the pipe.
    // The loop also ends when the plug-in closes its output, and the check below then fails.
    while (handshake.find('\n') == std::string::npos && ::read(child->standardOutput(), &byte, 1) == 1) {
      handshake += byte;
    }
    EXPECT_TRUE(handshake.starts_with("1|1|unix|")) << handshake;
    // The prefix "1|1|unix|" is 9 characters long, so the path starts at 9 and runs up to
    // "|jsonl". For "1|1|unix|/t/p.sock|jsonl" the separator is at 18, which gives a path of 18 -
    // 9 = 9 characters.
    socketPath = handshake.substr(9, handshake.find("|jsonl") - 9);
    return child;
  }

  fs::path tmpdir_;
};

// A plan request whose prior state holds `text` as the note's text; without a configured
// provider its answer echoes that prior state whole.
std::string noteRequest(std::string_view id, std::string_view text) {
  std::string line = R"({"id":")";
  line += id;
  line += R"(","method":"PlanResourceChange","params":{"type":"test_note","config":null,"prior_state":{"text":)";
  // Goes in as raw JSON, not as a quoted string, so a caller can pass a long number, nested arrays
  // or a string that is already quoted.
  line += text;
  line += "}}}\n";
  return line;
}

// Returns a connected descriptor that the caller must close. The path and its ending null have to
// fit into sun_path, which holds 108 bytes on Linux.
int connectTo(const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  EXPECT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << path;
  return fd;
}

TEST_F(PluginProcess, HandshakeNamesASocketInAPrivateDirectoryUnderTmpdir) {
  TestHost host(kPlugin, environment());
  ASSERT_TRUE(host.connected());
  std::smatch match;
  ASSERT_TRUE(std::regex_match(host.handshake(), match, std::regex(R"(1\|1\|unix\|(/[^|]+)\|jsonl)")))
      << host.handshake();
  fs::path socket = match[1].str();
  EXPECT_EQ(socket.filename(), "provider.sock");
  // The socket lies two levels down, as TMPDIR/<directory>/provider.sock, so the second parent is
  // the test's own directory.
  EXPECT_EQ(socket.parent_path().parent_path(), tmpdir_);

  struct stat directory {};
  ASSERT_EQ(::stat(socket.parent_path().c_str(), &directory), 0);
  EXPECT_TRUE(S_ISDIR(directory.st_mode));
  // The mask drops the file type bits from st_mode and keeps the permissions with the setuid,
  // setgid and sticky bits. Exactly 0700 means that no one but the owner can reach the socket.
  EXPECT_EQ(directory.st_mode & 07777, 0700u);
  EXPECT_EQ(directory.st_uid, ::getuid());
  EXPECT_TRUE(fs::is_socket(socket));

  EXPECT_TRUE(host.call("GetSchema", json::object())["result"]["data_sources"].contains("test_nap"));
  EXPECT_EQ(configure(host)["result"]["diagnostics"], json::array());
  EXPECT_TRUE(host.waitForLog("nap provider configured")) << "standard output after the handshake is log text";
  EXPECT_EQ(host.shutdown(), 0);
}

TEST_F(PluginProcess, StartedWithoutTheHostCookieItSaysSoAndExits) {
  // Runs once with no cookie at all and once with a wrong one; both must end the same way.
  for (const auto& cookie : {std::optional<std::string>(), std::optional<std::string>("0123")}) {
    auto run = test_support::runPluginToExit(kPlugin, environment(), cookie);
    EXPECT_EQ(run.status, 1);
    // No handshake may appear, since a host would take it as an invitation to connect.
    EXPECT_EQ(run.standardOutput, "");
    EXPECT_NE(run.standardError.find("plug-in of the Plinthar host"), std::string::npos) << run.standardError;
    // One line end means that the explanation is a single line with no other log text around it.
    EXPECT_EQ(std::count(run.standardError.begin(), run.standardError.end(), '\n'), 1) << run.standardError;
    EXPECT_TRUE(tmpdirIsEmpty());
  }
}

TEST_F(PluginProcess, AskedForItsVersionOrHelpItPrintsItAndExitsWithOrWithoutTheCookie) {
  // The same results with and without the cookie mean that these options are handled before the
  // cookie is checked.
  for (const auto& cookie : {std::optional<std::string>(), std::optional<std::string>(test_support::kHostCookie)}) {
    auto run = host::runToExit(kPlugin, {"--version"}, test_support::pluginEnvironment(environment(), cookie),
                               std::chrono::seconds(30));
    ASSERT_TRUE(run.has_value()) << run.error().message;
    EXPECT_EQ(run->status, 0);
    EXPECT_EQ(run->standardOutput, "server_test_plugin 9.8.7-test\n");
    EXPECT_EQ(run->standardError, "");
    EXPECT_TRUE(tmpdirIsEmpty());

    auto help = host::runToExit(kPlugin, {"-h"}, test_support::pluginEnvironment(environment(), cookie),
                                std::chrono::seconds(30));
    ASSERT_TRUE(help.has_value()) << help.error().message;
    EXPECT_EQ(help->status, 0);
    EXPECT_EQ(help->standardOutput,
              "Usage: server_test_plugin [--help] [--version]\n\n"
              "Options:\n  -h, --help  print this help and exit\n  --version   print the version and exit\n");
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
    // The second argument is the id the answer will carry. It is null where the line gives none
    // that can be read: broken JSON, or an array instead of an object.
    json answer = host.sendRaw(c.line, c.id).get();
    EXPECT_EQ(answer["id"], c.id) << c.line;
    EXPECT_TRUE(answer["error"]["message"].is_string()) << c.line << " got " << answer.dump();
    EXPECT_FALSE(answer.contains("result")) << c.line;
    // A good request after each bad line shows that the connection and the process survived it.
    EXPECT_TRUE(host.call("GetSchema", json::object())["result"].is_object()) << "after " << c.line;
  }
  EXPECT_EQ(host.shutdown(), 0);
}

TEST_F(PluginProcess, NumbersBeyondADoubleAndDeepNestingAreRefusedAndThePluginGoesOn) {
  TestHost host(kPlugin, environment());
  ASSERT_TRUE(host.connected());
  // Builds arrays inside one another: nested(2) is "[[]]".
  auto nested = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  // The request, its params and the prior state are three levels of the bound's 512.
  constexpr int kWithinBound = 512 - 3;
  struct Case {
    std::string line;
    const char* refusal;  // nothing: served
  };
  // The last two cases sit on either side of the bound: 3 + 509 = 512 levels are served and 3 +
  // 510 = 513 are refused. The 1000 sevens make a number near 7.8e999, while a double ends near
  // 1.8e308.
  const Case cases[] = {
      {R"({"id":1,"method":"GetSchema","params":{"x":1e400}})"
       "\n",
       "request holds a number beyond the range of a double"},
      {R"({"id":-1e400,"method":"GetSchema"})"
       "\n",
       "request holds a number beyond the range of a double"},
      {noteRequest("long", std::string(1000, '7')), "request holds a number beyond the range of a double"},
      {noteRequest("deep", nested(5000)), "request nests deeper than 512 levels"},
      {noteRequest("over", nested(kWithinBound + 1)), "request nests deeper than 512 levels"},
      {noteRequest("within", nested(kWithinBound)), nullptr},
  };
  for (const auto& c : cases) {
    // The longest lines run to thousands of characters, so failure messages show just the first
    // 80.
    const std::string shown = c.line.substr(0, 80);
    if (c.refusal != nullptr) {
      // The id is null even where the line has a usable one such as "deep", because the whole line
      // is refused.
      EXPECT_EQ(host.sendRaw(c.line).get(), json({{"id", nullptr}, {"error", {{"message", c.refusal}}}})) << shown;
    } else {
      json answer = host.sendRaw(c.line, "within").get();
      // The nested value has to come back unchanged, so the bound must hold for writing the answer
      // as well as for reading the request.
      EXPECT_EQ(answer["result"]["planned_state"]["text"], json::parse(nested(kWithinBound))) << shown;
    }
    EXPECT_TRUE(host.call("GetSchema", json::object())["result"].is_object()) << "after " << shown;
  }
  EXPECT_EQ(host.shutdown(), 0);
}

TEST_F(PluginProcess, AClosedStandardErrorCostsOnlyTheLogLines) {
  // A wrapper that hands the plug-in a standard error whose reader has already gone, so
  // that every log line meets a broken pipe.
  fs::path wrapper = tmpdir_ / "closed-stderr";
  // The process substitution runs ":", which exits at once, and wait makes sure it is gone before
  // the plug-in starts. The last exec replaces the shell, so the exit status the host sees is the
  // plug-in's own. The stream is a temporary that closes with this statement, so the script is
  // complete before it is run.
  std::ofstream(wrapper) << "#!/bin/bash\nexec 2> >(:)\nwait $!\nexec " << kPlugin << "\n";
  fs::permissions(wrapper, fs::perms::owner_all);

  TestHost host(wrapper.string(), environment());
  ASSERT_TRUE(host.connected());
  EXPECT_TRUE(host.call("GetSchema", json::object())["result"].is_object());
  configure(host);
  // The nap logs a line before it sleeps, so this call is certain to write to the broken pipe
  // while serving.
  expectNapped(nap(host, 10).get(), 10);
  EXPECT_EQ(host.shutdown(), 0);
}

TEST_F(PluginProcess, SigtermEndsItWhileTheHostReadsNoAnswers) {
  std::string socketPath;
  auto child = startByHand(socketPath);
  ASSERT_TRUE(child);
  // Keeps the log pipe empty, so that a full one cannot be what blocks the plug-in. The thread
  // ends when the read reports end of file, after the plug-in is gone.
  std::thread drainLog([fd = child->standardError()] {
    char buffer[4096];
    while (::read(fd, buffer, sizeof buffer) > 0) {
    }
  });
  int connection = connectTo(socketPath);
  // Answers of a mebibyte each, far more than the socket holds, and none of them read.
  std::string text = json(std::string(1 << 20, 'x')).dump();
  // No ConfigureProvider was sent, so each plan answer echoes its prior state and is as large as
  // the request.
  for (int i = 0; i < 8; ++i) {
    std::string line = noteRequest("big-" + std::to_string(i), text);
    ASSERT_EQ(::send(connection, line.data(), line.size(), MSG_NOSIGNAL), static_cast<ssize_t>(line.size()));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // let the writes block
  child->signal(SIGTERM);
  auto status = child->waitForExit(std::chrono::seconds(30));
  // Without the kill, a plug-in that ignored the signal would keep its standard error open and the
  // join below would never return.
  if (!status) child->kill();
  // An empty status, meaning no exit within 30 s, does not equal 0 and fails here too.
  EXPECT_EQ(status, 0) << "still blocked on the unread answers";
  ::close(connection);
  drainLog.join();
  EXPECT_TRUE(tmpdirIsEmpty()) << "the socket or its directory was left behind";
}

TEST_F(PluginProcess, SixteenSlowCallsTakeAboutAsLongAsOne) {
  TestHost host(kPlugin, environment());
  ASSERT_TRUE(host.connected());
  configure(host);
  constexpr int kNap = 300;
  auto started = std::chrono::steady_clock::now();
  std::vector<std::future<json>> answers;
  // All sixteen are sent before any answer is awaited; waiting inside this loop would run them one
  // after the other.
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
  // Fills the line up to two bytes short of 67108864. The three closing characters then bring it
  // to 67108865, and the line end added when sending is not part of that count.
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
      {"end of input",
       [](TestHost& host) {
         host.closeConnection();
         return host.waitForExit();
       }},
      {"SIGTERM",
       [](TestHost& host) {
         host.signal(SIGTERM);
         return host.waitForExit();
       }},
      {"SIGINT",
       [](TestHost& host) {
         host.signal(SIGINT);
         return host.waitForExit();
       }},
      {"SIGTERM twice",
       [](TestHost& host) {
         host.signal(SIGTERM);
         host.signal(SIGTERM);
         return host.waitForExit();
       }},
  };
  for (const auto& c : cases) {
    // Each case ends its plug-in, so each starts a new one.
    TestHost host(kPlugin, environment());
    ASSERT_TRUE(host.connected()) << c.name;
    configure(host);
    auto inFlight = nap(host, 500);
    // The log line is written just before the sleep, so from here the request is known to be
    // running. Ending the plug-in sooner could drop a request it had not read yet.
    ASSERT_TRUE(host.waitForLog("nap of 500 ms begins")) << c.name;
    // Returns after the plug-in has exited, so the answer read below must have been sent before
    // the exit.
    EXPECT_EQ(c.end(host), 0) << c.name;
    expectNapped(inFlight.get(), 500);
    EXPECT_TRUE(tmpdirIsEmpty()) << c.name << " left the socket or its directory behind";
  }
}

// A terminal's Ctrl-C reaches the plug-in beside a host that said it takes interrupts itself:
// the plug-in goes on serving, and SIGTERM still ends it. Any other value keeps SIGINT ending it.
TEST_F(PluginProcess, AHostThatTakesInterruptsKeepsItServingThroughSIGINT) {
  // Adds the variable to a copy of the test's environment, so TMPDIR still points to the test's
  // own directory.
  auto withInterrupts = [this](const char* value) {
    auto extra = environment();
    extra["PLINTHAR_PLUGIN_SIGINT"] = value;
    return extra;
  };
  TestHost host(kPlugin, withInterrupts("ignore"));
  ASSERT_TRUE(host.connected());
  configure(host);
  auto inFlight = nap(host, 300);
  // The interrupt has to arrive while the nap is running, to show that it does not cut a request
  // short.
  ASSERT_TRUE(host.waitForLog("nap of 300 ms begins"));
  host.signal(SIGINT);
  expectNapped(inFlight.get(), 300);
  expectNapped(nap(host, 10).get(), 10);  // sent after the interrupt, served all the same
  host.signal(SIGTERM);
  EXPECT_EQ(host.waitForExit(), 0);
  EXPECT_TRUE(tmpdirIsEmpty());

  // The variable is set here too, but to another value, so its mere presence must not turn SIGINT
  // off.
  TestHost other(kPlugin, withInterrupts("yes"));
  ASSERT_TRUE(other.connected());
  other.signal(SIGINT);
  EXPECT_EQ(other.waitForExit(), 0);
}

TEST_F(PluginProcess, ASignalBeforeTheHostConnectsEndsItCleanly) {
  std::string socketPath;
  auto child = startByHand(socketPath);
  ASSERT_TRUE(child);
  // The handshake has been read by now, so the socket already exists and the plug-in has something
  // to remove when the signal comes.
  EXPECT_TRUE(fs::is_socket(socketPath));
  child->signal(SIGTERM);
  // No connection was ever made, so the wait for a host must also give way to the signal, with
  // status 0 and not death by SIGTERM.
  EXPECT_EQ(child->waitForExit(std::chrono::seconds(30)), 0);
  EXPECT_TRUE(tmpdirIsEmpty());
}

}  // namespace
