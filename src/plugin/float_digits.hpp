#pragma once

// The decimal digits of a double as the protocol's answers have always carried them:
//
//   floatDigits(0.25)     -> {"25", 2, -2}                 0.25 is 25e-2
//   floatDigits(0.068682) -> {"6868200000000001", 16, -17}
//
// The digits read back to the same double, but they are not always the shortest that do:
// the algorithm behind them (Grisu2: 64-bit integers and a table of powers of ten, no big
// numbers) gives up to a digit more for about one value in a thousand where std::to_chars
// gives the shortest. The host has received these bytes from the start, so they stay.

#include <array>

namespace plugin {

struct FloatDigits {
  std::array<char, 18> digits;
  int length;
  // The value is the digits, read as a whole number, times ten to this power.
  int exponent;
};

// `value` must be finite and greater than zero.
FloatDigits floatDigits(double value);

}  // namespace plugin
