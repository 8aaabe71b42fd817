#include "client/url.hpp"

#include <optional>

namespace orvant {

namespace {

base::Status checked(CURLUcode code, const std::string& text) {
  if (code == CURLUE_OK) return {};
  return base::failf("parse \"%s\": %s", text, curl_url_strerror(code));
}

// Explicit ranges keep the locale out of the choice; a byte of 0x80 or above matches none of them
// and gets escaped.
bool staysLiteralInForm(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.' || c == '~';
}

std::string formEncode(std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // Unsigned, so that c >> 4 stays within 0 to 15 as an index into hex: byte 0xC3 gives "%C3".
  for (unsigned char c : text) {
    if (staysLiteralInForm(c)) {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 0x0F];
    }
  }
  return out;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> formDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c != '%') {
      out += c;
    } else {
      // An escape needs two characters after the '%': "%4" is refused, while "%41" passes and
      // gives 4 * 16 + 1 = 65, 'A'.
      if (i + 2 >= text.size()) return std::nullopt;
      int high = hexValue(text[i + 1]);
      int low = hexValue(text[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      out += static_cast<char>(high * 16 + low);
      i += 2;
    }
  }
  return out;
}

}  // namespace

base::Result<Url> Url::parse(const std::string& text, unsigned int flags) {
  Url url(curl_url());
  if (!url.handle_) return base::fail("out of memory parsing a URL");
  if (auto status = checked(curl_url_set(url.handle_.get(), CURLUPART_URL, text.c_str(), flags), text); !status) {
    return std::unexpected(status.error());
  }
  return url;
}

base::Result<Url> Url::copy() const {
  Url url(curl_url_dup(handle_.get()));
  if (!url.handle_) return base::fail("out of memory copying a URL");
  return url;
}

base::Status Url::resolve(const std::string& reference) {
  return checked(curl_url_set(handle_.get(), CURLUPART_URL, reference.c_str(), 0), reference);
}

std::string Url::part(CURLUPart which) const {
  char* value = nullptr;
  // An absent part is an error code to libcurl, so absence and failure both read as "".
  if (curl_url_get(handle_.get(), which, &value, 0) != CURLUE_OK || value == nullptr) return {};
  std::string text(value);
  curl_free(value);
  return text;
}

// Setting the query part would lower-case its percent escapes; resolving the reference
// "?" + query replaces the query and keeps the bytes as encoded.
base::Status Url::setQuery(const std::string& query) {
  if (query.empty()) return checked(curl_url_set(handle_.get(), CURLUPART_QUERY, nullptr, 0), query);
  return resolve("?" + query);
}

std::string Url::text() const { return part(CURLUPART_URL); }

QueryValues parseQuery(std::string_view query) {
  QueryValues values;
  while (!query.empty()) {
    std::size_t end = query.find('&');
    std::string_view pair = query.substr(0, end);
    query = end == std::string_view::npos ? std::string_view() : query.substr(end + 1);
    if (pair.empty()) continue;
    std::size_t equals = pair.find('=');
    // Without '=', equals is npos and the key is the whole pair: "a" yields an empty value, and
    // "a=b=c" yields "b=c".
    auto key = formDecode(pair.substr(0, equals));
    auto value = formDecode(equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1));
    if (key && value) values[*key].push_back(*value);
  }
  return values;
}

std::string encodeQuery(const QueryValues& values) {
  std::string out;
  // {a: [1, 2], b: ["x y"]} becomes "a=1&a=2&b=x+y"; a key with an empty list writes nothing.
  for (const auto& [key, list] : values) {
    for (const auto& value : list) {
      if (!out.empty()) out += '&';
      out += formEncode(key);
      out += '=';
      out += formEncode(value);
    }
  }
  return out;
}

}  // namespace orvant
