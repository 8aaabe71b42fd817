#pragma once

// Whole numbers and durations as the tools' flags take them, with the messages that say
// what was expected:
//
//   auto port = common::wholeNumber<int>("port", "8443", 0, 65535);       // 8443
//   auto wait = common::duration("call-timeout", "10m", kDay, "600s, 10m or 500ms");
//   // "-call-timeout takes a duration such as 600s, 10m or 500ms, not \"soon\""

#include <charconv>
#include <chrono>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/error.hpp"

namespace common {

// The whole decimal number of the text, from `lowest` to `highest`; nothing else is read
// (no sign but "-", no space, no fraction).
template <class Number>
requires std::is_integral_v<Number> base::Result<Number> wholeNumber(std::string_view flag, std::string_view text,
                                                                     Number lowest, Number highest) {
  Number value{};
  auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (failure != std::errc() || end != text.data() + text.size() || value < lowest || value > highest) {
    return base::failf("-%s takes a whole number from %s to %s, not \"%s\"", flag, std::to_string(lowest),
                       std::to_string(highest), text);
  }
  return value;
}

// A positive duration written as a whole number and a unit: ms, s, m, h, d or w (a number
// alone counts seconds), at most `longest`. `examples` fills the message of a refusal.
base::Result<std::chrono::milliseconds> duration(std::string_view flag, std::string_view text,
                                                 std::chrono::milliseconds longest, std::string_view examples);

}  // namespace common
