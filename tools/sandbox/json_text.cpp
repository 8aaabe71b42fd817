#include "sandbox/json_text.hpp"

namespace sandbox {

std::optional<Json> parseJson(std::string_view text) {
  bool tooDeep = false;
  // The parser itself does not recurse; values past the limit are dropped as they are met,
  // so no deep value is ever built.
  auto keep = [&](int depth, Json::parse_event_t, Json&) {
    if (depth > maxJsonDepth) tooDeep = true;
    return !tooDeep;
  };
  Json value = Json::parse(text, keep, false);
  if (tooDeep || value.is_discarded()) return std::nullopt;
  return value;
}

Answer<Json> parsedBody(std::string_view body) {
  std::optional<Json> parsed = parseJson(body);
  if (!parsed) return refuse(400, "the request body is not valid JSON nested at most %d deep", maxJsonDepth);
  return std::move(*parsed);
}

}  // namespace sandbox
