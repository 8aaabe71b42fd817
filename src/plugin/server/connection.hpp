#pragma once

#include <chrono>
#include <cstddef>

#include "plugin/handler.hpp"

namespace plugin::server {

inline constexpr std::size_t kMaxMessageBytes = std::size_t{64} << 20;
inline constexpr std::size_t kConcurrentRequests = 16;
inline constexpr std::chrono::milliseconds kAnswerGraceAfterStop = std::chrono::seconds(5);

struct ConnectionOptions {
  std::size_t workers = kConcurrentRequests;
  std::size_t maxMessageBytes = kMaxMessageBytes;  // of a request line and of an answer line
  std::chrono::milliseconds answerGraceAfterStop = kAnswerGraceAfterStop;
};

enum class ConnectionEnd { Shutdown, EndOfInput, Stopped };

// Serves the JSON-lines protocol on the connected stream socket `fd`: reads requests, runs
// them on the handler up to `options.workers` at once, and writes each answer whole, in the
// order they finish. Lines that cannot be served get an error answer and the connection
// goes on; so does an answer over `maxMessageBytes`, which is never written. `Shutdown` is
// answered here and never reaches the handler.
//
// Reading stops at Shutdown, at the end of input, or as soon as `stopFd` (-1 for none)
// becomes readable; every request taken until then is still run and answered before this
// returns. Once `stopFd` is readable, answers wait at most `answerGraceAfterStop` in all for
// a host that does not read them, and are dropped after that (`fd` gets a send time-out
// for this). The caller keeps ownership of both descriptors.
ConnectionEnd serveConnection(int fd, RequestHandler& handler, int stopFd = -1, ConnectionOptions options = {});

}  // namespace plugin::server
