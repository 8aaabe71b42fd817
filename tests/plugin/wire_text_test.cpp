#include "plugin/wire_text.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include <nlohmann/json.hpp>

#include "json/json.hpp"

namespace plugin {
namespace {

using nlohmann::json;

// What the host has always received for a value: the protocol library's compact dump.
std::string dumped(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

std::string writtenString(std::string_view text) {
  std::string out;
  writeString(out, text);
  return out;
}

std::string writtenFloat(double value) {
  std::string out;
  writeFloat(out, value);
  return out;
}

TEST(WireText, StringsAreWrittenInTheLibrarysBytes) {
  std::string controls;
  for (int c = 0; c < 0x20; ++c) controls += static_cast<char>(c);
  controls += '\x7F';
  const std::string texts[] = {
      "",
      "plain",
      "caf\xC3\xA9 \xF0\x9F\x93\x88",
      controls,
      "quote \" back \\ solidus /",
      "<b>&amp;</b> \xE2\x80\xA8\xE2\x80\xA9",
      // Ill-formed: a lone byte, a cut sequence inside and at the end, a surrogate, past
      // U+10FFFF, an overlong form, and bad bytes beside escapes.
      "\xFF",
      "a\xC3(b",
      "\xE2\x82",
      "x\xF0\x9F\x93",
      "\xED\xA0\x80",
      "\xF4\x90\x80\x80",
      "\xC0\xAF",
      "\xFF\n\"\xC3",
  };
  for (const auto& text : texts)
    EXPECT_EQ(writtenString(text), dumped(text)) << json(text).dump(-1, ' ', true, json::error_handler_t::replace);
}

TEST(WireText, NumbersAreWrittenInTheLibrarysForms) {
  const double floats[] = {0.0,
                           -0.0,
                           1.0,
                           100.0,
                           0.1,
                           -42.5,
                           1e15,
                           1e16,
                           1e17,
                           1e20,
                           1e21,
                           1e-4,
                           1e-5,
                           1.5e-7,
                           1.0 / 3.0,
                           123456789.125,
                           5e-324,
                           std::numeric_limits<double>::max(),
                           -std::numeric_limits<double>::min()};
  for (double value : floats) EXPECT_EQ(writtenFloat(value), dumped(value)) << value;
  // No JSON form: the library writes null.
  EXPECT_EQ(writtenFloat(std::numeric_limits<double>::quiet_NaN()), "null");
  EXPECT_EQ(writtenFloat(-std::numeric_limits<double>::infinity()), "null");

  for (std::int64_t value : {std::numeric_limits<std::int64_t>::min(), std::int64_t{-1}, std::int64_t{0},
                             std::numeric_limits<std::int64_t>::max()}) {
    std::string out;
    writeInteger(out, value);
    EXPECT_EQ(out, dumped(value));
  }
}

TEST(WireText, RandomStringsAndFloatsAreWrittenInTheLibrarysBytes) {
  std::mt19937_64 random(20270101);
  const char pieces[][5] = {"a",
                            "Z",
                            " ",
                            "\"",
                            "\\",
                            "\n",
                            "\x01",
                            "\x7F",
                            "\xC3\xA9",
                            "\xE2\x80\xA8",
                            "\xF0\x9F\x93\x88",
                            "\xFF",
                            "\xC3",
                            "\xE2\x82",
                            "\xED\xA0\x80",
                            "\x80"};
  for (int round = 0; round < 5000; ++round) {
    std::string text;
    for (std::uint64_t n = random() % 12; n > 0; --n) text += pieces[random() % std::size(pieces)];
    ASSERT_EQ(writtenString(text), dumped(text)) << json(text).dump(-1, ' ', true, json::error_handler_t::replace);

    double value = std::bit_cast<double>(random());
    if (!std::isfinite(value)) continue;
    ASSERT_EQ(writtenFloat(value), dumped(value)) << value;
  }
}

TEST(WireText, NumbersReadWithTheKindsTheLibraryGivesThem) {
  const char* const texts[] = {"0",
                               "-0",
                               "12",
                               "-9223372036854775808",
                               "9223372036854775807",
                               "9223372036854775808",
                               "18446744073709551615",
                               "18446744073709551616",
                               "-9223372036854775809",
                               "1.0",
                               "-0.0",
                               "1E2",
                               "1.5e-7",
                               "1e-400",
                               "-1e-400",
                               "0.1000000000000000055511151231257827"};
  for (const char* text : texts) {
    json expected = json::parse(text);
    WireNumber number = readNumber(text);
    bool beyondInt64 = expected.is_number_unsigned() &&
                       expected.get<std::uint64_t>() > std::numeric_limits<std::int64_t>::max();
    WireNumber::Kind kind = expected.is_number_float() ? WireNumber::Kind::Float
                            : beyondInt64              ? WireNumber::Kind::Unsigned
                                                       : WireNumber::Kind::Integer;
    EXPECT_EQ(number.kind, kind) << text;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(number.asDouble()), std::bit_cast<std::uint64_t>(expected.get<double>()))
        << text;
  }
}

// A value as a request gave it comes back as the library would have written it after reading
// it: names sorted, the last of a repeated name kept, numbers and strings in its forms.
TEST(WireText, ElementsAreWrittenBackAsTheLibraryReadThem) {
  const char* const texts[] = {
      R"({"b": 1, "a": [true, false, null], "c": {"z": "\u00e9\/", "y": {}}, "": []})",
      R"({"k": 1, "j": 2, "k": 3, "k": {"x": 1, "x": 2}})",
      R"([-0, 1E2, 1.50, -0.0, 1e-400, 18446744073709551615, 18446744073709551616, 1.5e300])",
      R"(["\ud83d\ude00", "tab\t", "\u0001\u007f", "<&>"])",
      R"({"\u00e9": 1, "e": 2, "E": 3, "\u0000": 4})",
  };
  for (const char* text : texts) {
    auto document = ::json::readDocument(text);
    ASSERT_TRUE(document.has_value()) << text;
    std::string out;
    writeElement(out, document->root());
    EXPECT_EQ(out, dumped(json::parse(text))) << text;
  }
}

}  // namespace
}  // namespace plugin
