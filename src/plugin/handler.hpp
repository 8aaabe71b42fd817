#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "json/document.hpp"

namespace plugin {

// The work behind one protocol request, apart from the wire: given the method name and its
// params object (as the request's document holds it), the text of the result object, or the
// message of a protocol error (unknown method, unknown type name, malformed params). Called
// from several threads at once.
class RequestHandler {
 public:
  virtual ~RequestHandler() = default;
  virtual std::expected<std::string, std::string> handle(std::string_view method, json::Element params) = 0;
};

}  // namespace plugin
