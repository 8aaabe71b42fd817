#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"

namespace orvant {

using base::Error;
using base::Result;
using base::Status;

// Query parameters of a request: one value per key, written in sorted key order.
using QueryParams = std::map<std::string, std::string>;

// A request ready to send: the resolved URL, the headers in the order they are sent, and
// the body when there is one.
struct Request {
  std::string method;
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;
};

// What every object service holds instead of the client itself, so that a service can be
// driven by anything that builds and sends requests.
class Orvanter {
 public:
  virtual ~Orvanter() = default;

  virtual Result<Request> NewRequest(std::string_view method, std::string_view path,
                                     const std::optional<QueryParams>& params,
                                     std::optional<std::string> body) const = 0;

  // Sends the request and returns the whole body of a successful answer (200 to 204).
  virtual Result<std::string> Do(Request& request) const = 0;
};

}  // namespace orvant
