/*
 * Checks how the text of a flag's value becomes a bounded whole number or a duration, and how
 * anything else is refused. Both parsers get the flag's name and the limits with the text, and a
 * refusal must quote them in one fixed sentence.
 */
#include "common/numbers.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace common {
namespace {

using namespace std::chrono_literals;

TEST(Numbers, WholeNumbersWithinTheirBounds) {
  EXPECT_EQ(wholeNumber<int>("n", "0", 0, 9).value(), 0);
  EXPECT_EQ(wholeNumber<int>("n", "-3", -5, 9).value(), -3);
  EXPECT_EQ(
      wholeNumber<std::uint64_t>("seed", "18446744073709551615", 0, std::numeric_limits<std::uint64_t>::max()).value(),
      std::numeric_limits<std::uint64_t>::max());
  // 10 and -1 lie just outside the bounds, and the last text is too long for an int; all get the
  // same message as malformed ones.
  for (std::string_view text : {"10", "-1", "", " 1", "1 ", "+1", "1.0", "0x1", "99999999999999999999"}) {
    auto refused = wholeNumber<int>("n", text, 0, 9);
    ASSERT_FALSE(refused) << text;
    EXPECT_EQ(refused.error().message, "-n takes a whole number from 0 to 9, not \"" + std::string(text) + "\"");
  }
}

TEST(Numbers, DurationsInEveryUnit) {
  // A number without a unit counts as seconds, and 1w equals the maximum, so the upper bound is
  // inclusive.
  const std::pair<std::string_view, std::chrono::milliseconds> read[] = {{"500ms", 500ms}, {"90s", 90s}, {"90", 90s},
                                                                         {"30m", 30min},   {"2h", 2h},   {"2d", 48h},
                                                                         {"1w", 168h},     {"7d", 168h}};
  for (const auto& [text, expected] : read)
    EXPECT_EQ(duration("d", text, std::chrono::weeks(1), "1s").value(), expected) << text;

  // Zero is refused, 8d exceeds the week allowed, and the last would overflow once multiplied out.
  for (std::string_view text : {"", "s", "0s", "-1s", "1y", "1.5h", "1 s", "8d", "1000000000000000000w"}) {
    auto refused = duration("d", text, std::chrono::weeks(1), "90s or 1h");
    ASSERT_FALSE(refused) << text;
    EXPECT_EQ(refused.error().message, "-d takes a duration such as 90s or 1h, not \"" + std::string(text) + "\"");
  }
}

}  // namespace
}  // namespace common
