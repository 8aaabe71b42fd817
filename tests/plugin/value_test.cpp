/*
 * Checks the rules of Value that its users build on: how sets order and merge their elements, when
 * two values are equal, what the accessors give for another kind, and the zero and text forms. The
 * later tests cover the storage behind it, with maps that share one key array, views and cursors
 * over map entries, and trees shared between copies and threads. Null and unknown are separate
 * throughout: null counts as zero, unknown does not.
 */
#include "plugin/value.hpp"

#include <gtest/gtest.h>

#include "value_printer.hpp"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <thread>
#include <vector>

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

// Two unknowns may turn out to be different values, so they are not merged, and the same goes for
// maps that hold one: all 4 elements stay.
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
  // NaN is not equal to itself under the usual float comparison, yet a set treats two of them as
  // one, so 3 elements become 2.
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
    // No conversion takes place: 7 is not read as true.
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
  // Widening a float to double is exact, so the rounding done for 0.1f stays visible and the
  // result differs from the nearest double to 0.1.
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

TEST(Value, MapsOverSharedKeysShareThemAndMatchMapsMadeFromEntries) {
  MapKeys keys({"name", "size", "tags"});
  // Values pair with the keys by position, so there must be as many of them as keys, with null for
  // an entry left empty.
  Value a = Value::map(keys, {"x", 1, Value()});
  Value b = Value::map(keys, {"y", 2, Value::set({"t"})});
  EXPECT_TRUE(a.asMap().keys().sameAs(b.asMap().keys()));
  EXPECT_EQ(b.get("tags"), Value::set({"t"}));
  EXPECT_TRUE(b.get("absent").isNull());
  EXPECT_TRUE(a.asMap().contains("tags"));  // a null entry is still an entry
  EXPECT_EQ(a.asMap().size(), 3u);

  // Each pair ranks the same whichever way its maps were built.
  struct Case {
    Value shared;
    Value::Entries entries;
    int order;  // of `shared` against the map of `entries`
  };
  // The first entry that differs decides, its key before its value. When one map runs out with no
  // difference found, the shorter ranks first.
  const Case cases[] = {
      {a, {{"name", "x"}, {"size", 1}, {"tags", Value()}}, 0},
      {a, {{"name", "x"}, {"size", 2}, {"tags", Value()}}, -1},
      {a, {{"name", "x"}, {"size", 1}}, 1},                                   // one entry more
      {a, {{"name", "x"}, {"size", 1}, {"tags", Value()}, {"zone", 1}}, -1},  // one entry fewer
      {a, {{"name", "x"}, {"sizes", 1}, {"tags", Value()}}, -1},              // a key ranks first
      {b, {{"name", "x"}, {"size", 2}, {"tags", Value::set({"t"})}}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shared.text() + " against " + Value::map(c.entries).text());
    Value other = Value::map(c.entries);
    auto expected = c.order < 0 ? std::weak_ordering::less
                                : (c.order > 0 ? std::weak_ordering::greater : std::weak_ordering::equivalent);
    EXPECT_EQ(compare(c.shared, other), expected);
    // Comparing 0 with an ordering reverses it, so less becomes greater and equivalent stays as it
    // is.
    EXPECT_EQ(compare(other, c.shared), 0 <=> expected);
    EXPECT_EQ(c.shared == other, c.order == 0);
  }
  EXPECT_EQ(Value::set({a, Value::map({{"name", "x"}, {"size", 1}, {"tags", Value()}})}).asList().size(), 1u);
  EXPECT_EQ(Value::map(a.asMap().entries()), a);
  EXPECT_EQ(a.text(), R"({"name":"x","size":1,"tags":null})");
}

TEST(Value, MapsRefuseKeysAndValuesThatDoNotPair) {
  // Keys must be strictly ascending, which rules out both a wrong order and a repeat.
  EXPECT_THROW(MapKeys({"b", "a"}), std::invalid_argument);
  EXPECT_THROW(MapKeys({"a", "a"}), std::invalid_argument);
  EXPECT_THROW(Value::map(MapKeys({"a", "b"}), {1}), std::invalid_argument);
  EXPECT_EQ(Value::map(MapKeys(), {}), Value::map({}));
}

TEST(Value, AMapViewKeepsTheMapAfterTheValueIsGone) {
  // The temporary map dies at the end of this line, so the view has to keep the storage alive
  // itself. A text of 64 characters is too long for the usual inline buffer of std::string, so it
  // depends on that storage.
  Value::MapView view = Value::map({{"key", std::string(64, 'k')}, {"other", 2}}).asMap();
  auto found = view.find("key");
  ASSERT_NE(found, view.end());
  EXPECT_EQ(found->second.asString(), std::string(64, 'k'));
  EXPECT_EQ(view.find("absent"), view.end());
  std::vector<std::string> keys;
  for (const auto& [key, entry] : view) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"key", "other"}));
}

TEST(Value, AnEntryCursorFindsEntriesInAnyOrder) {
  Value map = Value::map({{"a", 1}, {"b", 2}, {"d", 4}});
  EntryCursor cursor(map);
  // In order, out of order, absent, again, and past the end.
  const std::pair<const char*, Value> lookups[] = {{"a", 1}, {"b", 2}, {"c", Value()}, {"d", 4}, {"a", 1},
                                                   {"a", 1}, {"d", 4}, {"e", Value()}, {"b", 2}};
  // One cursor serves the whole row of lookups, so a miss must not spoil the next one: after "c"
  // is not found, "d" still is, and after "d" it can go back to "a".
  for (const auto& [key, expected] : lookups) EXPECT_EQ(cursor.get(key), expected) << key;
  EntryCursor none(Value("not a map"));
  EXPECT_TRUE(none.get("a").isNull());
}

TEST(Value, CopiesMovesAndSelfAssignmentKeepTheContents) {
  Value text(std::string(40, 't'));
  Value copy = text;
  copy = copy;
  Value moved = std::move(text);
  EXPECT_TRUE(text.isNull());  // NOLINT(bugprone-use-after-move): a moved-from value is null
  EXPECT_EQ(moved, copy);
  EXPECT_TRUE(moved.shares(copy));
  // Giving moved a new value drops only its own hold on the shared text; copy keeps it.
  moved = Value(3);
  EXPECT_EQ(copy.asString(), std::string(40, 't'));
  // shares() asks about common storage, not equality: two separate integers of the same value have
  // none.
  EXPECT_FALSE(Value(3).shares(Value(3)));
}

// Threads copy, read and drop one shared tree at once: its counts must hold (a race here
// shows under the thread sanitizer, a lost or doubled count under the address sanitizer).
TEST(Value, SharedTreesCrossThreads) {
  MapKeys keys({"name", "rows"});
  Value tree = Value::map(keys, {std::string(32, 'n'), Value::list({Value::map(keys, {"r", Value::set({1, 2})})})});
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // The tree is captured by reference so that the threads copy the same one, and keys by value
    // so that each thread has its own handle on the key array.
    threads.emplace_back([&tree, keys] {
      for (int i = 0; i < 2000; ++i) {
        Value copy = tree;
        Value row = copy.get("rows").asList()[0];
        Value made = Value::map(keys, {row.get("name"), Value::list({row})});
        // made wraps row in a list, so the path rows, 0, rows leads back to the set {1, 2} of size
        // 2. std::abort ends the process at once on a mismatch, from whichever thread finds it.
        if (made.get("rows").asList()[0].get("rows").asList().size() != 2 || copy != tree) std::abort();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(tree.get("rows").asList()[0].get("rows"), Value::set({1, 2}));
}

}  // namespace
}  // namespace plugin
