#include "plugin/value.hpp"

#include <gtest/gtest.h>

#include "value_printer.hpp"

#include <cmath>
#include <limits>

namespace plugin {
namespace {

TEST(Value, SetsKeepOneSortedOrderWithoutDuplicates) {
  Value built = Value::set({"b", "a", "c", "a"});
  ASSERT_EQ(built.asList().size(), 3u);
  EXPECT_EQ(built.asList()[0], Value("a"));
  EXPECT_EQ(built.asList()[2], Value("c"));
  EXPECT_EQ(built, Value::set({"c", "b", "a"}));

  Value blocks = Value::set({Value::map({{"name", "y"}}), Value::map({{"name", "x"}}), Value::map({{"name", "y"}})});
  ASSERT_EQ(blocks.asList().size(), 2u);
  EXPECT_EQ(blocks.asList()[0].get("name"), Value("x"));
}

TEST(Value, SetElementsThatMayStillDifferAreNotMerged) {
  Value set = Value::set({Value::unknown(), Value::unknown(), Value::map({{"a", Value::unknown()}}),
                          Value::map({{"a", Value::unknown()}})});
  EXPECT_EQ(set.asList().size(), 4u);
  EXPECT_TRUE(set.containsUnknown());
}

TEST(Value, EqualityFollowsTheKind) {
  EXPECT_NE(Value::list({"a", "b"}), Value::list({"b", "a"}));
  EXPECT_NE(Value::list({"a"}), Value::set({"a"}));
  EXPECT_EQ(Value::map({{"k", 1}, {"j", 2}}), Value::map({{"j", 2}, {"k", 1}}));
  EXPECT_NE(Value::map({{"k", 1}}), Value::map({{"k", 2}}));
  EXPECT_NE(Value(1), Value(1.0));
  EXPECT_EQ(Value(-0.0), Value(0.0));
  EXPECT_NE(Value(), Value::unknown());
  EXPECT_NE(Value(), Value(""));
  double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(Value::set({nan, 1.0, nan}).asList().size(), 2u);
}

TEST(Value, AccessorsGiveTheZeroValueForAnyOtherKind) {
  const Value values[] = {Value(),    Value::unknown(), Value(true),      Value(7),
                          Value(2.5), Value("x"),       Value::list({1}), Value::map({{"k", "v"}})};
  for (const auto& value : values) {
    SCOPED_TRACE(value.typeName());
    EXPECT_EQ(value.asString(), value.is(Kind::String) ? "x" : "");
    EXPECT_EQ(value.asInt(), value.is(Kind::Int) ? 7 : 0);
    EXPECT_EQ(value.asFloat(), value.is(Kind::Float) ? 2.5 : 0.0);
    EXPECT_EQ(value.asBool(), value.is(Kind::Bool));
    EXPECT_EQ(value.asList().size(), value.is(Kind::List) ? 1u : 0u);
    EXPECT_EQ(value.asMap().size(), value.is(Kind::Map) ? 1u : 0u);
  }
  EXPECT_EQ(Value::set({"a", "b"}).asList().size(), 2u);
  EXPECT_EQ(Value::map({{"k", "v"}}).get("k"), Value("v"));
  EXPECT_TRUE(Value::map({{"k", "v"}}).get("other").isNull());
}

TEST(Value, A32BitFloatIsTheDoubleOfExactlyItsValue) {
  Value value(0.1f);
  EXPECT_TRUE(value.is(Kind::Float));
  EXPECT_EQ(value.asFloat(), static_cast<double>(0.1f));
  EXPECT_NE(value.asFloat(), 0.1);
}

TEST(Value, ZeroValuesAndTextForms) {
  struct Case {
    Value value;
    bool zero;
    std::string text;
  };
  const Case cases[] = {
      {Value(), true, ""},           {Value::unknown(), false, ""},
      {Value(""), true, ""},         {Value(" a "), false, " a "},
      {Value(0), true, "0"},         {Value(-12), false, "-12"},
      {Value(0.0), true, "0"},       {Value(0.5), false, "0.5"},
      {Value(false), true, "false"}, {Value(true), false, "true"},
      {Value::list({}), true, "[]"}, {Value::set({"b", "a"}), false, R"(["a","b"])"},
      {Value::map({}), true, "{}"},  {Value::map({{"k", 1}}), false, R"({"k":1})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.value.isZero(), c.zero);
    EXPECT_EQ(c.value.text(), c.text);
  }
  EXPECT_EQ(Value::zero(Kind::Set), Value::set({}));
  EXPECT_EQ(Value::zero(Kind::Int), Value(0));
}

}  // namespace
}  // namespace plugin
