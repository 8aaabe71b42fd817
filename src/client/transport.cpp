#include "client/transport.hpp"

#include <poll.h>
#include <sys/mman.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>
#include <utility>

#include "client/url.hpp"

namespace orvant {

namespace {

constexpr std::string_view kMethodsWithContent[] = {"POST", "PUT", "PATCH"};

// Request handles kept for reuse; one per call in flight is made, and beyond this many
// idle ones a returned handle is released with its connection.
constexpr std::size_t kIdleHandles = 64;

void initialiseCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// A proxy that does not parse is no proxy; the empty text also tells libcurl to ignore
// the proxy variables of the environment.
std::string proxyFrom(const std::string& httpProxy) {
  if (httpProxy.empty()) return {};
  auto url = Url::parse(httpProxy, CURLU_NON_SUPPORT_SCHEME);
  return url ? url->text() : std::string();
}

// libcurl does not read these itself; the platform's TLS does, so the client does too.
std::string environmentText(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

void lockShare(CURL*, curl_lock_data data, curl_lock_access, void* locks) {
  static_cast<std::mutex*>(locks)[data].lock();
}

void unlockShare(CURL*, curl_lock_data data, void* locks) { static_cast<std::mutex*>(locks)[data].unlock(); }

struct HeaderListRelease {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, HeaderListRelease>;

bool hasHeader(const Request& request, std::string_view name) {
  return std::ranges::any_of(request.headers, [&](const auto& header) { return sameHeaderName(header.first, name); });
}

// The request's own headers, and blanks that keep libcurl from adding any of its own to a
// request that carries content: no "Expect: 100-continue" and no form content type. Without
// content libcurl adds neither, and every blank line is one more that it searches per call.
base::Result<HeaderList> headersFor(const Request& request) {
  HeaderList list;
  auto append = [&](const std::string& line) {
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (grown == nullptr) return false;
    list.release();
    list.reset(grown);
    return true;
  };
  bool complete = true;
  for (const auto& [name, value] : request.headers) complete = complete && append(name + ": " + value);
  if (declaredLength(request)) {
    complete = complete && append("Expect:");
    if (!hasHeader(request, "Content-Type")) complete = complete && append("Content-Type:");
  }
  if (!complete) return base::fail("out of memory building request headers");
  return list;
}

// The time as the silence bound reads it, at each wake-up of a transfer: the kernel's coarse
// monotonic clock, good to a few milliseconds, costs a fraction of the exact one.
std::chrono::nanoseconds coarseNow() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// Answers up to this size, nearly all of them, are kept in the body as they arrive; the rest
// of a longer one goes to a Spill.
constexpr std::size_t kHeldInBody = std::size_t{1} << 20;

// The part of a long answer beyond kHeldInBody. A string that grows by doubling holds its
// old and its new copy at once, up to twice the answer; these pages are mapped for all the
// room the answer may take (only those written become resident) and fill in place, and at
// the end they are copied into the body a step at a time, each step unmapped once copied,
// so that the answer is held about once at every moment.
class Spill {
 public:
  Spill() = default;
  ~Spill() { release(); }
  Spill(Spill&& other) noexcept { *this = std::move(other); }
  Spill& operator=(Spill&& other) noexcept {
    if (this != &other) {
      release();
      pages_ = std::exchange(other.pages_, nullptr);
      mapped_ = std::exchange(other.mapped_, 0);
      size_ = std::exchange(other.size_, 0);
    }
    return *this;
  }

  bool active() const { return pages_ != nullptr; }
  std::size_t size() const { return size_; }

  // Maps `room` bytes; false when they cannot be, and the answer stays in the body.
  bool start(std::size_t room) {
    void* mapped = ::mmap(nullptr, room, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapped == MAP_FAILED) return false;
    pages_ = static_cast<char*>(mapped);
    mapped_ = room;
    return true;
  }

  // Within the room mapped: the answer's bound is held before.
  void append(const char* data, std::size_t bytes) {
    std::memcpy(pages_ + size_, data, bytes);
    size_ += bytes;
  }

  void moveInto(std::string& body) {
    constexpr std::size_t kStep = std::size_t{8} << 20;  // a whole number of pages
    if (!active()) return;
    body.reserve(body.size() + size_);
    for (std::size_t at = 0; at < size_; at += kStep) {
      bool last = size_ - at <= kStep;
      body.append(pages_ + at, last ? size_ - at : kStep);
      ::munmap(pages_ + at, last ? mapped_ - at : kStep);
    }
    pages_ = nullptr;
    mapped_ = size_ = 0;
  }

  void release() {
    if (active()) ::munmap(pages_, mapped_);
    pages_ = nullptr;
    mapped_ = size_ = 0;
  }

 private:
  char* pages_ = nullptr;
  std::size_t mapped_ = 0;
  std::size_t size_ = 0;
};

// What arrives while one request is under way.
struct Exchange {
  CURL* handle = nullptr;
  Answer answer;
  Spill spill;  // what of the body is not in answer.body yet
  long lastStatus = 0;
  bool headersDone = false;
  int sendings = 0;
  bool sentAgainRefused = false;
  std::size_t answerBound = 0;
  bool tooLarge = false;
  // The bytes of the answer's head so far; libcurl's counts leave them out.
  curl_off_t headerBytes = 0;
  bool silent = false;

  // What has arrived of the answer, head and body.
  curl_off_t received() const { return headerBytes + static_cast<curl_off_t>(bodyBytes()); }
  std::size_t bodyBytes() const { return answer.body.size() + spill.size(); }
};

long leadingNumber(std::string_view text) {
  long number = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    number = number * 10 + (c - '0');
  }
  return number;
}

// The status line is kept as the server wrote it; an interim 1xx answer is replaced by
// the final one.
std::size_t onHeaderLine(char* data, std::size_t size, std::size_t count, void* target) {
  auto& exchange = *static_cast<Exchange*>(target);
  exchange.headerBytes += static_cast<curl_off_t>(size * count);
  std::string_view line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    std::size_t space = line.find(' ');
    std::string_view status = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
    while (status.starts_with(' ')) status.remove_prefix(1);
    exchange.answer.statusLine = std::string(status);
    exchange.lastStatus = leadingNumber(status);
    exchange.headersDone = false;
  } else if (line.empty() && exchange.lastStatus >= 200) {
    exchange.headersDone = true;
  }
  return size * count;
}

// An answer that declares its length is refused before its body by libcurl's own bound;
// this one catches an answer that does not.
std::size_t onBodyBytes(char* data, std::size_t size, std::size_t count, void* target) {
  auto& exchange = *static_cast<Exchange*>(target);
  std::size_t bytes = size * count;
  std::string& body = exchange.answer.body;
  if (bytes > exchange.answerBound - exchange.bodyBytes()) {
    exchange.tooLarge = true;
    return CURL_WRITEFUNC_ERROR;
  }
  if (exchange.spill.active() ||
      (body.size() + bytes > kHeldInBody && exchange.spill.start(exchange.answerBound - body.size()))) {
    exchange.spill.append(data, bytes);
  } else {
    body.append(data, bytes);
  }
  return bytes;
}

// Whole seconds as such, shorter bounds (set by tests) in milliseconds.
std::string durationText(std::chrono::milliseconds span) {
  if (span.count() % 1000 == 0) return base::format("%d s", span.count() / 1000);
  return base::format("%d ms", span.count());
}

std::string sizeText(std::size_t bytes) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  if (bytes % kMiB == 0) return base::format("%d MiB", bytes / kMiB);
  return base::format("%d bytes", bytes);
}

// Called each time libcurl is about to send the request. When a reused connection fails
// before any byte of the answer, libcurl sends the request again on a fresh one. That is
// safe only when no byte of the first sending was written: else the service may have taken
// it (a create would be made twice), so the second sending is refused and the failure
// reaches the caller.
int onSending(void* target, char*, char*, int, int) {
  auto& exchange = *static_cast<Exchange*>(target);
  if (++exchange.sendings == 1) return CURL_PREREQFUNC_OK;
  long written = -1;
  curl_easy_getinfo(exchange.handle, CURLINFO_REQUEST_SIZE, &written);
  if (exchange.sendings == 2 && written == 0) return CURL_PREREQFUNC_OK;
  exchange.sentAgainRefused = true;
  return CURL_PREREQFUNC_ABORT;
}

// Whether the connection kept on `socket` is still fit to carry a request: a service that
// closed it while it was idle has left its TLS close message, or the end of the stream, to
// be read. libcurl's own check before reuse takes the unread close message for a live
// connection, and the request sent on it would fail after it may have been written.
bool keptConnectionIsClean(curl_socket_t socket) {
  pollfd kept{socket, POLLIN, 0};
  return ::poll(&kept, 1, 0) == 0;
}

// Gives the handle a text option only when it differs from what the handle last had; libcurl
// keeps its own copy, so the text need not outlive the call.
CURLcode setIfChanged(CURL* handle, CURLoption option, std::optional<std::string>& last, const std::string& value) {
  if (last == value) return CURLE_OK;
  last.reset();
  CURLcode code = curl_easy_setopt(handle, option, value.c_str());
  if (code == CURLE_OK) last = value;
  return code;
}

// A multi handle's failure as the transfer's, as curl_easy_perform words it.
CURLcode asTransferCode(CURLMcode code) {
  return code == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_BAD_FUNCTION_ARGUMENT;
}

// What curl_easy_perform would do, on the handle's own multi handle: the transfer runs until
// it ends or nothing has moved either way for the silence bound, which is looked at each
// time the loop wakes. libcurl's progress callback, the other way to watch a transfer, is
// called a dozen times a request, and libcurl's own low-speed bound averages over seconds
// and would also end a transfer that trickles.
CURLcode transfer(CURLM* multi, CURL* handle, Exchange& exchange, std::chrono::milliseconds silence, bool uploads,
                  curl_socket_t& kept) {
  if (CURLMcode added = curl_multi_add_handle(multi, handle); added != CURLM_OK) return asTransferCode(added);
  curl_off_t moved = -1;
  std::chrono::nanoseconds lastMoved{};
  CURLcode result = CURLE_OK;
  for (;;) {
    int running = 0;
    if (CURLMcode step = curl_multi_perform(multi, &running); step != CURLM_OK) {
      result = asTransferCode(step);
      break;
    }
    if (running == 0) {
      int queued = 0;
      CURLMsg* done = curl_multi_info_read(multi, &queued);
      result = done != nullptr ? done->data.result : CURLE_FAILED_INIT;
      break;
    }
    auto now = coarseNow();
    curl_off_t sent = 0;
    if (uploads) curl_easy_getinfo(handle, CURLINFO_SIZE_UPLOAD_T, &sent);
    if (curl_off_t nowMoved = exchange.received() + sent; nowMoved != moved) {
      moved = nowMoved;
      lastMoved = now;
    }
    auto left = std::chrono::ceil<std::chrono::milliseconds>(silence - (now - lastMoved));
    if (left.count() <= 0) {
      exchange.silent = true;
      result = CURLE_OPERATION_TIMEDOUT;
      break;
    }
    int wait = static_cast<int>(std::min<std::int64_t>(left.count(), INT_MAX));
    if (CURLMcode step = curl_multi_poll(multi, nullptr, 0, wait, nullptr); step != CURLM_OK) {
      result = asTransferCode(step);
      break;
    }
  }
  // The socket of the connection kept for the next call, if one is: libcurl names it only
  // while the handle is still on its multi handle.
  kept = CURL_SOCKET_BAD;
  curl_easy_getinfo(handle, CURLINFO_ACTIVESOCKET, &kept);
  // Taken out before its end, the transfer's connection is closed, never reused.
  curl_multi_remove_handle(multi, handle);
  return result;
}

// Whether a failed call's request may have been taken by the service: it went out (the
// connection was up and the request handed to it; a refused connection or a failed handshake
// comes before that) and no status from 300 up refused it. A failure while the request was
// written, while its answer was awaited (no status, or only an interim 1xx) or while a
// success answer was read leaves its outcome unknown.
bool mayHaveBeenTaken(const Exchange& exchange) { return exchange.sendings > 0 && exchange.lastStatus < 300; }

// Whether a transfer that timed out ran into the bound of the whole transfer rather than
// that of its connection. Timed from before the transfer began, since libcurl's own total
// time is not kept for a transfer cut short while it connects.
bool ranTheWholeBound(std::chrono::steady_clock::time_point began, const TransferBounds& bounds) {
  return bounds.whole.count() > 0 && std::chrono::steady_clock::now() - began >= bounds.whole;
}

constexpr std::string_view kNotSentAgain =
    "the connection closed before any answer arrived; the request was not sent again";

// The failures that a person mends in the setup: the address, or the certificates trusted.
base::Cause causeOf(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT: return base::Cause::Unreachable;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH: return base::Cause::CertificateRefused;
    default: return base::Cause::Unknown;
  }
}

std::string describeFailure(CURLcode code, const char* detail) {
  std::string text = curl_easy_strerror(code);
  if (detail[0] != '\0' && text != detail) {
    text += ": ";
    text += detail;
  }
  return text;
}

}  // namespace

bool sameHeaderName(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

std::optional<std::size_t> declaredLength(const Request& request) {
  if (request.body) return request.body->size();
  if (std::ranges::find(kMethodsWithContent, request.method) != std::end(kMethodsWithContent)) return 0;
  return std::nullopt;
}

base::Result<std::unique_ptr<Transport>> Transport::make(const Config& config, TransferBounds bounds) {
  initialiseCurlOnce();
  CURLSH* share = curl_share_init();
  if (share == nullptr) return base::fail("cannot create the HTTP name lookup cache");
  auto locks = std::make_unique<ShareLocks>();
  curl_share_setopt(share, CURLSHOPT_LOCKFUNC, lockShare);
  curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, unlockShare);
  curl_share_setopt(share, CURLSHOPT_USERDATA, locks->byData.data());
  // Name lookups only. Each pooled request handle keeps its own connection for the next call
  // that takes it, which reuses connections as well as a shared cache would, without
  // locking that cache and walking it whole at the end of every call. TLS sessions are not
  // shared either: concurrent requests raced on the sessions' certificate stacks inside the
  // TLS library (seen under ThreadSanitizer), and kept connections already spare most
  // handshakes.
  curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  Settings settings{proxyFrom(config.HttpProxy), config.SkipTLSVerify, environmentText("SSL_CERT_FILE"),
                    environmentText("SSL_CERT_DIR"), bounds};
  return std::unique_ptr<Transport>(new Transport(std::move(settings), share, std::move(locks)));
}

Transport::Transport(Settings settings, CURLSH* share, std::unique_ptr<ShareLocks> locks)
    : settings_(std::move(settings)), share_(share), locks_(std::move(locks)) {}

// A request handle of the pool, and what its calls write into: set up once, so that the
// handle's pointers stay good while it is idle and a call need not set them again.
struct Transport::Pooled {
  CURL* handle = nullptr;
  // The handle's transfers run on it; it keeps the handle's connection between calls.
  CURLM* multi = nullptr;
  // The socket of the connection that the multi handle keeps from the last call, if any.
  curl_socket_t kept = CURL_SOCKET_BAD;
  Exchange exchange;
  char failure[CURL_ERROR_SIZE] = "";
  // The header lines last handed to libcurl, and the request headers they were made from:
  // calls of one client mostly send the same ones.
  std::vector<std::pair<std::string, std::string>> headersFrom;
  bool headersHadLength = false;
  HeaderList headers;
  // The URL and method the handle was last given (libcurl keeps its own copies), and whether
  // it was last set to send content; a call sets only what differs from its predecessor's.
  std::optional<std::string> url;
  std::optional<std::string> method;
  enum class Content { Unset, None, Declared } content = Content::Unset;

  ~Pooled() {
    if (multi != nullptr) curl_multi_cleanup(multi);
    if (handle != nullptr) curl_easy_cleanup(handle);
  }
};

// The share handle refuses to go while request handles still use it.
Transport::~Transport() {
  idle_.clear();
  curl_share_cleanup(share_);
}

// Everything that is the same for every call is set once, when a handle is made; a call sets
// only what is its own. The handle keeps its link to the share handle, and its multi handle
// its connection and wake-up socket pair, which is what reuse saves; a reset and a full
// set-up per call cost more than the small requests they carry.
void Transport::prepare(Pooled& pooled) const {
  CURL* handle = pooled.handle;
  const TransferBounds& bounds = settings_.bounds;
  curl_easy_setopt(handle, CURLOPT_SHARE, share_);
  // No TLS session is kept for a later handshake: sessions held by pooled handles would be
  // read from several threads, which raced inside the TLS library.
  curl_easy_setopt(handle, CURLOPT_SSL_SESSIONID_CACHE, 0L);
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(handle, CURLOPT_PROXY, settings_.proxy.c_str());
  curl_easy_setopt(handle, CURLOPT_NOPROXY, "");
  // The proxy's own answer to CONNECT must not be taken for the service's status line.
  curl_easy_setopt(handle, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  if (settings_.skipTLSVerify) {
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 0L);
  }
  if (!settings_.caFile.empty()) curl_easy_setopt(handle, CURLOPT_CAINFO, settings_.caFile.c_str());
  if (!settings_.caPath.empty()) curl_easy_setopt(handle, CURLOPT_CAPATH, settings_.caPath.c_str());
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(bounds.connect.count()));
  curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(bounds.whole.count()));
  curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(bounds.answerBytes));
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, pooled.failure);
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, onHeaderLine);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, onBodyBytes);
  curl_easy_setopt(handle, CURLOPT_PREREQFUNCTION, onSending);
  for (CURLoption data : {CURLOPT_HEADERDATA, CURLOPT_WRITEDATA, CURLOPT_PREREQDATA}) {
    curl_easy_setopt(handle, data, &pooled.exchange);
  }
}

class Transport::Lease {
 public:
  explicit Lease(const Transport& transport) : transport_(transport) {
    {
      std::lock_guard lock(transport_.idleMutex_);
      if (!transport_.idle_.empty()) {
        pooled_ = std::move(transport_.idle_.back());
        transport_.idle_.pop_back();
      }
    }
    if (pooled_) return;
    auto made = std::make_unique<Pooled>();
    made->handle = curl_easy_init();
    made->multi = curl_multi_init();
    if (made->handle == nullptr || made->multi == nullptr) return;
    transport_.prepare(*made);
    pooled_ = std::move(made);
  }
  ~Lease() {
    if (!pooled_) return;
    std::lock_guard lock(transport_.idleMutex_);
    if (transport_.idle_.size() < kIdleHandles) transport_.idle_.push_back(std::move(pooled_));
  }
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;

  Pooled* get() const { return pooled_.get(); }

 private:
  const Transport& transport_;
  std::unique_ptr<Pooled> pooled_;
};

base::Result<Answer> Transport::send(const Request& request) const {
  Lease lease(*this);
  Pooled* pooled = lease.get();
  if (pooled == nullptr) return base::fail("cannot create an HTTP request");
  CURL* handle = pooled->handle;
  auto length = declaredLength(request);
  if (!pooled->headers || pooled->headersFrom != request.headers || pooled->headersHadLength != length.has_value()) {
    auto headers = headersFor(request);
    if (!headers) {
      pooled->headers.reset();
      return std::unexpected(headers.error());
    }
    pooled->headers = std::move(*headers);
    pooled->headersFrom = request.headers;
    pooled->headersHadLength = length.has_value();
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, pooled->headers.get());
  }

  const TransferBounds& bounds = settings_.bounds;
  Exchange& exchange = pooled->exchange;
  exchange = Exchange{};
  exchange.handle = handle;
  exchange.answerBound = bounds.answerBytes;
  const char* failure = pooled->failure;
  pooled->failure[0] = '\0';
  CURLcode set = setIfChanged(handle, CURLOPT_URL, pooled->url, request.url);
  if (set == CURLE_OK) set = setIfChanged(handle, CURLOPT_CUSTOMREQUEST, pooled->method, request.method);
  if (set != CURLE_OK) return base::failf("%s \"%s\": %s", request.method, request.url, curl_easy_strerror(set));
  if (length) {
    // The body is not copied by libcurl, so it is given again on every call that has one.
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(*length));
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body ? request.body->data() : "");
    pooled->content = Pooled::Content::Declared;
  } else if (pooled->content != Pooled::Content::None) {
    // What an earlier call's body left set up goes: this request sends none.
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    pooled->content = Pooled::Content::None;
  }

  if (pooled->kept != CURL_SOCKET_BAD && !keptConnectionIsClean(pooled->kept)) {
    // The multi handle goes with the connection it keeps, and a fresh one connects anew.
    CURLM* fresh = curl_multi_init();
    if (fresh == nullptr) return base::fail("cannot create an HTTP request");
    curl_multi_cleanup(pooled->multi);
    pooled->multi = fresh;
  }
  auto began = std::chrono::steady_clock::now();
  CURLcode code = transfer(pooled->multi, handle, exchange, bounds.silence, length.value_or(0) > 0, pooled->kept);
  if (code == CURLE_OK) exchange.spill.moveInto(exchange.answer.body);
  if (code != CURLE_OK) {
    // A body that broke off is not used; what it held goes back now, not at the next call.
    exchange.spill.release();
    // A bound that was met fails the call whatever the status: the answer was not had.
    std::optional<std::string> bound;
    if (exchange.silent) {
      bound = "no data from the service for " + durationText(bounds.silence);
    } else if (exchange.tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
      bound = "answer larger than " + sizeText(bounds.answerBytes) + ", not read";
    } else if (code == CURLE_OPERATION_TIMEDOUT && ranTheWholeBound(began, bounds)) {
      bound = "no whole answer from the service within " + durationText(bounds.whole);
    } else if (code == CURLE_OPERATION_TIMEDOUT) {
      bound = "no connection to the service within " + durationText(bounds.connect);
    }
    std::string cause = bound                       ? *bound
                        : exchange.sentAgainRefused ? std::string(kNotSentAgain)
                                                    : describeFailure(code, failure);
    std::string why = base::format("%s \"%s\": %s", request.method, request.url, cause);
    if (bound || !exchange.headersDone) {
      auto failed = base::fail(std::move(why));
      failed.error().mayHaveTakenEffect = mayHaveBeenTaken(exchange);
      if (!bound) failed.error().cause = causeOf(code);
      return failed;
    }
    exchange.answer.bodyError = std::move(why);
  }
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &exchange.answer.status);
  return std::move(exchange.answer);
}

}  // namespace orvant
