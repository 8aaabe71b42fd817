#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace plugin::server {

// One request as it came off the wire, checked for form: the id (an integer or a string),
// the method name and the params object (`{}` when the member is left out).
struct Request {
  nlohmann::json id;
  std::string method;
  nlohmann::json params;
};

// Why a line cannot be served at all, with the id to answer to (null when the line gave
// none that can be echoed).
struct Refusal {
  nlohmann::json id;
  std::string message;
};

// How deep a request may nest, the request object itself being the first level. Reading
// does not recurse, but copying and writing a value do, once per level: ten thousand
// brackets in a state would otherwise overflow a worker's stack.
inline constexpr int kMaxRequestDepth = 512;

std::expected<Request, Refusal> parseRequest(std::string_view line);

// The answer lines, without the '\n'. Texts that are not valid UTF-8 are written with
// U+FFFD instead of failing, so that a faulty handler result still yields an answer.
std::string resultAnswer(const nlohmann::json& id, const nlohmann::json& result);
std::string errorAnswer(const nlohmann::json& id, std::string_view message);

}  // namespace plugin::server
