#pragma once

#include <optional>
#include <string_view>

#include "sandbox/answer.hpp"

namespace sandbox {

// How deep a JSON text read from outside may nest. Copying and writing a value recurse once
// per level, so a small body of ten thousand brackets would otherwise overflow the stack.
inline constexpr int maxJsonDepth = 100;

// The value of a JSON text, or nothing when it is not JSON or nests deeper than maxJsonDepth.
std::optional<Json> parseJson(std::string_view text);

// A request's body as JSON, or the refusal of one that is not.
Answer<Json> parsedBody(std::string_view body);

}  // namespace sandbox
