/*
 * Builds debug text and writes it out. `dumpRequest` takes the request's URL apart for the request
 * line and Host header, then adds the headers and body, while `retryNotice` gets its duration from
 * `formatSleep`. These only return text; `writeToStandardOutput` prints it under a lock shared by
 * all callers.
 */
#include "client/debug_output.hpp"

#include <cstdio>
#include <mutex>

#include "client/transport.hpp"
#include "client/url.hpp"

namespace orvant {

namespace {

constexpr std::string_view kMask = "********";

// Keeps the scheme only for an exact "Bearer " start: "Bearer abc" gives "Bearer ********", "Basic
// abc" just "********". The mask has a fixed length, so it does not show the token's.
std::string masked(std::string_view credentials) {
  constexpr std::string_view bearer = "Bearer ";
  return std::string(credentials.starts_with(bearer) ? bearer : std::string_view()) + std::string(kMask);
}

std::string fraction(long long millis) {
  // Adding 1000 keeps leading zeros: 50 becomes "1050", then "050", then ".05". This needs millis
  // from 0 to 999; 0 leaves no digits and so no point.
  std::string digits = std::to_string(1000 + millis).substr(1);
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  return digits.empty() ? digits : "." + digits;
}

}  // namespace

base::Result<std::string> dumpRequest(const Request& request) {
  auto url = Url::parse(request.url);
  if (!url) return std::unexpected(url.error());
  std::string target = url->part(CURLUPART_PATH);
  if (std::string query = url->part(CURLUPART_QUERY); !query.empty()) target += "?" + query;
  std::string host = url->part(CURLUPART_HOST);
  if (std::string port = url->part(CURLUPART_PORT); !port.empty()) host += ":" + port;

  std::string dump = request.method + " " + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
  for (const auto& [name, value] : request.headers) {
    dump += name + ": " + (sameHeaderName(name, "Authorization") ? masked(value) : value) + "\r\n";
  }
  // A declared length of 0 still gets its line; only an absent one leaves it out.
  if (auto length = declaredLength(request)) dump += "Content-Length: " + std::to_string(*length) + "\r\n";
  dump += "\r\n";
  if (request.body) dump += *request.body;
  return dump;
}

std::string retryNotice(int retry, int retries, std::chrono::milliseconds sleep) {
  return base::format("[DEBUG] retry '%d' of '%d', sleep sleepiing for %s", retry, retries, formatSleep(sleep));
}

std::string formatSleep(std::chrono::milliseconds sleep) {
  long long millis = sleep.count();
  if (millis < 1000) return std::to_string(millis) + "ms";
  return std::to_string(millis / 1000) + fraction(millis % 1000) + "s";
}

void writeToStandardOutput(std::string_view text) {
  static std::mutex writing;
  std::lock_guard lock(writing);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

}  // namespace orvant
