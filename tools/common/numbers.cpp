/*
 * Turns a flag's text such as "10m" into milliseconds: a known suffix is cut off to pick the unit,
 * and the rest must be a positive whole number within the limit, or the caller gets an error that
 * names the flag.
 */
#include "common/numbers.hpp"

#include <array>
#include <cstdint>

namespace common {
namespace {

using namespace std::chrono_literals;

struct Unit {
  std::string_view suffix;
  std::chrono::milliseconds length;
};
// "ms" before "m" and "s", which it ends with.
constexpr std::array kUnits{Unit{"ms", 1ms},
                            Unit{"s", 1s},
                            Unit{"m", 1min},
                            Unit{"h", 1h},
                            Unit{"d", std::chrono::days(1)},
                            Unit{"w", std::chrono::weeks(1)}};

// Sets `unit` either way: "500ms" gives "500" and 1ms, while "600" has no suffix, so it comes back
// whole with 1s.
std::string_view digitsOf(std::string_view text, std::chrono::milliseconds& unit) {
  for (const auto& candidate : kUnits) {
    if (text.ends_with(candidate.suffix)) {
      unit = candidate.length;
      return text.substr(0, text.size() - candidate.suffix.size());
    }
  }
  unit = 1s;
  return text;
}

}  // namespace

base::Result<std::chrono::milliseconds> duration(std::string_view flag, std::string_view text,
                                                 std::chrono::milliseconds longest, std::string_view examples) {
  std::chrono::milliseconds unit{};
  std::string_view digits = digitsOf(text, unit);
  std::int64_t count = 0;
  auto [end, failure] = std::from_chars(digits.data(), digits.data() + digits.size(), count);
  // Compared before multiplying, so that no count overflows.
  if (!digits.empty() && failure == std::errc() && end == digits.data() + digits.size() && count > 0 &&
      count <= longest / unit) {
    // The division rounds down: with a limit of 90s, longest / unit is 1 for minutes, so "2m" is
    // refused.
    return count * unit;
  }
  return base::failf("-%s takes a duration such as %s, not \"%s\"", flag, examples, text);
}

}  // namespace common
