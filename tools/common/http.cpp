/*
 * Reads HTTP/1.x requests one after another from a stream, and turns responses into text.
 * RequestReader::next gathers bytes in buffer_ until the head is whole, parses it, decides how the
 * body is delimited, and takes the body off the front of the same buffer. Bytes left there belong
 * to what follows, so each step must erase exactly what it used. An error holds either a Refusal,
 * with a status to answer, or nothing when the exchange simply ended.
 */
#include "common/http.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdint>

namespace common {
namespace {

constexpr std::string_view lineEnd = "\r\n";
// Bounds the wait for the line that gives a chunk's size, extensions included.
constexpr std::size_t maxChunkSizeLine = 1024;
constexpr std::string_view kBareLineFeed = "a line of the request head must end with CR LF";

struct Reason {
  int status;
  std::string_view text;
};

constexpr std::array reasons{
    Reason{100, "Continue"},
    Reason{200, "OK"},
    Reason{204, "No Content"},
    Reason{308, "Permanent Redirect"},
    Reason{400, "Bad Request"},
    Reason{401, "Unauthorized"},
    Reason{403, "Forbidden"},
    Reason{404, "Not Found"},
    Reason{405, "Method Not Allowed"},
    Reason{406, "Not Acceptable"},
    Reason{409, "Conflict"},
    Reason{413, "Payload Too Large"},
    Reason{431, "Request Header Fields Too Large"},
    Reason{500, "Internal Server Error"},
    Reason{502, "Bad Gateway"},
    Reason{503, "Service Unavailable"},
    Reason{501, "Not Implemented"},
    Reason{505, "HTTP Version Not Supported"},
};

// A status missing from the table still gets a status line, with "Unknown" as its text.
std::string_view reasonOf(int status) {
  auto reason = std::ranges::find(reasons, status, &Reason::status);
  return reason == reasons.end() ? "Unknown" : reason->text;
}

// Compares without regard to case. The casts are needed because tolower is undefined for a
// negative char, which a byte above 0x7F can be.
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

// The characters of a method or a header name.
bool isToken(std::string_view text) {
  constexpr std::string_view marks = "!#$%&'*+-.^_`|~";
  return !text.empty() && std::ranges::all_of(text, [&](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || marks.find(c) != std::string_view::npos;
  });
}

// Bytes above 0x7F fail whether char is signed or not: as negatives they are below ' ', as
// positives above '\x7f'. An empty text passes, so callers check for that themselves.
bool isVisible(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return c > ' ' && c < '\x7f'; });
}

// A header value holds no control character but the tab; a lone CR or LF is one.
bool isFieldValue(std::string_view text) {
  // The cast lets bytes above 0x7F through, which a signed char would make look like control
  // characters.
  return std::ranges::all_of(text,
                             [](char c) { return c == '\t' || (static_cast<unsigned char>(c) >= ' ' && c != '\x7f'); });
}

// Looks for one entry of a comma-separated list, so "close" is found in "Upgrade, Close" but not
// in "closed".
bool hasToken(std::string_view list, std::string_view token) {
  while (!list.empty()) {
    std::size_t comma = list.find(',');
    if (sameName(trimmed(list.substr(0, comma)), token)) return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

// Where a line of `text` ends with a lone LF, from `from` on; npos when none does. HTTP/1.1
// lines end with CR LF, and a reader that took a lone LF for one would disagree with one
// that does not on where the head or a chunk ends.
std::size_t bareLineFeed(std::string_view text, std::size_t from) {
  for (std::size_t at = text.find('\n', from); at != std::string_view::npos; at = text.find('\n', at + 1)) {
    // Looks one byte back, even before `from`. When one read ends in CR and the next begins with
    // LF, the pair is therefore still seen as a proper line end.
    if (at == 0 || text[at - 1] != '\r') return at;
  }
  return std::string_view::npos;
}

// Wraps a plain refusal in the error type of the reader, where an empty optional has its own
// meaning; see ended().
std::unexpected<std::optional<Refusal>> refused(const std::unexpected<Refusal>& refusal) {
  return std::unexpected(std::optional<Refusal>(refusal.error()));
}

// The error with nothing to answer: no more bytes came, or an interim response could not be
// written.
std::unexpected<std::optional<Refusal>> ended() { return std::unexpected(std::optional<Refusal>()); }

Answer<void> parseRequestLine(std::string_view text, HttpRequest& request) {
  std::size_t first = text.find(' ');
  std::size_t second = first == std::string_view::npos ? first : text.find(' ', first + 1);
  // Exactly two spaces are allowed. "GET  / HTTP/1.1" has three and is refused rather than read
  // with an empty target.
  if (second == std::string_view::npos || text.find(' ', second + 1) != std::string_view::npos) {
    return refuse(400, "the request line must be METHOD TARGET VERSION");
  }
  request.method = text.substr(0, first);
  request.target = text.substr(first + 1, second - first - 1);
  request.version = text.substr(second + 1);
  if (!isToken(request.method)) return refuse(400, "the request method is not a token");
  if (!request.target.starts_with('/') || !isVisible(request.target)) {
    return refuse(400, "the request target must be a path of visible characters");
  }
  if (request.version != "HTTP/1.1" && request.version != "HTTP/1.0") {
    // "HTTP/2.0" is a version that is not served and gets 505; text that does not begin with
    // "HTTP/" is a malformed line and gets 400.
    return refuse(request.version.starts_with("HTTP/") ? 505 : 400, "only HTTP/1.1 and HTTP/1.0 are served");
  }
  return {};
}

// Takes the head without its closing blank line, so the last header has no CR LF after it. For
// "GET / HTTP/1.1\r\nHost: a", `end` is 14, then npos; the field is then the whole rest, and the
// loop stops after it.
Answer<HttpRequest> parseHead(std::string_view head) {
  HttpRequest request;
  std::size_t end = head.find(lineEnd);
  if (auto parsed = parseRequestLine(head.substr(0, end), request); !parsed) return std::unexpected(parsed.error());
  while (end != std::string_view::npos) {
    head.remove_prefix(end + lineEnd.size());
    end = head.find(lineEnd);
    std::string_view field = head.substr(0, end);
    std::size_t colon = field.find(':');
    // A line that starts with white space continues the previous one, which HTTP/1.1 no
    // longer allows: two readers could take it two ways.
    if (colon == std::string_view::npos || !isToken(field.substr(0, colon))) {
      return refuse(400, "a header line must be NAME: VALUE");
    }
    std::string_view value = trimmed(field.substr(colon + 1));
    if (!isFieldValue(value)) return refuse(400, "the header %s holds a control character", field.substr(0, colon));
    request.headers.emplace_back(field.substr(0, colon), value);
  }
  return request;
}

struct Framing {
  bool chunked = false;
  std::size_t length = 0;
};

// How the body is delimited. Two lengths, or a length beside a transfer coding, could be
// read two ways by two readers on the path, so they are refused rather than guessed.
Answer<Framing> framingOf(const HttpRequest& request, std::size_t maxBodyBytes) {
  std::vector<std::string_view> lengths;
  std::vector<std::string_view> codings;
  for (const auto& [name, value] : request.headers) {
    if (sameName(name, "Content-Length")) lengths.push_back(value);
    if (sameName(name, "Transfer-Encoding")) codings.push_back(value);
  }
  if (lengths.size() > 1) return refuse(400, "a request carries one Content-Length, not %d", int(lengths.size()));
  if (!lengths.empty() && !codings.empty()) {
    return refuse(400, "a request carries a Content-Length or a Transfer-Encoding, not both");
  }
  if (!codings.empty()) {
    // A list such as "gzip, chunked" is refused too, since the value must be the one word.
    if (codings.size() > 1 || !sameName(codings[0], "chunked")) {
      return refuse(501, "the only transfer coding served is chunked");
    }
    return Framing{true, 0};
  }
  // Neither header means a request without a body, not one that runs until the connection closes.
  if (lengths.empty()) return Framing{};
  std::string_view text = lengths[0];
  std::uint64_t length = 0;
  auto [stop, failure] = std::from_chars(text.data(), text.data() + text.size(), length);
  // The number must fill the whole value: "12a" stops early, "+5" does not parse, and a value
  // beyond 64 bits sets `failure`. The test for an empty text comes first, so text[0] is read only
  // when it exists.
  if (text.empty() || failure != std::errc() || stop != text.data() + text.size() || !std::isdigit(text[0])) {
    return refuse(400, "Content-Length must be a decimal number of bytes, not %s", text);
  }
  // Compared as 64 bits, before the cast to size_t could cut the number short.
  if (length > maxBodyBytes) {
    return refuse(413, "a request body of %s bytes is over the server's bound of %s bytes", std::to_string(length),
                  std::to_string(maxBodyBytes));
  }
  return Framing{false, static_cast<std::size_t>(length)};
}

}  // namespace

// The first header of that name wins. A missing header and an empty one both give an empty view.
std::string_view HttpRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (sameName(key, name)) return value;
  }
  return {};
}

bool HttpRequest::keepsAlive() const {
  std::string_view connection = header("Connection");
  if (version == "HTTP/1.0") return hasToken(connection, "keep-alive");
  return !hasToken(connection, "close");
}

// Adds at most 16 KiB to the end of buffer_ and keeps what was there. False means that no byte was
// gained, on which the callers give up.
bool RequestReader::fill(Clock::time_point deadline, bool stoppable) {
  char chunk[16 * 1024];
  std::size_t got = stream_.read(chunk, sizeof chunk, deadline, stoppable);
  buffer_.append(chunk, got);
  return got > 0;
}

// Takes one line off the front of buffer_, without its CR LF; bytes after it stay for the next
// step.
std::expected<std::string, std::optional<Refusal>> RequestReader::line(std::size_t limit, Clock::time_point deadline) {
  std::size_t end;
  while ((end = buffer_.find(lineEnd)) == std::string::npos) {
    if (bareLineFeed(buffer_, 0) != std::string::npos) {
      return refused(refuse(400, "a line of the chunked body must end with CR LF"));
    }
    // Without this bound, a body that sends no line end would make the buffer grow until the
    // deadline.
    if (buffer_.size() > limit)
      return refused(refuse(400, "a line of the chunked body is longer than %d bytes", int(limit)));
    if (!fill(deadline, false)) return ended();
  }
  // A lone LF may stand before the CR LF that was found: "5\n3\r\n" must not pass as one line.
  if (bareLineFeed(std::string_view(buffer_).substr(0, end), 0) != std::string::npos) {
    return refused(refuse(400, "a line of the chunked body must end with CR LF"));
  }
  std::string text = buffer_.substr(0, end);
  buffer_.erase(0, end + lineEnd.size());
  return text;
}

// Joins the chunks into one body. "5\r\nhello\r\n0\r\n\r\n" gives a size of 5, then "hello" with
// its CR LF, then size 0, and the empty line ends the trailers. A body comes back only after that
// empty line, so that the buffer then starts at the next request.
std::expected<std::string, std::optional<Refusal>> RequestReader::chunkedBody(Clock::time_point deadline) {
  std::string body;
  for (;;) {
    auto sizeLine = line(maxChunkSizeLine, deadline);
    if (!sizeLine) return std::unexpected(sizeLine.error());
    // Anything after ";" is a chunk extension and is dropped.
    std::string_view digits = trimmed(std::string_view(*sizeLine).substr(0, sizeLine->find(';')));
    std::uint64_t size = 0;
    auto [stop, failure] = std::from_chars(digits.data(), digits.data() + digits.size(), size, 16);
    // "0x5" is refused: the base-16 reader takes the "0" and stops at the "x".
    if (digits.empty() || failure != std::errc() || stop != digits.data() + digits.size() ||
        !std::isxdigit(digits[0])) {
      return refused(refuse(400, "a chunk size must be a hexadecimal number, not %s", digits));
    }
    // The body is at most the bound at this point, so the subtraction cannot wrap, while adding a
    // huge `size` to body.size() could. With a bound of 100 and 60 bytes held, a chunk of 41 is
    // refused before any of it is waited for.
    if (size > limits_.maxBodyBytes - body.size()) {
      return refused(
          refuse(413, "the request body is over the server's bound of %s bytes", std::to_string(limits_.maxBodyBytes)));
    }
    if (size == 0) break;
    // Waits for the CR LF after the data as well, so that the check below has both bytes to look
    // at.
    while (buffer_.size() < size + lineEnd.size()) {
      if (!fill(deadline, false)) return ended();
    }
    if (std::string_view(buffer_).substr(size, lineEnd.size()) != lineEnd) {
      return refused(refuse(400, "a chunk must end where its size says"));
    }
    body.append(buffer_, 0, size);
    buffer_.erase(0, size + lineEnd.size());
  }
  // Trailer fields mean nothing here; they are read past, within the bound of a head.
  std::size_t trailers = 0;
  for (;;) {
    auto trailer = line(limits_.maxHeadBytes, deadline);
    if (!trailer) return std::unexpected(trailer.error());
    if (trailer->empty()) return body;
    trailers += trailer->size();
    if (trailers > limits_.maxHeadBytes) {
      return refused(refuse(431, "the trailer fields are longer than %d bytes", int(limits_.maxHeadBytes)));
    }
  }
}

// Gives the next whole request. Bytes that came along with an earlier request are used first, and
// then there is no idle wait. A refusal can leave part of the request in buffer_, so the place
// where another would begin is no longer known.
std::expected<HttpRequest, std::optional<Refusal>> RequestReader::next() {
  // Waiting for a request to begin gives way to a stop; once it has begun, it has its time
  // to arrive whole.
  if (buffer_.empty() && !fill(Clock::now() + limits_.idle, true)) return ended();
  // One deadline covers head and body together; it is not moved on when more bytes come, so slow
  // sending does not gain time.
  Clock::time_point deadline = Clock::now() + limits_.request;
  std::size_t end;
  std::size_t scanned = 0;  // the head's bytes already looked through for a lone LF
  while ((end = buffer_.find("\r\n\r\n")) == std::string::npos && buffer_.size() <= limits_.maxHeadBytes) {
    if (bareLineFeed(buffer_, scanned) != std::string::npos) return refused(refuse(400, kBareLineFeed));
    // The next pass starts here instead of at 0, which keeps a head that comes in small pieces
    // from being searched over and over.
    scanned = buffer_.size();
    if (!fill(deadline, false)) return ended();
  }
  // The read that completed the head left the loop before being checked for a lone LF. Only the
  // bytes before `end` count, since a body may hold such bytes. `scanned` may lie past `end` when
  // the blank line came in pieces; the search then finds nothing.
  if (end != std::string::npos &&
      bareLineFeed(std::string_view(buffer_).substr(0, end), scanned) != std::string::npos) {
    return refused(refuse(400, kBareLineFeed));
  }
  // A long head can arrive with its blank line in the same read, so its length is checked even
  // when the end was found.
  if (end == std::string::npos || end > limits_.maxHeadBytes) {
    return refused(refuse(431, "the request head is longer than %d bytes", int(limits_.maxHeadBytes)));
  }
  auto request = parseHead(std::string_view(buffer_).substr(0, end));
  if (!request) return refused(std::unexpected(request.error()));
  buffer_.erase(0, end + 4);
  auto framing = framingOf(*request, limits_.maxBodyBytes);
  if (!framing) return refused(std::unexpected(framing.error()));

  bool bodyToCome = framing->chunked || framing->length > buffer_.size();
  // A client that sends this header may hold its body back until it sees the interim response. It
  // is skipped when a body of known length is already in the buffer.
  if (bodyToCome && sameName(request->header("Expect"), "100-continue") &&
      !stream_.write(responseText({.status = 100}, false, true), deadline)) {
    return ended();
  }
  if (framing->chunked) {
    auto body = chunkedBody(deadline);
    if (!body) return std::unexpected(body.error());
    request->body = std::move(*body);
    return request;
  }
  // framingOf has already held the length to the body bound, so this wait cannot grow the buffer
  // without limit.
  while (buffer_.size() < framing->length) {
    if (!fill(deadline, false)) return ended();
  }
  request->body = buffer_.substr(0, framing->length);
  buffer_.erase(0, framing->length);
  return request;
}

// With `head` set the body is left out, but Content-Length still gives its size, as the answer to
// a HEAD request needs.
std::string responseText(const HttpResponse& response, bool closes, bool head) {
  std::string_view reason = response.reason.empty() ? reasonOf(response.status) : response.reason;
  std::string text = base::format("HTTP/1.1 %d %s\r\n", response.status, reason);
  // These statuses have no body to measure; for 100 the text is just the status line and a blank
  // line when no headers are given and `closes` is false.
  if (response.status >= 200 && response.status != 204 && response.status != 304) {
    text += base::format("Content-Length: %s\r\n", std::to_string(response.body.size()));
  }
  for (const auto& [name, value] : response.headers) text += name + ": " + value + "\r\n";
  if (closes) text += "Connection: close\r\n";
  text += lineEnd;
  if (!head) text += response.body;
  return text;
}

}  // namespace common
