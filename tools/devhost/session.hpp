#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "host/plugin_client.hpp"

namespace devhost {

struct Diagnostic {
  bool error = true;
  std::string summary{};
  std::string detail{};
  nlohmann::json attribute{};       // a path, or null
  bool mayHaveTakenEffect = false;  // the error followed a request whose outcome is not known
  std::string cause{};              // what it says about the setup ("access_refused", ...), or empty
};

// A served call: its result and the diagnostics it carried.
struct Answer {
  nlohmann::json result{};
  std::vector<Diagnostic> diagnostics{};

  bool failed() const;
  // Whether an error says that what the call asked for may have been done all the same.
  bool mayHaveTakenEffect() const;
};

struct SessionOptions {
  std::string plugin{};
  std::chrono::milliseconds callTimeout{std::chrono::minutes(10)};
  host::PluginClient::LineSink onLog{};
};

// The plug-in for one run of the development host. A call that times out, or one the
// plug-in never answers because it went away, breaks the session: the plug-in is killed
// so that no other call waits for it, and every later call fails at once.
class Session {
 public:
  static base::Result<std::unique_ptr<Session>> start(const SessionOptions& options);

  // An error when the call could not be served at all.
  base::Result<Answer> call(std::string_view method, const nlohmann::json& params);

  bool broken() const { return broken_; }

  // Ends the plug-in with Shutdown (or reaps it when the session broke); an error tells
  // how it ended badly, with its last log lines.
  base::Status finish();

 private:
  Session(std::unique_ptr<host::PluginClient> client, std::chrono::milliseconds callTimeout)
      : client_(std::move(client)), callTimeout_(callTimeout) {}

  // False when the session was broken already.
  bool breakOff(std::chrono::milliseconds grace);

  std::unique_ptr<host::PluginClient> client_;
  std::chrono::milliseconds callTimeout_;
  std::atomic<bool> broken_ = false;
  std::atomic<bool> stoppedAtTimeout_ = false;  // broken by a call that timed out: killed by this host
};

}  // namespace devhost
