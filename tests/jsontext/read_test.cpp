#include "jsontext/read.hpp"

#include <gtest/gtest.h>

#include <string>

namespace jsontext {
namespace {

std::string nested(int levels) { return std::string(levels, '[') + std::string(levels, ']'); }

TEST(Read, ReadsUpToTheBoundsAndRefusesPastThem) {
  auto within = read(nested(kMaxDepth));
  ASSERT_TRUE(within.has_value());
  EXPECT_TRUE(within->is_array());

  auto past = read(nested(kMaxDepth + 1));
  ASSERT_FALSE(past.has_value());
  EXPECT_EQ(past.error().kind, Fault::Kind::TooDeep);

  // The bounds are the caller's; an object counts as a level like an array.
  EXPECT_TRUE(read(R"({"a": {"b": 1}})", {.maxDepth = 2}).has_value());
  EXPECT_EQ(read(R"({"a": {"b": [1]}})", {.maxDepth = 2}).error().kind, Fault::Kind::TooDeep);
  EXPECT_TRUE(read("7", {.maxDepth = 0}).has_value());

  // Each value and name costs kValueCost beside its text: three values and a name of one byte.
  EXPECT_TRUE(readOrdered(R"({"a": [7]})", {.maxBytes = 4 * kValueCost + 1}).has_value());
  auto large = readOrdered(R"({"a": [7]})", {.maxBytes = 4 * kValueCost});
  ASSERT_FALSE(large.has_value());
  EXPECT_EQ(large.error().kind, Fault::Kind::TooLarge);
}

TEST(Read, NamesWhereASyntaxErrorOrANumberOutOfRangeIs) {
  struct Case {
    std::string text;
    Fault::Kind kind;
    std::size_t byte;
  };
  const Case cases[] = {
      {R"({"a": 1e400})", Fault::Kind::NumberOutOfRange, 7},
      {R"([1, -1e999, 2])", Fault::Kind::NumberOutOfRange, 5},
      {R"({"a": )", Fault::Kind::Syntax, 7},
      {R"({"a" 1})", Fault::Kind::Syntax, 6},
      {"", Fault::Kind::Syntax, 1},
      // The library would end the text at a NUL byte and take what came before.
      {std::string("[1]\0", 4), Fault::Kind::Syntax, 4},
      {std::string("{\"a\": 1}\0{", 10), Fault::Kind::Syntax, 9},
      {std::string("[1\0]", 4), Fault::Kind::Syntax, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = read(c.text);
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error().kind, c.kind);
    EXPECT_EQ(parsed.error().byte, c.byte);
  }
  EXPECT_EQ(positionOf("{\n  \"a\" 1}", 9).line, 2u);
  EXPECT_EQ(positionOf("{\n  \"a\" 1}", 9).column, 7u);
  EXPECT_EQ(positionOf("", 1).column, 1u);
}

// Repeated names keep the place of the first and the value of the last, as the library's
// own parser builds them, in a small object and in one past the size that gets an index.
TEST(Read, BuildsTheTreeTheLibraryWould) {
  std::string many = R"({"z": 1, "a": [true, null, "x", -2, 18446744073709551615], "m": 2.5, "z": {"q": []}})";
  std::string large = "{";
  for (int i = 0; i < 40; ++i) large += "\"k" + std::to_string(i % 25) + "\": " + std::to_string(i) + ",";
  large += R"("k3": {"deep": [1]}})";
  for (const std::string& text : {many, large}) {
    SCOPED_TRACE(text);
    auto ordered = readOrdered(text);
    ASSERT_TRUE(ordered.has_value());
    EXPECT_EQ(ordered->dump(), nlohmann::ordered_json::parse(text).dump());
    auto sorted = read(text);
    ASSERT_TRUE(sorted.has_value());
    EXPECT_EQ(sorted->dump(), nlohmann::json::parse(text).dump());
  }
}

}  // namespace
}  // namespace jsontext
