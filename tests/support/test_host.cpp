#include "support/test_host.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "support/child_process.hpp"

extern char** environ;

namespace test_support {

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::string_view kCookieVariable = "PLINTHAR_PLUGIN_COOKIE";
constexpr auto kHandshakeTimeout = std::chrono::seconds(30);

std::string nameOf(std::string_view assignment) {
  return std::string(assignment.substr(0, assignment.find('=')));
}

// Reads one chunk, waiting until `deadline`; 0 at the end of input or on time-out.
ssize_t readBefore(int fd, char* buffer, std::size_t size, Clock::time_point deadline) {
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return 0;
    pollfd watched{fd, POLLIN, 0};
    int ready = ::poll(&watched, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return 0;
    ssize_t got = ::read(fd, buffer, size);
    if (got < 0 && errno == EINTR) continue;
    return got < 0 ? 0 : got;
  }
}

// Calls `onLine` for each line of what arrives on `fd` until its end; `pending` is what
// was read before.
template <class OnLine>
void forEachLine(int fd, std::string pending, OnLine onLine) {
  char buffer[64 * 1024];
  for (;;) {
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
      onLine(pending.substr(0, end));
      pending.erase(0, end + 1);
    }
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    pending.append(buffer, static_cast<std::size_t>(got));
  }
  if (!pending.empty()) onLine(pending);
}

std::vector<std::string> splitFields(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (std::size_t bar; (bar = line.find('|', start)) != std::string::npos; start = bar + 1) {
    fields.push_back(line.substr(start, bar - start));
  }
  fields.push_back(line.substr(start));
  return fields;
}

int connectTo(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return -1;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::future<nlohmann::json> readyWith(nlohmann::json value) {
  std::promise<nlohmann::json> promise;
  promise.set_value(std::move(value));
  return promise.get_future();
}

}  // namespace

std::vector<std::string> pluginEnvironment(const Environment& extra, const std::optional<std::string>& cookie) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string name = nameOf(*entry);
    if (name != kCookieVariable && !extra.contains(name)) environment.emplace_back(*entry);
  }
  for (const auto& [name, value] : extra) environment.push_back(name + "=" + value);
  if (cookie) environment.push_back(std::string(kCookieVariable) + "=" + *cookie);
  return environment;
}

PluginExit runPluginToExit(const std::string& binary, const Environment& extra,
                           std::optional<std::string> cookie, std::chrono::milliseconds timeout) {
  PluginExit result;
  std::string error;
  auto child = ChildProcess::spawn(binary, pluginEnvironment(extra, cookie), error);
  if (!child) {
    ADD_FAILURE() << error;
    return result;
  }
  auto deadline = Clock::now() + timeout;
  std::thread errors([&] {
    forEachLine(child->standardError(), {}, [&](const std::string& line) {
      result.standardError += line + "\n";
    });
  });
  char buffer[4096];
  while (ssize_t got = readBefore(child->standardOutput(), buffer, sizeof buffer, deadline)) {
    result.standardOutput.append(buffer, static_cast<std::size_t>(got));
  }
  auto status = child->waitForExit(std::chrono::duration_cast<std::chrono::milliseconds>(
      std::max(deadline - Clock::now(), Clock::duration::zero())));
  if (!status) ADD_FAILURE() << binary << " did not end in time and was killed";
  result.status = status ? *status : child->kill();
  errors.join();
  return result;
}

struct TestHost::State {
  std::unique_ptr<ChildProcess> child;
  std::string handshake;
  std::string socketPath;
  int socket = -1;
  bool connected = false;
  std::atomic<std::int64_t> nextId{1};
  std::mutex writing;

  std::mutex answering;
  std::map<std::string, std::promise<nlohmann::json>> waiting;  // by the id's JSON text
  std::deque<std::promise<nlohmann::json>> waitingForNullId;
  bool connectionEnded = false;

  mutable std::mutex logging;
  mutable std::condition_variable logged;
  std::vector<std::string> logs;

  std::vector<std::thread> readers;

  void collectLogs(int fd, std::string pending) {
    readers.emplace_back([this, fd, pending = std::move(pending)] {
      forEachLine(fd, pending, [this](const std::string& line) {
        {
          std::lock_guard lock(logging);
          logs.push_back(line);
        }
        logged.notify_all();
      });
    });
  }

  std::future<nlohmann::json> expectAnswer(const nlohmann::json& id) {
    std::lock_guard lock(answering);
    if (connectionEnded) return readyWith(nullptr);
    std::promise<nlohmann::json> promise;
    auto future = promise.get_future();
    if (id.is_null()) {
      waitingForNullId.push_back(std::move(promise));
    } else if (!waiting.emplace(id.dump(), std::move(promise)).second) {
      ADD_FAILURE() << "test host: id " << id.dump() << " is already waiting for an answer";
      return readyWith(nullptr);
    }
    return future;
  }

  void deliver(const std::string& line) {
    auto answer = nlohmann::json::parse(line, nullptr, false);
    if (answer.is_discarded() || !answer.is_object() || !answer.contains("id")) {
      ADD_FAILURE() << "test host: the plug-in wrote a malformed answer: " << line.substr(0, 200);
      return;
    }
    std::lock_guard lock(answering);
    const auto& id = answer["id"];
    if (id.is_null()) {
      if (waitingForNullId.empty()) {
        ADD_FAILURE() << "test host: unexpected answer " << line.substr(0, 200);
        return;
      }
      waitingForNullId.front().set_value(std::move(answer));
      waitingForNullId.pop_front();
      return;
    }
    auto waiter = waiting.find(id.dump());
    if (waiter == waiting.end()) {
      ADD_FAILURE() << "test host: answer to no request: " << line.substr(0, 200);
      return;
    }
    waiter->second.set_value(std::move(answer));
    waiting.erase(waiter);
  }

  void endConnection() {
    std::lock_guard lock(answering);
    connectionEnded = true;
    for (auto& [id, promise] : waiting) promise.set_value(nullptr);
    for (auto& promise : waitingForNullId) promise.set_value(nullptr);
    waiting.clear();
    waitingForNullId.clear();
  }

  void readAnswers() {
    readers.emplace_back([this] {
      forEachLine(socket, {}, [this](const std::string& line) { deliver(line); });
      endConnection();
    });
  }

  void write(std::string_view bytes) {
    std::lock_guard lock(writing);
    while (!bytes.empty()) {
      ssize_t sent = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent < 0 && errno == EINTR) continue;
      if (sent <= 0) return;  // the plug-in is gone; the answer will be null
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
  }

  // Reads the handshake line from standard output; what follows it is log text.
  bool readHandshake(std::string& rest) {
    auto deadline = Clock::now() + kHandshakeTimeout;
    std::string received;
    char buffer[4096];
    while (received.find('\n') == std::string::npos) {
      ssize_t got = readBefore(child->standardOutput(), buffer, sizeof buffer, deadline);
      if (got == 0) {
        ADD_FAILURE() << "test host: no handshake line; the plug-in wrote: " << received;
        return false;
      }
      received.append(buffer, static_cast<std::size_t>(got));
    }
    std::size_t end = received.find('\n');
    handshake = received.substr(0, end);
    rest = received.substr(end + 1);
    auto fields = splitFields(handshake);
    if (fields.size() != 5 || fields[0] != "1" || fields[1] != "1" || fields[2] != "unix" ||
        fields[4] != "jsonl") {
      ADD_FAILURE() << "test host: malformed handshake line: " << handshake;
      return false;
    }
    socketPath = fields[3];
    return true;
  }
};

TestHost::TestHost(const std::string& binary, const Environment& extra)
    : state_(std::make_unique<State>()) {
  std::string error;
  state_->child = ChildProcess::spawn(binary, pluginEnvironment(extra, std::string(kHostCookie)), error);
  if (!state_->child) {
    ADD_FAILURE() << "test host: " << error;
    return;
  }
  state_->collectLogs(state_->child->standardError(), {});
  std::string rest;
  bool shook = state_->readHandshake(rest);
  state_->collectLogs(state_->child->standardOutput(), std::move(rest));
  if (!shook) return;

  state_->socket = connectTo(state_->socketPath);
  if (state_->socket < 0) {
    ADD_FAILURE() << "test host: cannot connect to " << state_->socketPath << ": " << std::strerror(errno);
    return;
  }
  state_->connected = true;
  state_->readAnswers();
}

TestHost::~TestHost() {
  if (state_->child && !state_->child->waitForExit(std::chrono::milliseconds(0))) {
    if (state_->connected) {
      shutdown();
    } else {
      state_->child->kill();
    }
  }
  if (state_->socket >= 0) ::shutdown(state_->socket, SHUT_RDWR);
  for (auto& reader : state_->readers) reader.join();
  if (state_->socket >= 0) ::close(state_->socket);
}

bool TestHost::connected() const { return state_->connected; }
const std::string& TestHost::handshake() const { return state_->handshake; }
const std::string& TestHost::socketPath() const { return state_->socketPath; }

std::future<nlohmann::json> TestHost::send(std::string_view method, const nlohmann::json& params) {
  nlohmann::json id = state_->nextId++;
  nlohmann::json request{{"id", id}, {"method", method}, {"params", params}};
  return sendRaw(request.dump() + "\n", id);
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
  if (!state_->connected) return readyWith(nullptr);
  auto answer = state_->expectAnswer(answerId);
  state_->write(bytes);
  return answer;
}

void TestHost::closeConnection() {
  if (state_->connected) ::shutdown(state_->socket, SHUT_WR);
}

void TestHost::signal(int number) {
  if (state_->child) state_->child->signal(number);
}

int TestHost::waitForExit(std::chrono::milliseconds timeout) {
  if (!state_->child) return -1;
  auto status = state_->child->waitForExit(timeout);
  if (status) return *status;
  ADD_FAILURE() << "test host: the plug-in did not end in time and was killed";
  return state_->child->kill();
}

int TestHost::shutdown(std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  if (state_->connected) {
    auto answer = send("Shutdown", nlohmann::json::object());
    if (answer.wait_until(deadline) != std::future_status::ready || answer.get().is_null()) {
      ADD_FAILURE() << "test host: no answer to Shutdown";
    }
  }
  return waitForExit(std::chrono::duration_cast<std::chrono::milliseconds>(
      std::max(deadline - Clock::now(), Clock::duration::zero())));
}

std::vector<std::string> TestHost::logLines() const {
  std::lock_guard lock(state_->logging);
  return state_->logs;
}

bool TestHost::waitForLog(std::string_view fragment, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(state_->logging);
  return state_->logged.wait_for(lock, timeout, [&] {
    for (const auto& line : state_->logs) {
      if (line.find(fragment) != std::string::npos) return true;
    }
    return false;
  });
}

}  // namespace test_support
