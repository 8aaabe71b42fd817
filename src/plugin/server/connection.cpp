#include "plugin/server/connection.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/log.hpp"
#include "plugin/server/line_splitter.hpp"
#include "plugin/server/memory.hpp"
#include "plugin/server/request.hpp"
#include "plugin/server/worker_pool.hpp"

namespace plugin::server {

namespace {

constexpr std::size_t kReadChunkBytes = 64 * 1024;

// A request or answer this long leaves enough freed memory behind to be worth handing back
// at once.
constexpr std::size_t kLargeRequestBytes = 1024 * 1024;

using Clock = std::chrono::steady_clock;

// How long one send may block before the writer looks whether a stop has come.
constexpr auto kSendSlice = std::chrono::milliseconds(200);

// Writes answer lines whole, one writer at a time. Once the host is gone, or after a stop
// it has left its answers unread past the grace, the remaining answers are dropped.
class AnswerWriter {
 public:
  AnswerWriter(int fd, int stopFd, std::chrono::milliseconds graceAfterStop)
      : fd_(fd), stopFd_(stopFd), graceAfterStop_(graceAfterStop) {
    timeval slice{0, std::chrono::duration_cast<std::chrono::microseconds>(kSendSlice).count()};
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &slice, sizeof slice);
  }

  void write(std::string answer) {
    answer += '\n';
    std::lock_guard lock(mutex_);
    if (lost_) return;
    if (!sendAll(answer)) lost_ = true;
  }

 private:
  bool sendAll(std::string_view bytes) {
    while (!bytes.empty()) {
      // No SIGPIPE: a host that hung up must not take the plug-in down before it cleans up.
      ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent > 0) {
        bytes.remove_prefix(static_cast<std::size_t>(sent));
      } else if (sent < 0 && errno == EINTR) {
        continue;
      } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        if (graceIsOver()) return false;
      } else {
        base::log("[WARN] the host connection is gone; answers still to come are dropped");
        return false;
      }
    }
    return true;
  }

  // Without a stop a host may take as long as it likes to read; after one, only the grace.
  bool graceIsOver() {
    if (!giveUpAt_) {
      pollfd stop{stopFd_, POLLIN, 0};
      if (::poll(&stop, 1, 0) <= 0) return false;
      giveUpAt_ = Clock::now() + graceAfterStop_;
    }
    if (Clock::now() < *giveUpAt_) return false;
    base::logf("[WARN] the host has read no answer for %d ms after the stop; answers still to come are dropped",
               static_cast<std::int64_t>(graceAfterStop_.count()));
    return true;
  }

  int fd_;
  int stopFd_;
  std::chrono::milliseconds graceAfterStop_;
  std::mutex mutex_;
  bool lost_ = false;
  std::optional<Clock::time_point> giveUpAt_;
};

std::string serveRequest(RequestHandler& handler, Request& request) {
  // A handler that throws fails its own request and nothing else.
  try {
    auto result = handler.handle(request.method, std::move(request.params));
    if (!result) return errorAnswer(request.id, result.error());
    return resultAnswer(request.id, std::move(*result));
  } catch (const std::exception& error) {
    base::logf("[ERROR] serving %s threw an exception", request.method);
    return errorAnswer(request.id, base::format("internal error while serving %s: %s", request.method,
                                                std::string_view(error.what())));
  } catch (...) {
    base::logf("[ERROR] serving %s threw an exception", request.method);
    return errorAnswer(request.id, base::format("internal error while serving %s", request.method));
  }
}

bool isBlank(std::string_view line) { return line.find_first_not_of(" \t\r") == std::string_view::npos; }

class Session {
 public:
  Session(int fd, RequestHandler& handler, int stopFd, const ConnectionOptions& options)
      : fd_(fd),
        handler_(handler),
        maxMessageBytes_(options.maxMessageBytes),
        splitter_(options.maxMessageBytes),
        writer_(fd, stopFd, options.answerGraceAfterStop),
        pool_(options.workers) {}

  ConnectionEnd run(int stopFd) {
    ConnectionEnd end = readUntilEnd(stopFd);
    pool_.finish();
    return end;
  }

 private:
  ConnectionEnd readUntilEnd(int stopFd) {
    std::vector<char> buffer(kReadChunkBytes);
    auto sink = [this](const Line& line) { take(line); };
    for (;;) {
      pollfd watched[2] = {{fd_, POLLIN, 0}, {stopFd, POLLIN, 0}};
      if (::poll(watched, 2, -1) < 0) {
        if (errno == EINTR) continue;
        base::log("[ERROR] waiting for requests failed; the connection ends");
        return ConnectionEnd::EndOfInput;
      }
      if (watched[1].revents != 0) return ConnectionEnd::Stopped;
      if (watched[0].revents == 0) continue;

      ssize_t got = ::read(fd_, buffer.data(), buffer.size());
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (got <= 0) {
        splitter_.finish(sink);
        return shutdown_ ? ConnectionEnd::Shutdown : ConnectionEnd::EndOfInput;
      }
      splitter_.feed(std::string_view(buffer.data(), static_cast<std::size_t>(got)), sink);
      if (shutdown_) return ConnectionEnd::Shutdown;
    }
  }

  void take(const Line& line) {
    if (shutdown_) return;  // nothing after Shutdown is taken
    if (line.tooLong) {
      base::log("[WARN] refused a request over the size limit");
      writer_.write(errorAnswer(kNoId, base::format("message larger than %d bytes refused",
                                                    static_cast<std::int64_t>(maxMessageBytes_))));
      return;
    }
    if (isBlank(line.text)) return;

    auto request = parseRequest(line.text);
    if (!request) {
      base::logf("[WARN] refused a request: %s", request.error().message);
      answer(errorAnswer(request.error().id, request.error().message), request.error().id);
      return;
    }
    if (request->method == "Shutdown") {
      answer(resultAnswer(request->id, "{}"), request->id, request->method);
      shutdown_ = true;
      return;
    }
    bool large = line.text.size() >= kLargeRequestBytes;
    pool_.submit([this, large, request = std::move(*request)]() mutable {
      {
        Request served = std::move(request);
        std::string line = serveRequest(handler_, served);
        large = large || line.size() >= kLargeRequestBytes;
        answer(std::move(line), served.id, served.method);
      }
      if (large) returnFreedMemory();
    });
  }

  // The host refuses a line over the bound, as the plug-in does: such an answer is replaced
  // by an error that fits, with the id when even that fits. An id and a method name may
  // each be nearly as long as the request line.
  void answer(std::string line, std::string_view id, std::string_view method = {}) {
    if (line.size() <= maxMessageBytes_) return writer_.write(std::move(line));
    auto bound = static_cast<std::int64_t>(maxMessageBytes_);
    base::logf("[ERROR] an answer of %d bytes is over the bound of %d; an error is sent instead",
               static_cast<std::int64_t>(line.size()), bound);
    std::string unnamed = base::format("answer larger than %d bytes not sent", bound);
    std::string refusal = errorAnswer(id, method.empty() ? unnamed
                                                         : base::format("answer to %s larger than %d bytes not sent",
                                                                        method, bound));
    if (refusal.size() > maxMessageBytes_) refusal = errorAnswer(kNoId, unnamed);
    writer_.write(std::move(refusal));
  }

  int fd_;
  RequestHandler& handler_;
  std::size_t maxMessageBytes_;
  LineSplitter splitter_;
  AnswerWriter writer_;
  WorkerPool pool_;  // last: its threads use the writer and must end before it goes
  bool shutdown_ = false;
};

}  // namespace

ConnectionEnd serveConnection(int fd, RequestHandler& handler, int stopFd, ConnectionOptions options) {
  Session session(fd, handler, stopFd, options);
  return session.run(stopFd);
}

}  // namespace plugin::server
