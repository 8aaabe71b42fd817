#include "support/fake_service.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <thread>

namespace test_support {

namespace {

constexpr std::size_t kMaxHeadBytes = 64 * 1024;
constexpr std::chrono::milliseconds kPauseSlice{10};

bool sameName(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Reads one TLS connection; what follows a request stays buffered for the next one.
class TlsReader {
 public:
  explicit TlsReader(SSL* ssl) : ssl_(ssl) {}

  // The request line and headers, without the blank line that ends them.
  std::optional<std::string> head() {
    std::size_t end;
    while ((end = buffer_.find("\r\n\r\n")) == std::string::npos) {
      if (buffer_.size() > kMaxHeadBytes || !fill()) return std::nullopt;
    }
    std::string head = buffer_.substr(0, end);
    buffer_.erase(0, end + 4);
    return head;
  }

  std::optional<std::string> take(std::size_t count) {
    while (buffer_.size() < count) {
      if (!fill()) return std::nullopt;
    }
    std::string bytes = buffer_.substr(0, count);
    buffer_.erase(0, count);
    return bytes;
  }

 private:
  bool fill() {
    char chunk[16 * 1024];
    int read = SSL_read(ssl_, chunk, sizeof chunk);
    if (read <= 0) return false;
    buffer_.append(chunk, static_cast<std::size_t>(read));
    return true;
  }

  SSL* ssl_;
  std::string buffer_;
};

std::vector<std::string_view> lines(std::string_view head) {
  std::vector<std::string_view> result;
  while (true) {
    std::size_t end = head.find("\r\n");
    result.push_back(head.substr(0, end));
    if (end == std::string_view::npos) return result;
    head.remove_prefix(end + 2);
  }
}

std::optional<RecordedRequest> parseHead(std::string_view head) {
  auto all = lines(head);
  std::string_view requestLine = all.front();
  std::size_t first = requestLine.find(' ');
  std::size_t last = requestLine.rfind(' ');
  if (first == std::string_view::npos || first == last) return std::nullopt;
  RecordedRequest request;
  request.method = requestLine.substr(0, first);
  request.target = requestLine.substr(first + 1, last - first - 1);
  request.version = requestLine.substr(last + 1);
  std::size_t question = request.target.find('?');
  request.path = request.target.substr(0, question);
  if (question != std::string::npos) request.query = request.target.substr(question + 1);
  for (std::size_t i = 1; i < all.size(); ++i) {
    std::size_t colon = all[i].find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    request.headers.emplace_back(all[i].substr(0, colon), trimmed(all[i].substr(colon + 1)));
  }
  return request;
}

// A body the fixture cannot delimit (chunked, or a length that is no number) ends the
// connection: the client under test never sends one.
std::optional<std::size_t> bodyLength(const RecordedRequest& request) {
  if (request.header("Transfer-Encoding")) return std::nullopt;
  auto length = request.header("Content-Length");
  if (!length) return 0;
  if (length->empty() || !std::ranges::all_of(*length, [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  return std::stoull(*length);
}

std::optional<RecordedRequest> readRequest(TlsReader& reader, int connection) {
  auto head = reader.head();
  if (!head) return std::nullopt;
  auto request = parseHead(*head);
  if (!request) return std::nullopt;
  auto length = bodyLength(*request);
  if (!length) return std::nullopt;
  auto body = reader.take(*length);
  if (!body) return std::nullopt;
  request->body = std::move(*body);
  request->connection = connection;
  return request;
}

bool declaresLength(int status) { return status >= 200 && status != 204 && status != 304; }

bool writeAll(SSL* ssl, std::string_view bytes) {
  while (!bytes.empty()) {
    int written = SSL_write(ssl, bytes.data(), static_cast<int>(bytes.size()));
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

template <typename Pause>
bool writeAnswer(SSL* ssl, const Answer& answer, Pause pause) {
  std::string head = "HTTP/1.1 " + std::to_string(answer.status) + " " + answer.reason + "\r\n";
  if (declaresLength(answer.status)) head += "Content-Length: " + std::to_string(answer.body.size()) + "\r\n";
  for (const auto& [name, value] : answer.headers) head += name + ": " + value + "\r\n";
  head += "\r\n";
  std::string_view body = answer.body;
  if (answer.breakOffBody) body = body.substr(0, body.size() / 2);
  if (answer.stallMidBody.count() > 0) {
    std::string_view rest = body.substr(body.size() / 2);
    if (!writeAll(ssl, head.append(body.substr(0, body.size() / 2)))) return false;
    pause(answer.stallMidBody);
    return writeAll(ssl, rest);
  }
  return writeAll(ssl, head.append(body));
}

bool asksToClose(const RecordedRequest& request) {
  auto connection = request.header("Connection");
  return connection && sameName(*connection, "close");
}

}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (sameName(key, name)) return value;
  }
  return std::nullopt;
}

FakeService::FakeService() {
  if (!certificate_.valid()) return;
  context_ = SSL_CTX_new(TLS_server_method());
  if (context_ == nullptr || SSL_CTX_use_certificate(context_, certificate_.certificate()) != 1 ||
      SSL_CTX_use_PrivateKey(context_, certificate_.key()) != 1) {
    ADD_FAILURE() << "cannot set up TLS for the fake service";
    return;
  }
  server_ =
      std::make_unique<LoopbackServer>([this](int socket, int connection) { serve(socket, connection); });
}

FakeService::~FakeService() {
  if (server_) server_->stop();
  SSL_CTX_free(context_);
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

int FakeService::connections() const { return server_ ? server_->connections() : 0; }

std::pair<Answer, std::size_t> FakeService::answerFor(RecordedRequest request) {
  request.arrived = std::chrono::steady_clock::now();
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
  if (auto route = byRoute_.find({recorded.method, recorded.path});
      route != byRoute_.end() && !route->second.empty()) {
    return {take(route->second), index};
  }
  if (!common_.empty()) return {take(common_), index};
  return {default_, index};
}

void FakeService::markAnswered(std::size_t index) {
  auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(mutex_);
  requests_[index].answered = now;
}

void FakeService::pause(std::chrono::milliseconds delay) const {
  auto until = std::chrono::steady_clock::now() + delay;
  for (auto now = std::chrono::steady_clock::now(); now < until && !server_->stopping();
       now = std::chrono::steady_clock::now()) {
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(kPauseSlice, until - now));
  }
}

void FakeService::serve(int socket, int connection) {
  SSL* ssl = SSL_new(context_);
  if (ssl == nullptr) return;
  SSL_set_fd(ssl, socket);
  if (SSL_accept(ssl) == 1) {
    TlsReader reader(ssl);
    while (auto request = readRequest(reader, connection)) {
      bool closes = asksToClose(*request);
      auto [answer, index] = answerFor(std::move(*request));
      pause(answer.delay);
      markAnswered(index);
      if (answer.hangUpUnanswered || !writeAnswer(ssl, answer, [this](auto delay) { pause(delay); }) || answer.breakOffBody || closes) break;
    }
    SSL_shutdown(ssl);
  }
  SSL_free(ssl);
}

}  // namespace test_support
