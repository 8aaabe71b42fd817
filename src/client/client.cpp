#include "client/client.hpp"

#include <random>
#include <utility>

#include "client/debug_output.hpp"
#include "client/transport.hpp"
#include "client/url.hpp"

namespace orvant {

struct Client::Shared {
  orvant::Config config;
  std::string baseURL;
  std::optional<Url> base;  // absent when the address names no host
  std::unique_ptr<Transport> transport;
};

namespace {

constexpr int kMaxRetries = 10;
constexpr long kThrottled = 406;

bool isSuccess(long status) { return status >= 200 && status <= 204; }

// libcurl would read "https:///api/v2/" as the host "api"; an address whose host part is
// empty must never reach it.
bool namesNoHost(std::string_view address) { return address.substr(0, address.find_first_of("/?#")).empty(); }

bool isMethodToken(std::string_view method) {
  constexpr std::string_view punctuation = "!#$%&'*+-.^_`|~";
  if (method.empty()) return false;
  for (unsigned char c : method) {
    bool alphanumeric = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!alphanumeric && punctuation.find(static_cast<char>(c)) == std::string_view::npos) return false;
  }
  return true;
}

// A line break in a header value would start a header of its own on the wire.
bool isHeaderValueSafe(std::string_view value) {
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

int jitterMillis() {
  thread_local std::mt19937 engine{std::random_device{}()};
  return std::uniform_int_distribution<int>(0, 49)(engine);
}

// An error text travels into diagnostics and logs whole; a service that answers with a
// page of hundreds of megabytes must not put all of it there.
constexpr std::size_t kErrorBodyShown = 8192;

// The body as an error shows it: whole when short, else its start, cut where no UTF-8
// sequence is split, and a note of how many bytes were left out.
std::string bodyForError(std::string_view body) {
  if (body.size() <= kErrorBodyShown) return std::string(body);
  std::size_t cut = kErrorBodyShown;
  while (cut > 0 && (static_cast<unsigned char>(body[cut]) & 0xC0) == 0x80) --cut;
  return base::format("%s\n... (%d more bytes not shown)", body.substr(0, cut), body.size() - cut);
}

// The one kind of error that carries the service's answer, marked with its status so
// that the not-found test cannot be fooled by a transport error's text.
base::Error serverError(const Answer& answer) {
  std::string text = answer.bodyError
                         ? base::format("server returned %s\n", answer.statusLine)
                         : base::format("server returned %s\n%s\n", answer.statusLine, bodyForError(answer.body));
  base::Error error{std::move(text), answer.status};
  if (answer.status == 401 || answer.status == 403) error.cause = base::Cause::AccessRefused;
  if (answer.status == 409) error.cause = base::Cause::Conflict;
  return error;
}

}  // namespace

Result<Client> NewClient(const Config& config, TransferBounds bounds) {
  auto shared = std::make_shared<Client::Shared>();
  shared->config = config;
  shared->baseURL = "https://" + config.Address + "/api/v2/";
  if (!namesNoHost(config.Address)) {
    auto base = Url::parse(shared->baseURL);
    if (!base) return std::unexpected(base.error());
    shared->base = std::move(*base);
  }
  auto transport = Transport::make(config, bounds);
  if (!transport) return std::unexpected(transport.error());
  shared->transport = std::move(*transport);
  return Client(std::move(shared));
}

Client::Client(std::shared_ptr<const Shared> shared) : shared_(std::move(shared)) {}

const orvant::Config& Client::Config() const { return shared_->config; }

const std::string& Client::BaseURL() const { return shared_->baseURL; }

void Client::Debug(bool on) { debug = on; }

Result<Request> Client::NewRequest(std::string_view method, std::string_view path,
                                   const std::optional<QueryParams>& params, std::optional<std::string> body) const {
  if (!isMethodToken(method)) return base::failf("invalid method \"%s\"", method);
  if (!shared_->base) {
    auto failed = base::failf("%s \"https://%s\": no host in request URL", method, path);
    failed.error().cause = base::Cause::Unreachable;
    return failed;
  }
  if (!isHeaderValueSafe(shared_->config.Token)) return base::fail("invalid header field value for \"Authorization\"");

  auto url = shared_->base->copy();
  if (!url) return std::unexpected(url.error());
  if (auto resolved = url->resolve(std::string(path)); !resolved) return std::unexpected(resolved.error());
  if (params) {
    QueryValues values = parseQuery(url->part(CURLUPART_QUERY));
    for (const auto& [key, value] : *params) values[key] = {value};
    if (auto set = url->setQuery(encodeQuery(values)); !set) return std::unexpected(set.error());
  }

  Request request{std::string(method),
                  url->text(),
                  {{"Authorization", "Bearer " + shared_->config.Token}, {"Accept", "application/json"}},
                  std::nullopt};
  if (body) {
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = std::move(*body);
  }
  return request;
}

Result<std::string> Client::Do(Request& request) const {
  if (debug) {
    auto dump = dumpRequest(request);
    if (!dump) return std::unexpected(dump.error());
    writeToStandardOutput(*dump + "\n");
  }
  // The body is already held whole in the request, so every attempt sends the same bytes.
  for (int retries = 0;; ++retries) {
    auto answer = shared_->transport->send(request);
    if (!answer) return std::unexpected(answer.error());
    if (isSuccess(answer->status)) {
      if (answer->bodyError) {
        // The service did what was asked; only its answer was lost.
        auto failed = base::fail(*answer->bodyError);
        failed.error().mayHaveTakenEffect = true;
        return failed;
      }
      return std::move(answer->body);
    }
    if (answer->status != kThrottled || retries == kMaxRetries) return std::unexpected(serverError(*answer));
    auto pause = getSleepTime(retries + 1);
    if (debug) writeToStandardOutput(retryNotice(retries + 1, kMaxRetries, pause));
    Sleep(pause);
  }
}

std::chrono::milliseconds Client::getSleepTime(int retry) const {
  std::int64_t sleep = std::int64_t{retry} * 500 + 50 + jitterMillis();
  return std::chrono::milliseconds(sleep < MaxRetryDurationInMS ? sleep : MaxRetryDurationInMS);
}

}  // namespace orvant
