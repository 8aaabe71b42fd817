/*
 * Checks that parseJsonText bounds nesting depth, reports the kind and byte position of a fault,
 * and builds the document type given as template argument.
 */
#include "plugin/json_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace plugin {
namespace {

// One bracket pair per level: nested(3) is "[[[]]]".
std::string nested(int levels) { return std::string(levels, '[') + std::string(levels, ']'); }

TEST(JsonText, ReadsUpToTheBoundAndRefusesPastIt) {
  auto within = parseJsonText(nested(kMaxJsonTextDepth));
  ASSERT_TRUE(within.has_value());
  EXPECT_TRUE(within->is_array());

  auto past = parseJsonText(nested(kMaxJsonTextDepth + 1));
  ASSERT_FALSE(past.has_value());
  EXPECT_EQ(past.error().kind, JsonTextFault::Kind::TooDeep);

  // The bound is the caller's; an object counts as a level like an array.
  EXPECT_TRUE(parseJsonText(R"({"a": {"b": 1}})", 2).has_value());
  EXPECT_EQ(parseJsonText(R"({"a": {"b": [1]}})", 2).error().kind, JsonTextFault::Kind::TooDeep);
  // A bare scalar opens no level, so it passes even with a bound of 0.
  EXPECT_TRUE(parseJsonText("7", 0).has_value());
}

TEST(JsonText, NamesWhereASyntaxErrorOrANumberOutOfRangeIs) {
  struct Case {
    const char* text;
    JsonTextFault::Kind kind;
    std::size_t byte;
  };
  // Bytes count from 1. A number out of range is located at its first character, sign included;
  // text that ends early at one past its end, so 6 characters give 7 and empty text gives 1.
  const Case cases[] = {
      {R"({"a": 1e400})", JsonTextFault::Kind::NumberOutOfRange, 7},
      {R"([1, -1e999, 2])", JsonTextFault::Kind::NumberOutOfRange, 5},
      {R"({"a": )", JsonTextFault::Kind::Syntax, 7},
      {R"({"a" 1})", JsonTextFault::Kind::Syntax, 6},
      {"", JsonTextFault::Kind::Syntax, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = parseJsonText(c.text);
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error().kind, c.kind);
    EXPECT_EQ(parsed.error().byte, c.byte);
  }
}

TEST(JsonText, BuildsTheDocumentTypeAsked) {
  auto ordered = parseJsonText<nlohmann::ordered_json>(R"({"z": 1, "a": [true, null, "x"], "m": 2.5})");
  ASSERT_TRUE(ordered.has_value());
  EXPECT_EQ(ordered->dump(), R"({"z":1,"a":[true,null,"x"],"m":2.5})");
  // The default type sorts keys, while ordered_json above keeps them as written.
  EXPECT_EQ(parseJsonText(R"({"z": 1, "a": 2})")->dump(), R"({"a":2,"z":1})");
}

}  // namespace
}  // namespace plugin
