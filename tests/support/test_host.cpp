/*
 * Runs plug-in binaries for tests, either to their end in one call or as a live connection that
 * takes requests. TestHost passes its calls on to a host::PluginClient held in State; when the
 * start failed that client is null, and calls fall back to null answers, empty texts or -1. The
 * log callback fills the list of lines under a mutex, and logLines and waitForLog read it under
 * the same one.
 */
#include "support/test_host.hpp"

#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

#include "host/child_process.hpp"

namespace test_support {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kHandshakeTimeout = std::chrono::seconds(30);

// The value is set before the promise goes away, so the future stays usable and is ready at once.
std::future<nlohmann::json> readyWith(nlohmann::json value) {
  std::promise<nlohmann::json> promise;
  promise.set_value(std::move(value));
  return promise.get_future();
}

// A deadline that has passed gives zero, not a negative time-out.
std::chrono::milliseconds leftUntil(Clock::time_point deadline) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
      std::max(deadline - Clock::now(), Clock::duration::zero()));
}

}  // namespace

PluginExit runPluginToExit(const std::string& binary, const Environment& extra, std::optional<std::string> cookie,
                           std::chrono::milliseconds timeout) {
  auto finished = host::runToExit(binary, {}, pluginEnvironment(extra, cookie), timeout);
  // When the run itself failed, the result keeps the default status -1 and empty outputs. A killed
  // run also fails the test, but still returns what it wrote.
  if (!finished) {
    ADD_FAILURE() << finished.error().message;
    return {};
  }
  if (finished->killed) ADD_FAILURE() << binary << " did not end in time and was killed";
  return {finished->status, std::move(finished->standardOutput), std::move(finished->standardError)};
}

// The logs come before the plug-in, so that they outlive the readers that fill them.
struct TestHost::State {
  mutable std::mutex logging;
  mutable std::condition_variable logged;
  std::vector<std::string> logs;

  std::unique_ptr<host::PluginClient> plugin;
};

TestHost::TestHost(const std::string& binary, const Environment& extra) : state_(std::make_unique<State>()) {
  // The callback holds the address of the State on the heap, which stays the same for the life of
  // the TestHost.
  State* state = state_.get();
  auto plugin = host::PluginClient::start(
      binary, {.environment = extra,
               .onLog =
                   [state](const std::string& line) {
                     {
                       // The lock ends before notify_all, so a woken waiter does not run straight
                       // into a held mutex.
                       std::lock_guard lock(state->logging);
                       state->logs.push_back(line);
                     }
                     state->logged.notify_all();
                   },
               .onFault = [](const std::string& what) { ADD_FAILURE() << "test host: " << what; },
               .handshakeTimeout = kHandshakeTimeout});
  if (!plugin) {
    ADD_FAILURE() << "test host: " << plugin.error().message;
    return;
  }
  state_->plugin = std::move(*plugin);
}

TestHost::~TestHost() {
  // A zero time-out only asks whether the plug-in has ended. Without this test, a plug-in that the
  // test already stopped would be sent Shutdown again and fail for want of an answer.
  if (state_->plugin && !state_->plugin->waitForExit(std::chrono::milliseconds(0))) shutdown();
}

bool TestHost::connected() const { return state_->plugin != nullptr; }

const std::string& TestHost::handshake() const {
  // The method returns a reference, so the empty text must outlive the call.
  static const std::string none;
  return state_->plugin ? state_->plugin->handshake() : none;
}

const std::string& TestHost::socketPath() const {
  static const std::string none;
  return state_->plugin ? state_->plugin->socketPath() : none;
}

std::future<nlohmann::json> TestHost::send(std::string_view method, const nlohmann::json& params) {
  if (!state_->plugin) return readyWith(nullptr);
  return state_->plugin->send(method, params);
}

nlohmann::json TestHost::call(std::string_view method, const nlohmann::json& params,
                              std::chrono::milliseconds timeout) {
  auto answer = send(method, params);
  if (answer.wait_for(timeout) != std::future_status::ready) {
    ADD_FAILURE() << "test host: no answer to " << method << " in time";
    return nullptr;
  }
  return answer.get();
}

std::future<nlohmann::json> TestHost::sendRaw(std::string_view bytes, const nlohmann::json& answerId) {
  if (!state_->plugin) return readyWith(nullptr);
  return state_->plugin->sendRaw(bytes, answerId);
}

void TestHost::closeConnection() {
  if (state_->plugin) state_->plugin->closeConnection();
}

void TestHost::signal(int number) {
  if (state_->plugin) state_->plugin->signal(number);
}

int TestHost::waitForExit(std::chrono::milliseconds timeout) {
  if (!state_->plugin) return -1;
  if (auto status = state_->plugin->waitForExit(timeout)) return *status;
  ADD_FAILURE() << "test host: the plug-in did not end in time and was killed";
  return state_->plugin->kill();
}

int TestHost::shutdown(std::chrono::milliseconds timeout) {
  if (!state_->plugin) return -1;
  // One deadline covers both waits: if the answer takes 10 of 30 seconds, 20 are left for the
  // exit. A missing answer fails the test but does not skip the wait for the exit.
  auto deadline = Clock::now() + timeout;
  auto answer = send("Shutdown", nlohmann::json::object());
  if (answer.wait_until(deadline) != std::future_status::ready || answer.get().is_null()) {
    ADD_FAILURE() << "test host: no answer to Shutdown";
  }
  return waitForExit(leftUntil(deadline));
}

std::vector<std::string> TestHost::logLines() const {
  std::lock_guard lock(state_->logging);
  return state_->logs;
}

bool TestHost::waitForLog(std::string_view fragment, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(state_->logging);
  // The condition is tested before the first wait, so a line logged before the call counts too.
  return state_->logged.wait_for(lock, timeout, [&] {
    for (const auto& line : state_->logs) {
      if (line.find(fragment) != std::string::npos) return true;
    }
    return false;
  });
}

}  // namespace test_support
