/*
 * Checks the exact bytes json::encode produces for strings, map keys, floats, doubles, integers
 * and raw JSON text, and the messages it gives for values it refuses. The tests go through one
 * helper that turns success and failure alike into a string, so a table row or a single comparison
 * covers either outcome. Expected texts are spelled out byte by byte, because a comparison of
 * parsed values would miss a change in escaping, digits or key order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "json/json.hpp"

namespace {

// Folds a failure into the returned text behind "error: ", so an unexpected refusal shows its
// message in the failed comparison.
std::string encoded(const auto& value) {
  auto text = json::encode(value);
  return text ? *text : "error: " + text.error().message;
}

TEST(Writer, EscapesStringsExactly) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    std::string in;
    std::string out;
  };
  // Malformed UTF-8 costs one U+FFFD per rejected byte, not per sequence: the cut-off E2 80 gives
  // two, the encoded surrogate ED B0 80 three and the overlong C1 BF two. The control-byte row
  // passes its length, 6, since its first byte is a NUL that would end a C string.
  const Case cases[] = {
      {"plain text/with a solidus", R"("plain text/with a solidus")"},
      {"\"quoted\" \\ back", R"("\"quoted\" \\ back")"},
      {"\n\r\t", R"("\n\r\t")"},
      {std::string("\0\x01\x08\x0B\x0C\x1F", 6), R"("\u0000\u0001\u0008\u000b\u000c\u001f")"},
      {"\x7F", "\"\x7F\""},
      {"<a href='x'>&</a>", R"("\u003ca href='x'\u003e\u0026\u003c/a\u003e")"},
      {"line\xE2\x80\xA8para\xE2\x80\xA9", R"("line\u2028para\u2029")"},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\""},
      {"a\xFF"
       "b",
       "\"a" + fffd + "b\""},
      {"\xE2\x80", "\"" + fffd + fffd + "\""},
      {"\xED\xB0\x80", "\"" + fffd + fffd + fffd + "\""},
      {"\xC1\xBF", "\"" + fffd + fffd + "\""},
      {fffd, "\"" + fffd + "\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(encoded(c.in), c.out);
  }
}

// Long texts are scanned in blocks: a byte to escape or check is found wherever it falls.
TEST(Writer, EscapesAtEveryPlaceOfALongText) {
  const std::pair<std::string, std::string> specials[] = {
      {"\"", "\\\""},
      {"\\", "\\\\"},
      {"<", "\\u003c"},
      {">", "\\u003e"},
      {"&", "\\u0026"},
      {"\x01", "\\u0001"},
      {"\x1F", "\\u001f"},
      {"\x7F", "\x7F"},
      {"\xC3\xA9", "\xC3\xA9"},
      {"\xFF", "\xEF\xBF\xBD"},
      {"\xE2\x80\xA8", "\\u2028"},
  };
  // With 40 plain bytes the special one is tried at 41 places, from before the first to after the
  // last.
  const std::string plain(40, 'a');
  for (const auto& [in, out] : specials) {
    for (std::size_t at = 0; at <= plain.size(); ++at) {
      // The step through unsigned char makes the byte 0xFF print as 255 instead of a negative
      // number where char is signed.
      SCOPED_TRACE(testing::Message() << "byte " << static_cast<int>(static_cast<unsigned char>(in[0])) << " at "
                                      << at);
      std::string before = plain.substr(0, at);
      std::string after = plain.substr(at);
      ASSERT_EQ(encoded(before + in + after), "\"" + before + out + after + "\"");
    }
  }
}

TEST(Writer, EscapesMapKeysLikeStrings) {
  EXPECT_EQ(encoded(std::map<std::string, bool>{{"<\"k\xFF\">", true}}),
            "{\"\\u003c\\\"k\xEF\xBF\xBD\\\"\\u003e\":true}");
}

TEST(Writer, WritesFloatsInTheirShortestForm) {
  struct Case {
    float in;
    std::string out;
  };
  // Shortest means the fewest digits that read back as the same float: 123456789.0f is stored as
  // 123456792, and 12345679 with a zero already identifies it. Exponents start below 1e-6 and at
  // 1e21.
  const Case cases[] = {
      {0.1f, "0.1"},
      {-2.5f, "-2.5"},
      {0.0f, "0"},
      {-0.0f, "-0"},
      {1.0f, "1"},
      {16777216.0f, "16777216"},
      {123456789.0f, "123456790"},
      {1e20f, "100000000000000000000"},
      {1e-6f, "0.000001"},
      {1.25e-6f, "0.00000125"},
      {1e-7f, "1e-7"},
      {-1.5e-7f, "-1.5e-7"},
      {1e-10f, "1e-10"},
      {1e21f, "1e+21"},
      {3.4028235e38f, "3.4028235e+38"},
      {std::numeric_limits<float>::denorm_min(), "1e-45"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    EXPECT_EQ(encoded(c.in), c.out);
  }
}

TEST(Writer, WritesDoublesInTheirShortestForm) {
  struct Case {
    double in;
    std::string out;
  };
  // A float widened to double keeps its rounding error, so 0.1f needs 17 significant digits here,
  // where the float table writes 0.1.
  const Case cases[] = {
      {0.1, "0.1"},
      {static_cast<double>(0.1f), "0.10000000149011612"},
      {123456789.0, "123456789"},
      {1e20, "100000000000000000000"},
      {0.000001, "0.000001"},
      {1e-7, "1e-7"},
      {1e21, "1e+21"},
      {1e100, "1e+100"},
      {-1.7976931348623157e308, "-1.7976931348623157e+308"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    EXPECT_EQ(encoded(c.in), c.out);
  }
}

TEST(Writer, RefusesNonFiniteNumbers) {
  EXPECT_EQ(encoded(std::numeric_limits<float>::infinity()), "error: json: cannot write +Inf as JSON");
  EXPECT_EQ(encoded(-std::numeric_limits<double>::infinity()), "error: json: cannot write -Inf as JSON");
  // One bad element fails the whole array, although the 1 before it could be written.
  EXPECT_EQ(encoded(std::vector<float>{1, std::nanf("")}), "error: json: cannot write NaN as JSON");
}

TEST(Writer, WritesWholeNumbersInDecimal) {
  // Both limits lie far beyond 2^53, so a detour through double would change their last digits.
  EXPECT_EQ(encoded(std::vector<std::int64_t>{0, -1, std::numeric_limits<std::int64_t>::max(),
                                              std::numeric_limits<std::int64_t>::min()}),
            "[0,-1,9223372036854775807,-9223372036854775808]");
}

TEST(Writer, WritesMapKeysInAscendingByteOrder) {
  // "é" begins with the byte 0xC3, above every ASCII letter.
  std::map<std::string, int> entries{{"\xC3\xA9", 1}, {"z", 2}, {"Z", 3}, {"a", 4}, {"", 5}};
  EXPECT_EQ(encoded(entries), "{\"\":5,\"Z\":3,\"a\":4,\"z\":2,\"\xC3\xA9\":1}");
}

TEST(Writer, WritesRawTextInCompactFormAndAbsentAsNull) {
  // Raw text is not copied through: its spaces go and the "<" inside it is escaped like that of
  // any other string.
  EXPECT_EQ(encoded(json::Raw{R"( [ 1 , {"a" : "<"} ] )"}), R"([1,{"a":"\u003c"}])");
  EXPECT_EQ(encoded(json::Raw{}), "null");
  EXPECT_TRUE(encoded(json::Raw{"[1,"}).starts_with("error: json: parse error"));
}

}  // namespace
