#pragma once

#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/plugin_client.hpp"

namespace test_support {

// Variables added to (or replacing those of) the test's own environment.
using Environment = host::Environment;

inline constexpr std::string_view kHostCookie = host::kCookie;

// The environment a host gives a plug-in: the test's own, with `extra` laid over it and
// PLINTHAR_PLUGIN_COOKIE set to `cookie` (nothing: left out). "NAME=value" texts.
using host::pluginEnvironment;

// How a plug-in run that was never served ended.
struct PluginExit {
  int status = -1;  // exit code, or 128 + signal
  std::string standardOutput;
  std::string standardError;
};

// Runs a plug-in binary to its end without connecting to it, with `cookie` as the value of
// PLINTHAR_PLUGIN_COOKIE (nothing: the variable is not set). Killed after `timeout`.
PluginExit runPluginToExit(const std::string& binary, const Environment& extra, std::optional<std::string> cookie,
                           std::chrono::milliseconds timeout = std::chrono::seconds(30));

// Drives a plug-in binary the way the host does, through host::PluginClient: starts it with
// the cookie and `extra` environment, checks the handshake line, connects once, and sends
// requests. Every failure to get there is reported as a test failure and leaves
// connected() false; so is every answer that fits no request.
//
//   TestHost host(binary, {{"ORVANT_ADDRESS", address}});
//   auto schema = host.call("GetSchema", {});        // {"id":..., "result":{...}}
//   auto answers = {host.send("A", {}), host.send("B", {})};   // several in flight
//   EXPECT_EQ(host.shutdown(), 0);
//
// An answer is the whole response object; a request that gets no answer before the
// connection ends (or within the time-out of call) yields null.
class TestHost {
 public:
  explicit TestHost(const std::string& binary, const Environment& extra = {});
  ~TestHost();  // shuts the plug-in down when the test did not

  TestHost(const TestHost&) = delete;
  TestHost& operator=(const TestHost&) = delete;

  bool connected() const;
  const std::string& handshake() const;   // the handshake line, without its '\n'
  const std::string& socketPath() const;  // its address field

  std::future<nlohmann::json> send(std::string_view method, const nlohmann::json& params);
  nlohmann::json call(std::string_view method, const nlohmann::json& params,
                      std::chrono::milliseconds timeout = std::chrono::seconds(60));

  // Writes `bytes` exactly as given (a line wants its own '\n'). The answer is the next one
  // carrying `answerId`; for null, the next answer whose id is null.
  std::future<nlohmann::json> sendRaw(std::string_view bytes, const nlohmann::json& answerId = nullptr);

  // Ends the host's side of the input and keeps reading answers.
  void closeConnection();
  void signal(int number);

  // The exit status; on time-out the plug-in is killed and the test fails.
  int waitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(30));

  // Sends Shutdown, waits for its answer and for the exit; returns the exit status.
  int shutdown(std::chrono::milliseconds timeout = std::chrono::seconds(30));

  // What the plug-in wrote to standard error, and to standard output after the handshake,
  // one entry per line.
  std::vector<std::string> logLines() const;
  bool waitForLog(std::string_view fragment, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace test_support
