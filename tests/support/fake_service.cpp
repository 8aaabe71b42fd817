#include "support/fake_service.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <charconv>

namespace test_support {

namespace {

using namespace std::chrono_literals;

// Patient beyond any test, so that only the test itself decides when a client gives up;
// stop() still ends every wait at once.
common::HttpsListener::Settings settingsFor(std::chrono::milliseconds idle) {
  return {
      .handshake = 60s,
      .write = 60s,
      .http = {.maxHeadBytes = 64 * 1024, .maxBodyBytes = 256 * 1024 * 1024, .idle = idle, .request = 5min},
      .maxConnections = 1024,
  };
}

bool sameName(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

RecordedRequest recorded(common::HttpRequest request, int connection) {
  RecordedRequest record{.method = std::move(request.method),
                         .target = std::move(request.target),
                         .path = {},
                         .query = {},
                         .version = std::move(request.version),
                         .headers = std::move(request.headers),
                         .body = std::move(request.body),
                         .connection = connection,
                         .arrived = std::chrono::steady_clock::now()};
  std::size_t question = record.target.find('?');
  record.path = record.target.substr(0, question);
  if (question != std::string::npos) record.query = record.target.substr(question + 1);
  return record;
}

// The body in chunks, as an answer that does not know its length beforehand sends it.
std::string chunkedText(const Answer& answer, bool closes) {
  constexpr std::size_t kChunk = 64 * 1024;
  std::string text = base::format("HTTP/1.1 %d %s\r\nTransfer-Encoding: chunked\r\n", answer.status, answer.reason);
  for (const auto& [name, value] : answer.headers) text += name + ": " + value + "\r\n";
  if (closes) text += "Connection: close\r\n";
  text += "\r\n";
  for (std::size_t at = 0; at < answer.body.size(); at += kChunk) {
    std::string_view chunk = std::string_view(answer.body).substr(at, kChunk);
    char size[17];
    auto written = std::to_chars(size, size + sizeof size, chunk.size(), 16);
    text.append(size, written.ptr).append("\r\n").append(chunk).append("\r\n");
  }
  return text + "0\r\n\r\n";
}

// The answer's bytes; with `breakOffBody`, only the head and the first half of the body.
std::string answerText(const Answer& answer, bool closes) {
  if (answer.chunked) return chunkedText(answer, closes);
  std::string text = common::responseText(
      {.status = answer.status, .reason = answer.reason, .headers = answer.headers, .body = answer.body}, closes,
      false);
  if (answer.breakOffBody) text.resize(text.size() - (answer.body.size() - answer.body.size() / 2));
  return text;
}

// Writes the answer; with `stallMidBody`, the head and half the body, and the rest after
// the stall.
bool write(common::Connection& connection, const Answer& answer, bool closes) {
  std::string text = answerText(answer, closes);
  if (answer.stallMidBody.count() <= 0) return connection.write(text);
  std::size_t rest = answer.body.size() - answer.body.size() / 2;
  if (answer.breakOffBody) rest = 0;
  std::string_view sent(text);
  if (!connection.write(sent.substr(0, sent.size() - rest))) return false;
  connection.pause(answer.stallMidBody);
  return connection.write(sent.substr(sent.size() - rest));
}

}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (sameName(key, name)) return value;
  }
  return std::nullopt;
}

FakeService::FakeService(std::chrono::milliseconds idle) {
  if (!certificate_.valid()) return;
  auto server = std::make_unique<common::HttpsListener>(settingsFor(idle), [this](common::Connection& connection) {
    converse(connection);
  });
  if (auto started = server->start("127.0.0.1", 0, certificate_.certificate(), certificate_.key()); !started) {
    ADD_FAILURE() << "cannot start the fake service: " << started.error().message;
    return;
  }
  server_ = std::move(server);
}

FakeService::~FakeService() {
  if (server_) server_->stop();
}

std::string FakeService::address() const { return "127.0.0.1:" + std::to_string(port()); }

int FakeService::port() const { return server_ ? server_->port() : 0; }

const std::string& FakeService::certificateFile() const { return certificate_.file(); }

void FakeService::enqueue(Answer answer) {
  std::lock_guard lock(mutex_);
  common_.push_back(std::move(answer));
}

void FakeService::enqueue(const std::string& method, const std::string& path, Answer answer) {
  std::lock_guard lock(mutex_);
  byRoute_[{method, path}].push_back(std::move(answer));
}

void FakeService::setDefaultAnswer(Answer answer) {
  std::lock_guard lock(mutex_);
  default_ = std::move(answer);
}

std::vector<RecordedRequest> FakeService::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

bool FakeService::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return arrived_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

int FakeService::connections() const { return server_ ? int(server_->acceptedConnections()) : 0; }

void FakeService::forwardTo(Upstream upstream) {
  std::lock_guard lock(mutex_);
  upstream_ = std::move(upstream);
}

std::pair<Answer, std::size_t> FakeService::answerFor(RecordedRequest request) {
  Upstream upstream;
  {
    std::lock_guard lock(mutex_);
    upstream = upstream_;
  }
  // Outside the lock: the service behind may take its time.
  std::optional<Answer> forwarded;
  if (upstream) forwarded = upstream(request);
  std::lock_guard lock(mutex_);
  std::size_t index = requests_.size();
  requests_.push_back(std::move(request));
  arrived_.notify_all();
  auto take = [](std::deque<Answer>& queue) {
    Answer answer = std::move(queue.front());
    queue.pop_front();
    return answer;
  };
  const RecordedRequest& recorded = requests_.back();
  if (auto route = byRoute_.find({recorded.method, recorded.path}); route != byRoute_.end() && !route->second.empty()) {
    return {take(route->second), index};
  }
  if (!common_.empty()) return {take(common_), index};
  return {forwarded.value_or(default_), index};
}

void FakeService::markAnswered(std::size_t index) {
  auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(mutex_);
  requests_[index].answered = now;
}

void FakeService::converse(common::Connection& connection) {
  for (;;) {
    auto request = connection.next();
    if (!request) {
      if (request.error()) {
        connection.refuseAndClose(
            common::responseText({.status = request.error()->status, .body = request.error()->message}, true, false));
      }
      return;
    }
    bool closes = !request->keepsAlive();
    auto [answer, index] = answerFor(recorded(std::move(*request), connection.number()));
    connection.pause(answer.delay);
    markAnswered(index);
    if (answer.hangUpUnanswered || !write(connection, answer, closes) || answer.breakOffBody || closes) return;
  }
}

}  // namespace test_support
