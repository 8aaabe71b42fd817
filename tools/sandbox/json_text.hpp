#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "sandbox/answer.hpp"

namespace sandbox {

// How deep a JSON text read from outside may nest. Copying and writing a value recurse once
// per level, so a small body of ten thousand brackets would otherwise overflow the stack.
inline constexpr int maxJsonDepth = 100;

// How much memory a value read from outside may take, estimated as it is read: a body of
// the largest size the sandbox takes would otherwise take about twenty times its size.
inline constexpr std::size_t maxParsedJsonBytes = std::size_t{256} << 20;

// The value of a JSON text, or nothing when it is not JSON, nests deeper than maxJsonDepth
// or would take more than maxParsedJsonBytes. Its cost grows with the text's length alone,
// however many members an object has.
std::optional<Json> parseJson(std::string_view text);

// A request's body as JSON, or the refusal of one that is not.
Answer<Json> parsedBody(std::string_view body);

}  // namespace sandbox
