/*
 * Runs a plug-in as a child process and exchanges lines of JSON with it over a Unix socket. A
 * start goes through fixed steps: spawn, collect standard error, read the handshake from standard
 * output, pass the rest of that stream to a log reader, connect, then start the answer reader. A
 * request registers a promise under its id before its bytes are written; the answer reader fulfils
 * it from its own thread, or with null when the connection ends. Separate mutexes guard the child,
 * the writes, the waiting promises and the log.
 */
#include "host/plugin_client.hpp"

#include <signal.h>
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

#include "host/child_process.hpp"
#include "host/lines.hpp"
#include "jsontext/read.hpp"

extern char** environ;

namespace host {

namespace {

// Long enough for a plug-in that has closed its output to finish exiting, so that its exit
// status can be told.
constexpr auto kExitAfterSilence = std::chrono::seconds(5);
constexpr std::size_t kQuotedLength = 200;
// A plug-in of this framework gives up on answers 5 seconds after SIGTERM; a little more for
// it to exit.
constexpr auto kAfterTerminate = std::chrono::seconds(6);

// Cuts at the first '=', so "A=b=c" gives "A"; a text without '=' is returned whole.
std::string nameOf(std::string_view assignment) { return std::string(assignment.substr(0, assignment.find('='))); }

base::Result<int> connectTo(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path must leave room for its terminating zero, which the copy below includes, so a path
  // exactly as long as sun_path is refused too.
  if (path.size() >= sizeof address.sun_path) return base::failf("the socket path %s is too long", path);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return base::failf("cannot make a socket: %s", std::strerror(errno));
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // Kept before close, which may overwrite errno.
    int failure = errno;
    ::close(fd);
    return base::failf("cannot connect to the plug-in's socket %s: %s", path, std::strerror(failure));
  }
  return fd;
}

// A future that is ready at once, for requests that no answer can reach.
std::future<nlohmann::json> readyWith(nlohmann::json value) {
  std::promise<nlohmann::json> promise;
  promise.set_value(std::move(value));
  return promise.get_future();
}

std::string excerpt(std::string_view text) {
  return std::string(text.substr(0, kQuotedLength)) + (text.size() > kQuotedLength ? "..." : "");
}

}  // namespace

std::vector<std::string> pluginEnvironment(const Environment& extra, const std::optional<std::string>& cookie) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    // An inherited cookie is dropped even when `cookie` is empty, so a host that is itself a
    // plug-in does not pass its own on. Names in `extra` are skipped here because they are
    // appended below.
    std::string name = nameOf(*entry);
    if (name != kCookieVariable && !extra.contains(name)) environment.emplace_back(*entry);
  }
  for (const auto& [name, value] : extra) environment.push_back(name + "=" + value);
  if (cookie) environment.push_back(std::string(kCookieVariable) + "=" + *cookie);
  return environment;
}

base::Result<std::string> socketOfHandshake(std::string_view line) {
  // Empty fields count, and a path containing '|' makes more than five fields and is refused.
  // "1|1|unix|/tmp/p.sock|jsonl" gives "/tmp/p.sock"; a relative path fails the last test.
  auto fields = splitOn(line, '|');
  if (fields.size() != 5 || fields[0] != "1" || fields[1] != "1" || fields[2] != "unix" || fields[4] != "jsonl" ||
      !fields[3].starts_with('/')) {
    return base::failf("the handshake \"%s\" is not of the form \"1|1|unix|<socket path>|jsonl\"", excerpt(line));
  }
  return std::string(fields[3]);
}

std::string durationText(std::chrono::milliseconds duration) {
  auto millis = duration.count();
  if (millis % 1000 == 0) return std::to_string(millis / 1000) + "s";
  if (millis < 1000) return std::to_string(millis) + "ms";
  // One decimal, cut rather than rounded: 1250 ms gives "12" tenths, hence "1.2s". Values below a
  // second were returned above, so there are at least two digits here.
  std::string tenths = std::to_string(millis / 100);
  return tenths.substr(0, tenths.size() - 1) + "." + tenths.back() + "s";
}

std::string lastLinesText(const std::vector<std::string>& lines) {
  if (lines.empty()) return "";
  std::string text = "; its last log lines:";
  for (const auto& line : lines) text += "\n  " + line;
  return text;
}

base::Result<nlohmann::json> resultOf(std::string_view method, nlohmann::json answer) {
  if (answer.is_null()) return base::failf("the plug-in ended the connection before answering %s", method);
  // The error is looked for first, so an answer with both members counts as failed. The presence
  // of the member decides: an error without a readable message is shown as its JSON text.
  if (auto error = answer.find("error"); error != answer.end()) {
    auto message = error->is_object() ? error->find("message") : error->end();
    bool readable = error->is_object() && message != error->end() && message->is_string();
    return base::failf("the plug-in could not serve %s: %s", method,
                       readable ? message->get<std::string>() : error->dump());
  }
  auto result = answer.find("result");
  if (result == answer.end() || !result->is_object()) {
    return base::failf("the plug-in's answer to %s holds no result", method);
  }
  return std::move(*result);
}

struct PluginClient::State {
  Options options;
  std::string binary;
  std::unique_ptr<ChildProcess> child;
  std::mutex processing;  // the child process: waited for, signalled and killed from any thread
  std::string handshake;
  std::string socketPath;
  int socket = -1;
  // Ids count up from 1; atomic, so that concurrent senders never share one.
  std::atomic<std::int64_t> nextId{1};
  std::mutex writing;

  std::mutex answering;
  std::map<std::string, std::promise<nlohmann::json>> waiting;  // by the id's JSON text
  std::deque<std::promise<nlohmann::json>> waitingForNullId;
  // Guarded by `answering`. Once set, new requests get null at once, since no reader is left to
  // fulfil them.
  bool connectionEnded = false;

  mutable std::mutex logging;
  std::deque<std::string> recent;
  int openLogStreams = 0;  // its output streams not yet read to their end
  mutable std::condition_variable logStreamEnded;

  std::atomic<bool> stopReading = false;
  std::vector<std::thread> readers;

  // The order matters: killing the child ends its streams, the socket's shutdown wakes the answer
  // reader, which ignores the stop flag, and the flag ends log readers whose stream another
  // process holds open. The socket is closed only after the joins, so that no reader uses a
  // descriptor number that was given out again.
  ~State() {
    if (child) kill();
    if (socket >= 0) ::shutdown(socket, SHUT_RDWR);
    stopReading = true;
    for (auto& reader : readers) reader.join();
    if (socket >= 0) ::close(socket);
  }

  int kill() {
    std::lock_guard lock(processing);
    return child->kill();
  }

  // Often called with `answering` held, so the sink must not send a request on this client.
  void fault(const std::string& what) {
    if (options.onFault) options.onFault(what);
  }

  // The sink runs under `logging`, which keeps its calls one at a time; it must not ask this
  // client for its last log lines, which takes the same mutex.
  void log(const std::string& line) {
    std::lock_guard lock(logging);
    recent.push_back(line);
    if (recent.size() > kRecentLogLines) recent.pop_front();
    if (options.onLog) options.onLog(line);
  }

  void collectLogs(int fd, std::string pending) {
    {
      std::lock_guard lock(logging);
      // Counted before the thread starts, so that lastLines cannot find zero open streams while
      // this one is about to be read.
      ++openLogStreams;
    }
    readers.emplace_back([this, fd, pending = std::move(pending)] {
      forEachLine(
          fd, pending, [this](const std::string& line) { log(line); }, stopReading);
      std::lock_guard lock(logging);
      --openLogStreams;
      logStreamEnded.notify_all();
    });
  }

  std::future<nlohmann::json> expectAnswer(const nlohmann::json& id) {
    std::lock_guard lock(answering);
    // Checked under the same lock that endConnection takes: a promise is either registered in time
    // to be ended with null there, or never registered.
    if (connectionEnded) return readyWith(nullptr);
    std::promise<nlohmann::json> promise;
    auto future = promise.get_future();
    if (id.is_null()) {
      waitingForNullId.push_back(std::move(promise));
    } else if (!waiting.emplace(id.dump(), std::move(promise)).second) {
      fault("id " + id.dump() + " is already waiting for an answer");
      return readyWith(nullptr);
    }
    return future;
  }

  // Runs on the answer reader's thread. An answer with an id goes to the promise stored under it;
  // those with a null id can only be matched by order, the oldest waiting request first.
  void deliver(const std::string& line) {
    auto parsed = jsontext::read(line);
    nlohmann::json answer = parsed ? std::move(*parsed) : nlohmann::json();
    if (!answer.is_object() || !answer.contains("id")) {
      // What it wrote is not repeated: an answer may carry a sensitive value.
      fault("the plug-in wrote an answer that is not a JSON object with an id (" + std::to_string(line.size()) +
            " bytes)");
      return;
    }
    std::lock_guard lock(answering);
    const auto& id = answer["id"];
    if (id.is_null()) {
      if (waitingForNullId.empty()) {
        fault("the plug-in wrote an answer with a null id that answers no request");
        return;
      }
      waitingForNullId.front().set_value(std::move(answer));
      waitingForNullId.pop_front();
      return;
    }
    auto waiter = waiting.find(id.dump());
    if (waiter == waiting.end()) {
      fault("the plug-in wrote an answer with the id " + id.dump() + ", which answers no request");
      return;
    }
    // `id` refers into `answer` and is not usable after this move, so the entry is erased through
    // its iterator.
    waiter->second.set_value(std::move(answer));
    waiting.erase(waiter);
  }

  // Called once the answer reader has seen the end of the socket, so that nobody waits forever on
  // a future.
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
      // Answers are read to the end of the connection, whatever the stop flag says.
      static const std::atomic<bool> never = false;
      forEachLine(
          socket, {}, [this](const std::string& line) { deliver(line); }, never);
      endConnection();
    });
  }

  void write(std::string_view bytes) {
    // Requests of several threads go out whole, one after the other; without the lock their bytes
    // could mix within a line.
    std::lock_guard lock(writing);
    // A plug-in that is gone answers nothing; its requests then end with null.
    (void)sendAll(socket, bytes);
  }

  std::vector<std::string> recentLines() const {
    std::lock_guard lock(logging);
    return {recent.begin(), recent.end()};
  }

  std::vector<std::string> lastLines(std::chrono::milliseconds grace) const {
    std::unique_lock lock(logging);
    // The wait gives up the mutex, so log readers can still add lines meanwhile. When `grace` runs
    // out, the lines gathered so far are returned.
    logStreamEnded.wait_for(lock, grace, [this] { return openLogStreams == 0; });
    return {recent.begin(), recent.end()};
  }

  // Ends a start that went wrong: the plug-in is stopped and its last words are added.
  std::unexpected<base::Error> failStart(const std::string& reason) {
    // Used only before the answer reader exists, so killing the child and setting the flag are
    // enough to end the readers. They are joined before the lines are taken, so that output which
    // had already arrived is in the message.
    kill();
    stopReading = true;
    for (auto& reader : readers) reader.join();
    readers.clear();
    return base::fail(reason + lastLinesText(recentLines()));
  }

  // Completes "the plug-in ... before its handshake". The output can end a moment before the
  // process does, hence the wait for a status.
  std::string endedText() {
    std::optional<int> status;
    {
      std::lock_guard lock(processing);
      status = child->waitForExit(kExitAfterSilence);
    }
    return status ? "exited with status " + std::to_string(*status) : "closed its output";
  }

  // Reads the handshake line from standard output; what follows it is log text.
  base::Status readHandshake(std::string& rest) {
    auto deadline = Clock::now() + options.handshakeTimeout;
    std::string received;
    char buffer[4096];
    while (received.find('\n') == std::string::npos) {
      auto got = readBefore(child->standardOutput(), buffer, sizeof buffer, deadline);
      if (!got || *got == 0) {
        // An unfinished line goes to the log, so that failStart shows it among the last lines.
        if (!received.empty()) log(received);
        if (!got) {
          return base::failf("the plug-in %s wrote no handshake within %s", binary,
                             durationText(options.handshakeTimeout));
        }
        return base::failf("the plug-in %s %s before its handshake", binary, endedText());
      }
      received.append(buffer, *got);
    }
    std::size_t end = received.find('\n');
    handshake = received.substr(0, end);
    // One read may bring more than the handshake: from "1|1|unix|/tmp/p.sock|jsonl\nready" the
    // rest is "ready", which the log reader must get first.
    rest = received.substr(end + 1);
    auto path = socketOfHandshake(handshake);
    if (!path) return base::failf("the plug-in %s cannot be used: %s", binary, path.error().message);
    socketPath = *path;
    return {};
  }
};

base::Result<std::unique_ptr<PluginClient>> PluginClient::start(const std::string& binary, Options options) {
  auto state = std::make_unique<State>();
  state->options = std::move(options);
  state->binary = binary;
  Environment environment = state->options.environment;
  // Set last, so it wins over a value the caller gave for the same variable.
  if (state->options.hostTakesInterrupts) environment[std::string(kInterruptVariable)] = kInterruptIgnored;
  auto child = ChildProcess::spawn(binary, {}, pluginEnvironment(environment, std::string(kCookie)));
  if (!child) return std::unexpected(child.error());
  state->child = std::move(*child);
  // Read from the beginning, since a plug-in that fills the standard error pipe would block before
  // writing its handshake.
  state->collectLogs(state->child->standardError(), {});

  std::string rest;
  if (auto shook = state->readHandshake(rest); !shook) return state->failStart(shook.error().message);
  // Only now, as readHandshake was reading the same descriptor until here.
  state->collectLogs(state->child->standardOutput(), std::move(rest));
  auto socket = connectTo(state->socketPath);
  if (!socket) return state->failStart(socket.error().message);
  state->socket = *socket;
  state->readAnswers();
  return std::unique_ptr<PluginClient>(new PluginClient(std::move(state)));
}

PluginClient::PluginClient(std::unique_ptr<State> state) : state_(std::move(state)) {}

PluginClient::~PluginClient() = default;

const std::string& PluginClient::binary() const { return state_->binary; }
const std::string& PluginClient::handshake() const { return state_->handshake; }
const std::string& PluginClient::socketPath() const { return state_->socketPath; }

int PluginClient::pid() const { return state_->child->pid(); }

std::future<nlohmann::json> PluginClient::send(std::string_view method, const nlohmann::json& params) {
  nlohmann::json id = state_->nextId++;
  // Written around the params' own text, in the members' order, rather than from a request
  // object that would hold a copy of them.
  auto text = [](const nlohmann::json& value) {
    // Compact output escapes line breaks within strings, so a request stays on one line. Invalid
    // UTF-8 is replaced, where the default handler would throw.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  };
  std::string line = "{\"id\":" + text(id) + ",\"method\":" + text(method) + ",\"params\":";
  line += text(params);
  line += "}\n";
  return sendRaw(line, id);
}

std::future<nlohmann::json> PluginClient::sendRaw(std::string_view bytes, const nlohmann::json& answerId) {
  // Registered before writing, because the answer may arrive before write returns.
  auto answer = state_->expectAnswer(answerId);
  state_->write(bytes);
  return answer;
}

void PluginClient::closeConnection() { ::shutdown(state_->socket, SHUT_WR); }

void PluginClient::signal(int number) {
  std::lock_guard lock(state_->processing);
  state_->child->signal(number);
}

std::optional<int> PluginClient::waitForExit(std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  for (;;) {
    {
      std::lock_guard lock(state_->processing);
      // Polled without waiting, so the mutex is free between rounds and another thread can signal
      // or kill the child. The child is checked at least once, even with a time-out of zero.
      if (auto status = state_->child->waitForExit(std::chrono::milliseconds(0))) return status;
    }
    if (Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

int PluginClient::kill() {
  int status = state_->kill();
  // Its socket may live on in a process it started; the answers it still owes will not come.
  ::shutdown(state_->socket, SHUT_RDWR);
  return status;
}

// The answer and the exit share one deadline: with 30 s, an answer after 10 s leaves 20 s for the
// exit. The answer's content is not looked at, only the exit counts.
int PluginClient::shutdown(std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  auto answer = send("Shutdown", nlohmann::json::object());
  answer.wait_until(deadline);
  auto status = waitForExit(std::chrono::duration_cast<std::chrono::milliseconds>(
      std::max(deadline - Clock::now(), Clock::duration::zero())));
  if (status) return *status;
  // Still finishing its calls at the deadline: SIGTERM bounds how long its answers may wait.
  signal(SIGTERM);
  status = waitForExit(kAfterTerminate);
  return status ? *status : kill();
}

std::vector<std::string> PluginClient::lastLogLines(std::chrono::milliseconds grace) const {
  return state_->lastLines(grace);
}

}  // namespace host
