#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"

namespace host {

inline constexpr std::string_view kCookieVariable = "PLINTHAR_PLUGIN_COOKIE";
inline constexpr std::string_view kCookie = "097a674bec3189837e033ffa7d65706b";
// What a host that stops its plug-in itself on an interrupt sets, so that the plug-in
// ignores the SIGINT a terminal sends to the whole process group.
inline constexpr std::string_view kInterruptVariable = "PLINTHAR_PLUGIN_SIGINT";
inline constexpr std::string_view kInterruptIgnored = "ignore";

// Variables added to (or replacing those of) this process's own environment.
using Environment = std::map<std::string, std::string>;

// The environment a host gives a plug-in: this process's own, with `extra` laid over it and
// PLINTHAR_PLUGIN_COOKIE set to `cookie` (nothing: left out). "NAME=value" texts.
std::vector<std::string> pluginEnvironment(const Environment& extra, const std::optional<std::string>& cookie);

// The socket path that a handshake line "1|1|unix|<path>|jsonl" names, or why the line is
// not one this host can follow.
base::Result<std::string> socketOfHandshake(std::string_view line);

// "600s", "1.5s", "250ms": a time-out as messages show it.
std::string durationText(std::chrono::milliseconds duration);

// The host's side of the plug-in protocol: starts a plug-in binary with the cookie, checks
// its handshake, connects once, and matches answers to requests by id, so that any number
// of requests may be in flight. Everything the plug-in writes after its handshake (standard
// output and standard error) is log text.
//
//   auto plugin = host::PluginClient::start(binary, {.onLog = writeToFile});
//   auto answer = (*plugin)->send("GetSchema", {});            // the whole answer, later
//   auto schema = host::resultOf("GetSchema", answer.get());   // its "result" member
//   int status = (*plugin)->shutdown(30s);
//
// send and sendRaw may be used from several threads at once.
class PluginClient {
 public:
  using LineSink = std::function<void(const std::string& line)>;

  struct Options {
    Environment environment{};  // laid over this process's own
    LineSink onLog{};           // each log line, one call at a time
    LineSink onFault{};         // an answer that is malformed or fits no request
    std::chrono::milliseconds handshakeTimeout = std::chrono::seconds(30);
    // The host handles the user's interrupt and then stops the plug-in with Shutdown: the
    // plug-in is told to ignore SIGINT (kInterruptVariable).
    bool hostTakesInterrupts = false;
  };

  // Fails when the plug-in cannot be started, ends or stays silent before its handshake,
  // writes a handshake this host cannot follow, or cannot be reached; the message then
  // carries the plug-in's last log lines.
  static base::Result<std::unique_ptr<PluginClient>> start(const std::string& binary, Options options);
  ~PluginClient();  // kills a plug-in still running

  PluginClient(const PluginClient&) = delete;
  PluginClient& operator=(const PluginClient&) = delete;

  const std::string& binary() const;
  const std::string& handshake() const;   // the handshake line, without its '\n'
  const std::string& socketPath() const;  // its address field
  int pid() const;                        // the plug-in's process, for what /proc says of it

  // The whole answer object; null when the connection ends before it arrives.
  std::future<nlohmann::json> send(std::string_view method, const nlohmann::json& params);
  // Writes `bytes` exactly as given (a line wants its own '\n'). The answer is the next one
  // carrying `answerId`; for null, the next answer whose id is null.
  std::future<nlohmann::json> sendRaw(std::string_view bytes, const nlohmann::json& answerId = nullptr);

  // Ends the host's side of the input and keeps reading answers.
  void closeConnection();
  void signal(int number);
  // The exit status, or nothing while the plug-in still runs at the deadline.
  std::optional<int> waitForExit(std::chrono::milliseconds timeout);
  // SIGKILL unless it has ended; the exit status. Every answer still awaited becomes null.
  int kill();
  // Sends Shutdown and waits for the plug-in to end; sent SIGTERM at the deadline, and
  // killed if that does not end it within seconds. The exit status.
  int shutdown(std::chrono::milliseconds timeout);

  // The last log lines, oldest first (at most kRecentLogLines), once the plug-in has ended:
  // the lines it wrote last may still be on their way through its output streams, so they
  // are waited for, at most `grace` (a process it started may hold them open).
  static constexpr std::size_t kRecentLogLines = 20;
  std::vector<std::string> lastLogLines(std::chrono::milliseconds grace) const;

 private:
  struct State;
  explicit PluginClient(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// The "result" member of an answer to `method`. A protocol error, and the null answer of a
// connection that ended first, are errors that name the method. The answer is taken, so
// that the result is moved out of it rather than copied.
base::Result<nlohmann::json> resultOf(std::string_view method, nlohmann::json answer);

// "; its last log lines:\n  ..." for a message about a plug-in, or nothing without lines.
std::string lastLinesText(const std::vector<std::string>& lines);

}  // namespace host
