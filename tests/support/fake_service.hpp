#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/https_listener.hpp"
#include "support/test_certificate.hpp"

namespace test_support {

using common::HeaderLines;

// One scripted answer. The status line is written exactly as "HTTP/1.1 <status> <reason>";
// Content-Length is added (except for 1xx, 204 and 304, and a chunked answer), then `headers`
// as given, and "Connection: close" when the request asked for it.
struct Answer {
  int status = 200;
  std::string reason = "OK";
  std::string body{};
  HeaderLines headers{};
  std::chrono::milliseconds delay{0};         // waited before the answer is written
  bool breakOffBody = false;                  // declare the whole body, send half, hang up
  bool hangUpUnanswered = false;              // take the request, then close without a byte of answer
  std::chrono::milliseconds stallMidBody{0};  // write the head and half the body, wait, then the rest
  bool chunked = false;  // the body in chunks of 64 KiB under "Transfer-Encoding: chunked", no length
};

// A request exactly as it arrived.
struct RecordedRequest {
  std::string method;
  std::string target;  // as on the request line, undecoded
  std::string path;    // target before "?"
  std::string query;   // target after "?", undecoded; "" when there is none
  std::string version;
  HeaderLines headers;  // in arrival order, names as sent
  std::string body;
  int connection = 0;  // which accepted connection carried it, from 1
  // When it was read whole, and when its answer began to leave (after the answer's delay);
  // what the service saw of requests in flight at once.
  std::chrono::steady_clock::time_point arrived{};
  std::chrono::steady_clock::time_point answered{};

  // The first value of the header, whatever the case of its name.
  std::optional<std::string> header(std::string_view name) const;
};

// A stand-in for the Orvant service: HTTPS (HTTP/1.1 with keep-alive) on 127.0.0.1 at a
// free port, with a certificate of its own, answering from a script and recording every
// request. It serves on the tools' HTTPS listener, so requests are read as strictly as the
// sandbox reads them; one that cannot be framed is refused with its status and the
// connection closed. Safe to use from several threads; the destructor stops it and joins
// its threads.
//
//   FakeService service;
//   setenv("SSL_CERT_FILE", service.certificateFile().c_str(), 1);
//   service.enqueue({406, "Not Acceptable"});
//   service.enqueue("GET", "/api/v2/alert/1", {200, "OK", R"({"response":{}})"});
//   ... point a client at service.address() ...
//   service.requests(), service.connections()
//
// An answer is taken from the queue of the request's method and path first, then from the
// common queue, and when both are empty the default answer (200 OK, empty body) is given.
// With `forwardTo`, it stands in front of another service instead: every request is handed
// to that one first, whose answer is the default, so that a scripted answer (a hang-up)
// replaces the answer of a request the service behind it carried out.
class FakeService {
 public:
  // `idle` is how long a kept-alive connection may wait for its next request before the
  // service ends it, with TLS's close message, as a real service does.
  explicit FakeService(std::chrono::milliseconds idle = std::chrono::minutes(10));
  ~FakeService();
  FakeService(const FakeService&) = delete;
  FakeService& operator=(const FakeService&) = delete;

  std::string address() const;  // "127.0.0.1:<port>"
  int port() const;
  const std::string& certificateFile() const;

  void enqueue(Answer answer);
  void enqueue(const std::string& method, const std::string& path, Answer answer);
  void setDefaultAnswer(Answer answer);
  using Upstream = std::function<Answer(const RecordedRequest& request)>;
  void forwardTo(Upstream upstream);

  std::vector<RecordedRequest> requests() const;
  // Waits until at least `count` requests have arrived; false when the time ran out.
  bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;
  int connections() const;

 private:
  void converse(common::Connection& connection);
  // The answer, and where the request is recorded.
  std::pair<Answer, std::size_t> answerFor(RecordedRequest request);
  void markAnswered(std::size_t index);

  TestCertificate certificate_;
  mutable std::mutex mutex_;
  mutable std::condition_variable arrived_;
  std::deque<Answer> common_;
  std::map<std::pair<std::string, std::string>, std::deque<Answer>> byRoute_;
  Answer default_;
  Upstream upstream_;
  std::vector<RecordedRequest> requests_;
  std::unique_ptr<common::HttpsListener> server_;  // last: stops before the state it serves
};

}  // namespace test_support
