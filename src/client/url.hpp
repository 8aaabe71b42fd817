#pragma once

#include <curl/curl.h>

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace orvant {

// A URL held by libcurl's URL parser, which is also what the transport hands to libcurl,
// so a URL that parses here is read the same way when it is sent.
class Url {
 public:
  // Parses an absolute URL; the error is the parser's message for that text.
  static base::Result<Url> parse(const std::string& text, unsigned int flags = 0);

  base::Result<Url> copy() const;

  // Replaces this URL by the given reference resolved against it.
  base::Status resolve(const std::string& reference);

  // The text of one part, or "" when the URL has none.
  std::string part(CURLUPart which) const;

  // Sets the query as given, already encoded; an empty query removes the "?".
  base::Status setQuery(const std::string& query);

  std::string text() const;

 private:
  struct Release {
    void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
  };
  explicit Url(CURLU* handle) : handle_(handle) {}

  std::unique_ptr<CURLU, Release> handle_;
};

// The values of a query, as form encoding sees them: every value of a key, keys sorted.
using QueryValues = std::map<std::string, std::vector<std::string>>;

// Reads a form-encoded query; a pair that does not decode is left out.
QueryValues parseQuery(std::string_view query);

// Writes the values form-encoded ("+" for a space), keys in sorted order.
std::string encodeQuery(const QueryValues& values);

}  // namespace orvant
