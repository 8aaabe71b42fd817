#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host {

using Clock = std::chrono::steady_clock;

// Reads one chunk from `fd`, waiting until `deadline`: the number of bytes read, 0 at the
// end of input, nothing at the deadline.
std::optional<std::size_t> readBefore(int fd, char* buffer, std::size_t size, Clock::time_point deadline);

// Calls `onLine` for each line (without its '\n') that arrives on `fd` until its end, then
// for an unfinished last line; `pending` is what was read before. Once `stop` is set, what
// has already arrived is passed on and the reading ends, so that a descriptor some other
// process keeps open cannot hold the reader forever.
void forEachLine(int fd, std::string pending, const std::function<void(const std::string&)>& onLine,
                 const std::atomic<bool>& stop);

// The parts of `text` between the separators, empty ones included.
std::vector<std::string_view> splitOn(std::string_view text, char separator);

// Sends all of `bytes` on a socket; false when the other side is gone.
bool sendAll(int socket, std::string_view bytes);

}  // namespace host
