#pragma once

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sandbox/store.hpp"

namespace sandbox {

// One request as the routes see it: the path already split into decoded segments.
struct Call {
  std::string_view method;
  std::vector<std::string> segments;  // "/api/v2/alert/a%2Fb" gives {"api", "v2", "alert", "a/b"}
  std::multimap<std::string, std::string> params;
  std::string_view body;
};

// The answer: its status and body; an empty body is sent without content. A body is JSON
// unless `headers` names its Content-Type.
struct Reply {
  int status;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers = {};
};

// Every JSON answer travels in the service's envelope: {"status": {"result", "message",
// "code"}, "response": ...}; a refusal carries its message and a null response.
Reply success(const Json& response);
Reply refusal(const Refusal& refusal);

// Maps requests to the store: object routes under each kind's base path, the search
// routes, and "/acl/set" for the kinds that have it.
class Router {
 public:
  Router(std::span<const TypeSpec> types, Store& store);

  Reply answer(const Call& call) const;

 private:
  std::span<const TypeSpec> types_;
  Store& store_;
};

// Splits the path of a request target into its segments, percent-decoding each one, so that
// an encoded slash stays inside its segment.
std::vector<std::string> pathSegments(std::string_view target);

// The parameters of the query of a request target ("?skipTrash=true&a=b"), each name and
// value decoded, with "+" standing for a space.
std::multimap<std::string, std::string> queryParams(std::string_view target);

}  // namespace sandbox
