/*
 * Drives serveConnection over a Unix socket pair and checks the JSON lines that come back. A test
 * fills a table of methods, hands it to a connection whose server runs on its own thread, then
 * writes requests and reads answers from the test thread. Gates and condition variables hold
 * methods inside the handler, so a test decides when a request finishes. The server uses the
 * handler and whatever its methods capture, so those are declared before the connection and
 * outlive it. Waits for answers and gates end after 10 s, so a lost answer fails a test instead of
 * hanging it.
 */
#include "plugin/server/connection.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "plugin/wire_text.hpp"

namespace plugin::server {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

using Method = std::function<std::expected<json, std::string>(const json& params)>;

// A handler made of a table of methods; it records which methods reached it.
class TableHandler : public RequestHandler {
 public:
  // Takes the test's methods and adds Echo, which returns its params. As emplace leaves an
  // existing key alone, a table that brings its own Echo keeps it.
  explicit TableHandler(std::map<std::string, Method, std::less<>> methods) : methods_(std::move(methods)) {
    methods_.emplace("Echo", [](const json& params) { return params; });
  }

  // The table's methods take and give trees; the wire gives a document and takes text.
  std::expected<std::string, std::string> handle(std::string_view method, Params params) override {
    {
      // The lock covers the record and is released before the method runs. Held any longer, it
      // would let one method in at a time, and tests that need several inside at once would time
      // out.
      std::lock_guard lock(mutex_);
      // Recorded before the lookup, so a name missing from the table shows up in seen() too.
      seen_.emplace_back(method);
    }
    auto found = methods_.find(method);
    if (found == methods_.end()) return std::unexpected("unknown method " + std::string(method));
    std::string text;
    writeElement(text, params.object());
    auto result = found->second(json::parse(text));
    if (!result) return std::unexpected(result.error());
    return result->dump();
  }

  std::vector<std::string> seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  std::map<std::string, Method, std::less<>> methods_;
  mutable std::mutex mutex_;
  std::vector<std::string> seen_;
};

// Holds handlers back until the test lets them go, and counts those waiting.
class Gate {
 public:
  // Called from a handler: counts the arrival, wakes waitForWaiting, then blocks until open(). The
  // wait releases the mutex, so other handlers can arrive meanwhile. After 10 s it returns even if
  // the gate is still shut, so a failed test can still join its server thread.
  void pass() {
    std::unique_lock lock(mutex_);
    ++waiting_;
    changed_.notify_all();
    changed_.wait_for(lock, 10s, [this] { return open_; });
  }
  // The gate stays open from here on: a pass() that comes later is counted and returns at once.
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  // Blocks until at least count handlers have arrived, or returns false after 10 s. The count
  // never goes down, so it covers arrivals since the gate was made, including those already let
  // through.
  bool waitForWaiting(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 10s, [&] { return waiting_ >= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int waiting_ = 0;
  bool open_ = false;
};

// serveConnection running on one end of a socket pair, driven from the other.
class ServedConnection {
 public:
  // Starts the server in the constructor body, when the members below are already initialized, so
  // the thread may use them. The handler is held by reference and must outlive this object; the
  // options are copied.
  explicit ServedConnection(RequestHandler& handler, ConnectionOptions options = {}) {
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets_), 0);
    EXPECT_EQ(::pipe2(stop_, O_CLOEXEC), 0);
    server_ = std::thread([this, &handler, options] {
      end_ = serveConnection(sockets_[1], handler, stop_[0], options);
      ::shutdown(sockets_[1], SHUT_RDWR);  // the peer sees the end, as when the plug-in exits
    });
  }
  // A test that did not call finish() still has a running server, so it is told to stop and joined
  // here; destroying a joinable std::thread would end the program. The descriptors are closed
  // after the join because the server uses them until then.
  ~ServedConnection() {
    if (server_.joinable()) {
      stop();
      server_.join();
    }
    for (int fd : {sockets_[0], sockets_[1], stop_[0], stop_[1]}) ::close(fd);
  }

  void write(std::string_view bytes) {
    // A stream socket may take just part of the bytes, so the loop sends the rest until none is
    // left. MSG_NOSIGNAL turns a vanished peer into a failed send, not a SIGPIPE.
    while (!bytes.empty()) {
      ssize_t sent = ::send(sockets_[0], bytes.data(), bytes.size(), MSG_NOSIGNAL);
      ASSERT_GT(sent, 0);
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
  }
  void request(const json& id, std::string_view method, const json& params = json::object()) {
    write(json{{"id", id}, {"method", method}, {"params", params}}.dump() + "\n");
  }

  // The next answer line; null at the end of the connection or after 10 s.
  json answer() {
    std::string line;
    if (!nextLine(line)) return nullptr;
    // Parsed without exceptions: a line mixed from two answers gives a discarded value and a test
    // failure that quotes its first 200 bytes.
    auto parsed = json::parse(line, nullptr, false);
    EXPECT_FALSE(parsed.is_discarded()) << "not one JSON answer: " << line.substr(0, 200);
    return parsed;
  }
  // Also true when nothing arrives for 10 s. If a line is there, it is consumed and the result is
  // false.
  bool atEnd() {
    std::string line;
    return !nextLine(line);
  }

  // Closes just the sending direction: the server reads end of input while its answers can still
  // be read here.
  void closeInput() { ::shutdown(sockets_[0], SHUT_WR); }
  void hangUp() {
    ::close(sockets_[0]);
    // Keeps the destructor from closing the same number again, which by then might belong to
    // another descriptor. Closing -1 merely fails.
    sockets_[0] = -1;
  }
  void stop() { EXPECT_EQ(::write(stop_[1], "x", 1), 1); }
  // Waits for the server without a time limit, so the test must have caused the end first, and may
  // call this once. The join also makes it safe to read end_, which the server thread writes.
  ConnectionEnd finish() {
    server_.join();
    return end_;
  }

 private:
  bool nextLine(std::string& line) {
    char buffer[65536];
    for (;;) {
      // Lines already buffered are handed out before the socket is read again. If one read brings
      // "a\nb\n", this call returns "a" and leaves "b\n" for the next. Bytes without a line end
      // are never returned as a line.
      if (auto end = pending_.find('\n'); end != std::string::npos) {
        line = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        return true;
      }
      pollfd watched{sockets_[0], POLLIN, 0};
      // The 10 s apply to each wait for more bytes, not to the whole line, so a large answer that
      // keeps arriving is not cut off.
      if (::poll(&watched, 1, 10000) <= 0) return false;
      ssize_t got = ::read(sockets_[0], buffer, sizeof buffer);
      if (got <= 0) return false;
      pending_.append(buffer, static_cast<std::size_t>(got));
    }
  }

  int sockets_[2] = {-1, -1};
  int stop_[2] = {-1, -1};
  std::thread server_;
  ConnectionEnd end_ = ConnectionEnd::EndOfInput;
  std::string pending_;
};

json errorTo(const json& id, std::string_view message) { return {{"id", id}, {"error", {{"message", message}}}}; }

TEST(ServeConnection, AnswersWhatCannotBeServedAndServesTheNextRequest) {
  TableHandler handler({{"Refuse", [](const json&) -> std::expected<json, std::string> {
                           return std::unexpected("unknown type name orvant_nothing");
                         }}});
  ServedConnection connection(handler);
  struct Case {
    const char* line;
    json answer;
  };
  const Case cases[] = {
      {"not json\n", errorTo(nullptr, "request is not valid JSON (error at byte 2)")},
      {"[1]\n", errorTo(nullptr, "request is not a JSON object")},
      {"{\"id\": 5}\n", errorTo(5, "request has no method")},
      {"{\"method\": \"Echo\"}\n", errorTo(nullptr, "request has no id")},
      {"{\"id\": 6, \"method\": \"Nope\", \"params\": {}}\n", errorTo(6, "unknown method Nope")},
      {"{\"id\": 7, \"method\": \"Echo\", \"params\": 3}\n", errorTo(7, "params of Echo must be an object")},
      {"{\"id\": \"r\", \"method\": \"Refuse\", \"params\": {}}\n", errorTo("r", "unknown type name orvant_nothing")},
      {"\n  \r\n", nullptr},  // blank lines are no requests: the next answer is the echo's
  };
  int id = 100;
  for (const auto& c : cases) {
    connection.write(c.line);
    // A null answer marks the blank-line case, where nothing is read before the echo. A stray
    // answer to the blank lines would then be taken for the echo and fail the comparison below.
    if (!c.answer.is_null()) {
      EXPECT_EQ(connection.answer(), c.answer) << c.line;
    }
    ++id;
    // The id is new for each case, from 101 to 108, so a late answer to an earlier case cannot
    // pass for this one.
    connection.request(id, "Echo", {{"n", id}});
    EXPECT_EQ(connection.answer(), json({{"id", id}, {"result", {{"n", id}}}})) << "after " << c.line;
  }
}

TEST(ServeConnection, ServesSixteenRequestsAtOnce) {
  std::mutex mutex;
  std::condition_variable arrived;
  int inside = 0;
  TableHandler handler({{"Meet", [&](const json&) -> std::expected<json, std::string> {
                           std::unique_lock lock(mutex);
                           ++inside;
                           arrived.notify_all();
                           // Becomes true for everyone when the sixteenth call arrives. With fewer
                           // than 16 workers the calls inside would wait for ones that cannot
                           // start, time out and report false.
                           bool together = arrived.wait_for(lock, 10s, [&] { return inside >= 16; });
                           return json{{"together", together}};
                         }}});
  ServedConnection connection(handler);
  for (int id = 1; id <= 16; ++id) connection.request(id, "Meet");
  for (int i = 0; i < 16; ++i) {
    // The calls leave in any order, so the ids are not compared.
    EXPECT_EQ(connection.answer()["result"], json({{"together", true}}));
  }
}

TEST(ServeConnection, AnswersInTheOrderRequestsFinish) {
  Gate gate;
  TableHandler handler({{"Slow", [&](const json&) -> std::expected<json, std::string> {
                           gate.pass();
                           return json{{"slow", true}};
                         }}});
  ServedConnection connection(handler);
  connection.request(1, "Slow");
  connection.request(2, "Echo", {{"fast", true}});
  // Request 1 is still held at the gate. A server that kept answers in request order would have
  // nothing to send yet.
  EXPECT_EQ(connection.answer(), json({{"id", 2}, {"result", {{"fast", true}}}}));
  gate.open();
  EXPECT_EQ(connection.answer(), json({{"id", 1}, {"result", {{"slow", true}}}}));
}

TEST(ServeConnection, WritesEachAnswerWholeWhileManyFinishTogether) {
  // Answers far larger than the socket buffer, so that each is written in many pieces.
  TableHandler handler({{"Big", [](const json& params) -> std::expected<json, std::string> {
                           return json{{"text", std::string(256 * 1024, params["letter"].get<std::string>()[0])}};
                         }}});
  ServedConnection connection(handler);
  // Letters repeat after 26 requests: id 0 and id 26 both ask for 'a', id 27 for 'b'.
  for (int id = 0; id < 32; ++id) connection.request(id, "Big", {{"letter", std::string(1, char('a' + id % 26))}});
  for (int i = 0; i < 32; ++i) {
    json answer = connection.answer();
    ASSERT_TRUE(answer.is_object());
    // Answers come in any order, so the expected letter is worked out from the id in the answer
    // itself. Pieces of another answer would break the JSON or the text.
    char letter = char('a' + answer["id"].get<int>() % 26);
    EXPECT_EQ(answer["result"]["text"], std::string(256 * 1024, letter));
  }
}

TEST(ServeConnection, RefusesAMessageOverTheLimitAndStaysUp) {
  TableHandler handler({});
  ServedConnection connection(handler, {.workers = 2, .maxMessageBytes = 1024});
  std::string huge = json{{"id", 1}, {"method", "Echo"}, {"params", {{"pad", std::string(5000, 'x')}}}}.dump();
  connection.write(huge + "\n");
  EXPECT_EQ(connection.answer(), errorTo(nullptr, "message larger than 1024 bytes refused"));
  connection.request(2, "Echo", {{"still", "up"}});
  EXPECT_EQ(connection.answer(), json({{"id", 2}, {"result", {{"still", "up"}}}}));
  EXPECT_EQ(handler.seen(), std::vector<std::string>{"Echo"}) << "the refused message reached the handler";
}

TEST(ServeConnection, AnAnswerOverTheLimitIsNeverWritten) {
  TableHandler handler({{"Big", [](const json&) -> std::expected<json, std::string> {
                           return json{{"text", std::string(5000, 'x')}};
                         }}});
  ServedConnection connection(handler, {.workers = 2, .maxMessageBytes = 1024});
  connection.request(1, "Big");
  EXPECT_EQ(connection.answer(), errorTo(1, "answer to Big larger than 1024 bytes not sent"));
  // An id so long that even the error cannot carry it back.
  std::string longId(960, 'i');
  // This request takes 996 bytes and is accepted, but an error naming Big with the same id would
  // take 1037, over the 1024 allowed. The answer falls back to a null id and a shorter message.
  connection.request(longId, "Big");
  EXPECT_EQ(connection.answer(), errorTo(nullptr, "answer larger than 1024 bytes not sent"));
  // A refusal that would quote a method name too long for it.
  connection.request(3, std::string(980, 'm'), 1);
  // The request is 1011 bytes long, while the refusal "params of ... must be an object" would make
  // an answer of 1039. The id is short enough to keep this time.
  EXPECT_EQ(connection.answer(), errorTo(3, "answer larger than 1024 bytes not sent"));
  connection.request(2, "Echo", {{"still", "up"}});
  EXPECT_EQ(connection.answer(), json({{"id", 2}, {"result", {{"still", "up"}}}}));
}

TEST(ServeConnection, AHandlerThatThrowsFailsOnlyItsOwnRequest) {
  TableHandler handler(
      {{"Throw", [](const json&) -> std::expected<json, std::string> { throw std::runtime_error("boom"); }}});
  ServedConnection connection(handler);
  connection.request("t", "Throw");
  EXPECT_EQ(connection.answer(), errorTo("t", "internal error while serving Throw: boom"));
  connection.request(2, "Echo", {{"ok", true}});
  EXPECT_EQ(connection.answer(), json({{"id", 2}, {"result", {{"ok", true}}}}));
}

TEST(ServeConnection, ShutdownIsAnsweredAtOnceThenRequestsInFlightFinish) {
  Gate gate;
  TableHandler handler({{"Slow", [&](const json&) -> std::expected<json, std::string> {
                           gate.pass();
                           return json{{"slow", true}};
                         }}});
  ServedConnection connection(handler);
  connection.request(1, "Slow");
  // Both lines go out in one write, so the Echo can already be in the server's input when it
  // handles Shutdown.
  connection.write("{\"id\":2,\"method\":\"Shutdown\",\"params\":{}}\n{\"id\":3,\"method\":\"Echo\",\"params\":{}}\n");
  // Arrives while Slow is held at the gate, so Shutdown does not wait for running requests. The
  // seen() check below shows that the handler never gets it.
  EXPECT_EQ(connection.answer(), json({{"id", 2}, {"result", json::object()}}));
  gate.open();
  EXPECT_EQ(connection.answer(), json({{"id", 1}, {"result", {{"slow", true}}}}));
  EXPECT_TRUE(connection.atEnd());
  EXPECT_EQ(connection.finish(), ConnectionEnd::Shutdown);
  EXPECT_EQ(handler.seen(), std::vector<std::string>{"Slow"}) << "nothing after Shutdown is served";
}

TEST(ServeConnection, EndOfInputAndStopLetRequestsInFlightFinish) {
  struct Case {
    const char* name;
    std::function<void(ServedConnection&)> end;
    ConnectionEnd expected;
  };
  const Case cases[] = {
      {"end of input", [](ServedConnection& c) { c.closeInput(); }, ConnectionEnd::EndOfInput},
      {"stop", [](ServedConnection& c) { c.stop(); }, ConnectionEnd::Stopped},
  };
  for (const auto& c : cases) {
    Gate gate;
    TableHandler handler({{"Slow", [&](const json&) -> std::expected<json, std::string> {
                             gate.pass();
                             return json{{"slow", true}};
                           }}});
    ServedConnection connection(handler);
    connection.request(1, "Slow");
    // Makes sure the request is inside the handler before the end is triggered; otherwise the
    // server could stop before it had read the request at all.
    ASSERT_TRUE(gate.waitForWaiting(1)) << c.name;
    c.end(connection);
    gate.open();
    EXPECT_EQ(connection.answer(), json({{"id", 1}, {"result", {{"slow", true}}}})) << c.name;
    EXPECT_TRUE(connection.atEnd()) << c.name;
    EXPECT_EQ(connection.finish(), c.expected) << c.name;
  }
}

TEST(ServeConnection, AHostThatHungUpCostsOnlyTheAnswers) {
  // Writing to a socket whose peer is gone raises SIGPIPE, which would end this test program.
  Gate gate;
  TableHandler handler({{"Slow", [&](const json&) -> std::expected<json, std::string> {
                           gate.pass();
                           return json{{"slow", true}};
                         }}});
  ServedConnection connection(handler);
  connection.request(1, "Slow");
  connection.request(2, "Slow");
  // With both requests inside the handler, the hang-up is certain to come before either answer is
  // written.
  ASSERT_TRUE(gate.waitForWaiting(2));
  connection.hangUp();
  gate.open();
  EXPECT_EQ(connection.finish(), ConnectionEnd::EndOfInput);
}

}  // namespace
}  // namespace plugin::server
