#pragma once

#include <curl/curl.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "client/config.hpp"
#include "client/orvanter.hpp"

namespace orvant {

// One answer as it came back: the status line as the server wrote it ("404 Not Found"),
// the body, and why the body broke off when it did (then the body is not kept whole).
struct Answer {
  long status = 0;
  std::string statusLine;
  std::string body;
  std::optional<std::string> bodyError;
};

// The one HTTP/1.1 transport behind every copy of a client: a pool of request handles that
// calls on any thread take and give back, each keeping its connection open for the next
// call that takes it, and a libcurl share handle that caches name lookups for all of them.
// It sends each request at most once: libcurl's own re-send on a fresh connection is
// refused once any byte of the request was written, since the service may already have
// taken it. A kept connection that the service closed while it was idle is not used.
class Transport {
 public:
  static base::Result<std::unique_ptr<Transport>> make(const Config& config, TransferBounds bounds = {});
  ~Transport();
  Transport(const Transport&) = delete;
  Transport& operator=(const Transport&) = delete;

  // A transport failure is the error; any answer, whatever its status, is a value.
  base::Result<Answer> send(const Request& request) const;

 private:
  struct Settings {
    std::string proxy;
    bool skipTLSVerify = false;
    std::string caFile;
    std::string caPath;
    TransferBounds bounds;
  };
  struct ShareLocks {
    std::array<std::mutex, static_cast<std::size_t>(CURL_LOCK_DATA_LAST)> byData;
  };

  struct Pooled;
  // A request handle out of the pool for one call; it goes back when the call ends.
  class Lease;

  Transport(Settings settings, CURLSH* share, std::unique_ptr<ShareLocks> locks);
  // What every call shares, set once on a new request handle.
  void prepare(Pooled& pooled) const;

  Settings settings_;
  CURLSH* share_;
  std::unique_ptr<ShareLocks> locks_;
  mutable std::mutex idleMutex_;
  mutable std::vector<std::unique_ptr<Pooled>> idle_;  // guarded by idleMutex_
};

// Header names compare without regard to case.
bool sameHeaderName(std::string_view a, std::string_view b);

// The length a request declares on the wire, when it declares one: its body's, or zero
// for a bodiless request whose method defines content.
std::optional<std::size_t> declaredLength(const Request& request);

}  // namespace orvant
