/*
 * Feeds short texts to json::parse and checks either the tree it gives or the exact wording of its
 * refusal. Most tests go through roundTrip, which parses a text and writes it back, so one string
 * comparison covers the values, their order and the spelling of numbers. Tests that need a decoded
 * string, a member lookup or one part of an error call json::parse themselves. The texts are
 * chosen around the reader's limits: nesting depth, the double range, ill-formed UTF-8 and the
 * block size of the string scan.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "base/format.hpp"
#include "json/json.hpp"

namespace {

// Gives the rewritten text, or the refusal behind "error: ". No JSON text starts that way, so a
// refusal cannot pass for output.
std::string roundTrip(std::string_view text) {
  auto node = json::parse(text);
  if (!node) return "error: " + node.error().message;
  return json::write(*node);
}

TEST(Parse, KeepsMemberOrderDuplicatesAndNumberText) {
  // Number spelling must survive: 1.50e3 read through a double would come back as 1500, and
  // 18446744073709551616 is 2^64, one past the largest unsigned 64-bit integer.
  const std::string cases[] = {
      R"({"b":1,"a":2,"b":3})",
      R"([1.50e3,-0.0,1E+2,0.10,18446744073709551616,123456789012345678901234567890,-9223372036854775808])",
      R"({"":{"x":[true,false,null,"s",{}],"y":[]}})",
  };
  for (const auto& text : cases) EXPECT_EQ(roundTrip(text), text);
}

TEST(Parse, DropsWhiteSpace) { EXPECT_EQ(roundTrip(" { \"a\" : [ 1 , 2 ] }\n"), R"({"a":[1,2]})"); }

TEST(Parse, FindTakesTheLastMemberMatchingWithoutRegardToCase) {
  auto node = json::parse(R"({"Response":1,"other":2,"response":3,"RESPONSE":4})");
  ASSERT_TRUE(node);
  ASSERT_NE(node->find("response"), nullptr);
  // The exact spelling "response" holds 3, yet the later "RESPONSE" wins: in a tree lookup
  // position decides, not exactness.
  EXPECT_EQ(node->find("response")->numberText(), "4");
  EXPECT_EQ(node->find("missing"), nullptr);
  // Looking up a name in an array gives null rather than a failure.
  EXPECT_EQ(json::parse("[1]")->find("response"), nullptr);
}

TEST(Parse, RefusesWhatIsNotOneJSONValue) {
  // The text with a NUL byte carries its length, 5, because a string built from the bare literal
  // would end at the NUL.
  const std::string cases[] = {
      "",          " ",
      "{",         "[1,",
      R"({"a":})", R"({"a" 1})",
      "nul",       "1 2",
      "{}x",       "[1]]",
      R"("abc)",   R"("\x")",
      "01",        "+1",
      ".5",        "1.",
      "[1,]",      R"({"a":1,})",
      "'a'",       "NaN",
      "1e400",     std::string("\"a\0b\"", 5),
      "\"\x01\"",
  };
  for (const auto& text : cases) {
    SCOPED_TRACE(text);
    auto node = json::parse(text);
    ASSERT_FALSE(node);
    EXPECT_TRUE(node.error().message.starts_with("json: ")) << node.error().message;
    // "[json.exception" opens the messages of nlohmann::json's exceptions; the reader's errors
    // must not pass such text on.
    EXPECT_EQ(node.error().message.find("[json.exception"), std::string::npos) << node.error().message;
  }
}

TEST(Parse, BoundsNesting) {
  auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_EQ(roundTrip(nested(512)), nested(512));
  EXPECT_EQ(roundTrip(nested(513)), "error: json: nesting deeper than 512 levels");
  // None of these brackets is closed, so the depth must be refused on the way down, before the end
  // of the text is reached.
  EXPECT_EQ(roundTrip(std::string(1'000'000, '[')), "error: json: nesting deeper than 512 levels");
  std::string objects;
  for (int i = 0; i < 600; ++i) objects += R"({"a":)";
  EXPECT_EQ(roundTrip(objects), "error: json: nesting deeper than 512 levels");
}

TEST(Parse, ReadsIllFormedUtf8AsReplacementCharacters) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    std::string in;
    std::string text;
  };
  // Each offending byte gives its own replacement character, so F4 90 80 80 becomes four. The
  // first literal is split because "\xFFb" would be taken as one longer hex escape. The last text
  // is well-formed and must pass unchanged.
  const Case cases[] = {
      {"\"a\xFF"
       "b\"",
       "a" + fffd + "b"},
      {"\"\xE2\x82\"", fffd + fffd},                        // cut short: each byte on its own
      {"\"\xED\xA0\x80\"", fffd + fffd + fffd},             // an encoded surrogate
      {"\"\xC0\x80\"", fffd + fffd},                        // overlong
      {"\"\xF4\x90\x80\x80\"", fffd + fffd + fffd + fffd},  // past U+10FFFF
      {"\"\x80\"", fffd},
      {"\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto node = json::parse(c.in);
    ASSERT_TRUE(node) << node.error().message;
    EXPECT_EQ(node->string(), c.text);
  }
  // Member names are repaired in the same way as string values.
  auto keyed = json::parse("{\"k\xFF\":1}");
  ASSERT_TRUE(keyed);
  EXPECT_EQ(keyed->members().at(0).key, "k" + fffd);
}

TEST(Parse, KeepsTheTextOfEveryNumberAndSkipsAByteOrderMark) {
  // Only overflow is refused: 1e-400 is too small for a double yet stays. 0.001e311 equals 1e308
  // and is in range despite its large exponent.
  EXPECT_EQ(roundTrip("[-0,0,-1,1e-400,4.9e-324,1.7976931348623157e308,-1.7976931348623157e308,0.001e311]"),
            "[-0,0,-1,1e-400,4.9e-324,1.7976931348623157e308,-1.7976931348623157e308,0.001e311]");
  std::string hundreds = "1" + std::string(300, '0');
  EXPECT_EQ(roundTrip(hundreds), hundreds);
  EXPECT_EQ(roundTrip("\xEF\xBB\xBF{\"a\":1}"), R"({"a":1})");
}

// The largest double is about 1.797e308. 18e307 is 1.8e308 and 0.01e311 is 1e309, so the exponent
// alone does not tell whether a number fits.
TEST(Parse, RefusesNumbersBeyondTheDoubleRange) {
  // The first are caught while reading the number, the rest only by its value.
  const std::string cases[] = {"1e400",    std::string(400, '9'), "9e308", "-1.8e308", "18e307",
                               "0.01e311", "[1,{\"a\":[2e308]}]"};
  for (const auto& text : cases) {
    SCOPED_TRACE(text);
    auto node = json::parse(text);
    ASSERT_FALSE(node);
    EXPECT_TRUE(node.error().message.ends_with(": number beyond the range of a double")) << node.error().message;
  }
  std::map<std::string, double> values;
  // The range check also holds when decoding into a map. Column 12 is the first digit of 9e308.
  auto decoded = json::decode(R"({"a":1,"b":9e308})", values);
  ASSERT_FALSE(decoded);
  EXPECT_EQ(decoded.error().message, "json: parse error at line 1, column 12: number beyond the range of a double");
}

TEST(Parse, NamesTheLineAndColumnOfAnErrorButNoTextAroundIt) {
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {"", "line 1, column 1: unexpected end of input; expected a value"},
      {"[1,\n  x]", "line 2, column 3: invalid value"},
      {"{\"token\":\"abc\" x}", "line 1, column 16: expected ',' or '}' after a member"},
      {"{\"token\" \"abc\"}", "line 1, column 10: expected ':' after a member name"},
      {"[1\n,\r\n2 3]", "line 3, column 3: expected ',' or ']' after an element"},
      {"[\n 9e308]", "line 2, column 2: number beyond the range of a double"},
      {"[1.e5]", "line 1, column 4: expected a digit after the decimal point"},
      {R"(["\uDC00"])", "line 1, column 10: a low surrogate escape without its high one"},
      {R"(["\uD800x"])", "line 1, column 3: a high surrogate escape without its low one"},
      {R"(["\u12G4"])", "line 1, column 3: expected four hex digits after \\u"},
      {"[1] [2]", "line 1, column 5: unexpected text after the value"},
      {std::string("[1]\0[2]", 7), "line 1, column 4: unexpected NUL byte"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(roundTrip(c.text), "error: json: parse error at " + c.error);
  }
}

// A raw control character is refused wherever it stands in a string or a member name, however
// long: the reader scans long strings sixteen bytes at a time, which must miss none of them.
TEST(Parse, RefusesARawControlCharacterAnywhereInAString) {
  for (int control = 0x01; control < 0x20; ++control) {
    // These lengths put the control character first, on both sides of a sixteen-byte boundary, and
    // in later blocks.
    for (std::size_t before : {0u, 1u, 15u, 16u, 17u, 31u, 40u}) {
      // The twenty letters after it keep the string longer than one block even when nothing stands
      // before it.
      std::string string = std::string(before, 'a') + char(control) + std::string(20, 'b');
      SCOPED_TRACE(testing::Message() << "control " << control << " after " << before);
      // The bracket and the quote take columns 1 and 2, so after 15 letters the control character
      // is at column 18.
      std::string error = "error: json: parse error at line 1, column " + std::to_string(before + 3) +
                          ": invalid escape or control character in a string";
      EXPECT_EQ(roundTrip(base::format("[\"%s\"]", string)), error);
      EXPECT_EQ(roundTrip(base::format("{\"%s\":1}", string)), error);
    }
  }
}

TEST(Parse, ReadsEscapesIncludingSurrogatePairsAndNul) {
  auto node = json::parse(R"(["\ud83d\ude00\u00e9\u0000\"\\\/\b\f\n\r\t"])");
  ASSERT_TRUE(node) << node.error().message;
  // The length is given because of the NUL inside: 4 bytes for the surrogate pair, 2 for U+00E9, 1
  // for the NUL and 8 for the short escapes make 15.
  EXPECT_EQ(node->items().at(0).string(), std::string("\xF0\x9F\x98\x80\xC3\xA9\0\"\\/\b\f\n\r\t", 15));
}

}  // namespace
