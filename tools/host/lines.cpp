/*
 * Reads descriptors by line or up to a deadline, sends whole buffers and splits text. forEachLine
 * alternates between readChunk, which appends to its pending text, and passCompleteLines, which
 * takes the finished lines out; another thread can end it through `stop`. A failed read counts as
 * the end of the stream, here and in readBefore.
 */
#include "host/lines.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace host {

namespace {

// How often a blocked reader looks at its stop flag.
constexpr int kStopCheckMillis = 50;

// Nothing means that no bytes came this time and the stream may go on; End is final.
enum class Chunk { Data, End, Nothing };

Chunk readChunk(int fd, std::string& into, int waitMillis) {
  pollfd watched{fd, POLLIN, 0};
  int ready = ::poll(&watched, 1, waitMillis);
  if (ready < 0) return errno == EINTR ? Chunk::Nothing : Chunk::End;
  if (ready == 0) return Chunk::Nothing;
  char buffer[64 * 1024];
  ssize_t got = ::read(fd, buffer, sizeof buffer);
  if (got < 0) return errno == EINTR || errno == EAGAIN ? Chunk::Nothing : Chunk::End;
  if (got == 0) return Chunk::End;
  into.append(buffer, static_cast<std::size_t>(got));
  return Chunk::Data;
}

// From "ab\ncd" it passes "ab" and leaves "cd" for the next chunk to complete. The erase comes
// once, after the loop, so the rest is not moved for each line.
void passCompleteLines(std::string& pending, const std::function<void(const std::string&)>& onLine) {
  std::size_t start = 0;
  for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
    onLine(pending.substr(start, end - start));
  }
  pending.erase(0, start);
}

}  // namespace

// Nothing means the deadline passed; 0 means the end of the stream or a failure.
std::optional<std::size_t> readBefore(int fd, char* buffer, std::size_t size, Clock::time_point deadline) {
  for (;;) {
    // Rounded up, so that a wait that ends early is not mistaken for the deadline.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd watched{fd, POLLIN, 0};
    int ready = ::poll(&watched, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) continue;  // the loop looks at the clock again
    if (ready < 0) return 0;
    ssize_t got = ::read(fd, buffer, size);
    if (got < 0 && errno == EINTR) continue;
    return got < 0 ? 0 : static_cast<std::size_t>(got);
  }
}

void forEachLine(int fd, std::string pending, const std::function<void(const std::string&)>& onLine,
                 const std::atomic<bool>& stop) {
  for (;;) {
    passCompleteLines(pending, onLine);
    // Once stopped, it no longer waits but still takes what is already in the pipe; the loop ends
    // when nothing is left.
    Chunk chunk = readChunk(fd, pending, stop ? 0 : kStopCheckMillis);
    if (chunk == Chunk::End || (chunk == Chunk::Nothing && stop)) break;
  }
  passCompleteLines(pending, onLine);
  // The last line may lack its line break.
  if (!pending.empty()) onLine(pending);
}

bool sendAll(int socket, std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL makes a closed peer an error here rather than a SIGPIPE that would end the
    // process. The call may take only part of the bytes, hence the loop.
    ssize_t sent = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// "a,b," gives "a", "b" and ""; an empty text gives one empty part. The parts point into `text`
// and are valid only as long as its characters are.
std::vector<std::string_view> splitOn(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t at; (at = text.find(separator, start)) != std::string_view::npos; start = at + 1) {
    parts.push_back(text.substr(start, at - start));
  }
  parts.push_back(text.substr(start));
  return parts;
}

}  // namespace host
