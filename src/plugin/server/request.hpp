#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "plugin/handler.hpp"

namespace plugin::server {

// Ids travel as their JSON text, as they are written back: an integer, or a string with its
// quotes; "null" when a line gave none that can be echoed.
inline constexpr std::string_view kNoId = "null";

// One request as it came off the wire, checked for form: the id (an integer or a string),
// the method name and the params object (`{}` when the member is left out), with the
// request's document, in which it lies.
struct Request {
  std::string id;
  std::string method;
  Params params;
};

// Why a line cannot be served at all, with the id to answer to.
struct Refusal {
  std::string id;
  std::string message;
};

// How deep a request may nest, the request object itself being the first level. Reading
// does not recurse, but decoding and writing a value do, once per level: ten thousand
// brackets in a state would otherwise overflow a worker's stack.
inline constexpr int kMaxRequestDepth = 512;

// The line is read into a document of its own; it is not needed once this returns.
std::expected<Request, Refusal> parseRequest(std::string_view line);

// The answer lines, without the '\n': `result` is the text of the result object, which
// becomes the line. Texts that are not valid UTF-8 are written with U+FFFD instead of failing.
std::string resultAnswer(std::string_view id, std::string result);
std::string errorAnswer(std::string_view id, std::string_view message);

}  // namespace plugin::server
