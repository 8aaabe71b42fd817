/*
 * Exercises ResourceHandle, the view of one object that a callback works with. A handle is built
 * from a schema, a prior state and a planned state, is read through value, valueIfSet and change,
 * and is written through store and assignId. Stored values then shadow the planned ones for
 * reading, while change detection keeps comparing prior with planned. Two forms of the same data
 * run through the tests: reads replace what is missing or unknown with a zero, whereas stateOver
 * lays the stored values over the state passed to it and leaves such gaps null.
 */
#include "plugin/handle.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "value_printer.hpp"

#include "plugin/definition.hpp"

namespace plugin {
namespace {

using ::testing::HasSubstr;

// Built once on first use and then shared by reference. It has an attribute for each kind whose
// zero the tests check, and row nests a cell block, so that filling in and type checks have to
// recurse through two levels.
const Schema& schema() {
  static const Schema schema = withIdAttribute({
      {"name", string().required()},
      {"count", integer().optional()},
      {"ratio", floating().optional()},
      {"on", boolean().optional()},
      {"tags", setOf(Kind::String).optional()},
      {"labels", mapOf(Kind::String).optional()},
      {"row", listOf(Block{{{"title", string().required()},
                            {"width", integer().optional()},
                            {"cell", listOf(Block{{{"text", string().optional()}}}).optional()}}})
                  .optional()},
  });
  return schema;
}

// Holds only the entries given, so an attribute left out here is truly absent rather than null.
Value state(Value::Entries entries) { return Value::map(std::move(entries)); }

TEST(ResourceHandle, ValueReadsAbsentNullAndUnknownAsTheZeroValue) {
  // Covers three ways of having no value: count is unknown, tags is null and the other attributes
  // are absent.
  ResourceHandle handle(schema(), Value(), state({{"count", Value::unknown()}, {"tags", Value()}}));
  EXPECT_EQ(handle.value("name"), Value(""));
  EXPECT_EQ(handle.value("count"), Value(0));
  EXPECT_EQ(handle.value("ratio"), Value(0.0));
  EXPECT_EQ(handle.value("on"), Value(false));
  EXPECT_EQ(handle.value("tags"), Value::set({}));
  EXPECT_EQ(handle.value("labels"), Value::map({}));
  EXPECT_EQ(handle.value("row"), Value::list({}));
  // With no declaration there is no kind to take a zero from, so the result is null instead of an
  // error.
  EXPECT_TRUE(handle.value("undeclared").isNull());
  EXPECT_EQ(handle.id(), "");
}

TEST(ResourceHandle, BlockInstancesCarryEveryDeclaredAttribute) {
  // The instances differ on purpose: the first lacks width and holds an empty cell, the second has
  // an unknown title and lacks cell.
  Value rows = Value::list({Value::map({{"title", "a"}, {"cell", Value::list({Value::map({})})}}),
                            Value::map({{"title", Value::unknown()}, {"width", 3}})});
  ResourceHandle handle(schema(), Value(), state({{"row", rows}}));
  Value blankCell = Value::map({{"text", ""}});
  Value seen = handle.value("row");
  // Filling in goes down into nested blocks: the empty cell map becomes one with text "", while
  // the absent cell list becomes an empty list, not a list with one blank cell.
  EXPECT_EQ(seen, Value::list({Value::map({{"title", "a"}, {"width", 0}, {"cell", Value::list({blankCell})}}),
                               Value::map({{"title", ""}, {"width", 3}, {"cell", Value::list({})}})}));
  EXPECT_TRUE(seen.asList()[0].asMap().keys().sameAs(seen.asList()[1].asMap().keys()));

  ASSERT_TRUE(handle.store("row", Value::list({Value::map({{"title", "a"}}), Value::map({{"width", 3}})})));
  // The state passed in is null, so row comes from the stored value alone. Its instances were
  // stored with title only and width only, yet end with the same keys.
  Value stored = handle.stateOver(Value()).get("row");
  EXPECT_TRUE(stored.asList()[0].asMap().keys().sameAs(stored.asList()[1].asMap().keys()));
}

// Its zero is a setting of its own, which the callback must be able to tell from none.
TEST(ResourceHandle, AnAttributeWithADistinctZeroIsNullUntilSetAndSetWhenZero) {
  const Schema distinct = {
      {"level", integer().optional().distinctZero()},
      {"row",
       listOf(Block{{{"hidden", boolean().optional().distinctZero()}, {"width", integer().optional()}}}).optional()},
  };
  // Null and unknown must both count as unset, also for an attribute with a distinct zero.
  for (const Value& unset : {Value(), Value::unknown()}) {
    ResourceHandle handle(distinct, Value(), state({{"level", unset}, {"row", Value::list({Value::map({})})}}));
    EXPECT_TRUE(handle.value("level").isNull());
    EXPECT_FALSE(handle.valueIfSet("level").set);
    // Within one instance hidden stays null, while width, which has no distinct zero, is filled
    // with 0.
    EXPECT_EQ(handle.value("row"), Value::list({Value::map({{"hidden", Value()}, {"width", 0}})}));
  }
  ResourceHandle handle(distinct, Value(),
                        state({{"level", 0}, {"row", Value::list({Value::map({{"hidden", false}})})}}));
  EXPECT_EQ(handle.value("level"), Value(0));
  EXPECT_TRUE(handle.valueIfSet("level").set);
  EXPECT_EQ(handle.value("row").asList()[0].get("hidden"), Value(false));
}

TEST(ResourceHandle, ValueIfSetIsSetOnlyForNonZeroValues) {
  struct Case {
    const char* name;
    Value planned;
    bool set;
  };
  // For collections only emptiness counts, not what the elements hold: labels with the single
  // entry k = "" is set, and so is row with one blank block.
  const Case cases[] = {
      {"name", "", false},
      {"name", "x", true},
      {"count", 0, false},
      {"count", Value::unknown(), false},
      {"on", false, false},
      {"on", true, true},
      {"ratio", 0.0, false},
      {"ratio", 0.25, true},
      {"tags", Value::set({}), false},
      {"tags", Value::set({"a"}), true},
      {"labels", Value(), false},
      {"labels", Value::map({{"k", ""}}), true},
      {"row", Value::list({Value::map({})}), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.planned.text());
    ResourceHandle handle(schema(), Value(), state({{c.name, c.planned}}));
    auto [value, set] = handle.valueIfSet(c.name);
    EXPECT_EQ(set, c.set);
    // The value half agrees with value() even when set is false, so an unknown count still yields
    // 0.
    EXPECT_EQ(value, handle.value(c.name));
  }
}

TEST(ResourceHandle, StoreRefusesWhatDoesNotFitAndChangesNothing) {
  // The planned name and count are the reference for the checks after the loop, which show that no
  // refused store left a trace.
  ResourceHandle handle(schema(), Value(), state({{"name", "planned"}, {"count", 4}}));
  struct Case {
    const char* name;
    Value value;
    const char* message;
  };
  // Kinds are not converted, not even int to float: 2 is refused for ratio just as 1.5 is for
  // count. The path in a message counts elements from zero, so the bad second tag is tags[1].
  const Case cases[] = {
      {"name", 5, "cannot store name: string expected, got int"},
      {"count", 1.5, "cannot store count: int expected, got float"},
      {"ratio", 2, "cannot store ratio: float expected, got int"},
      {"tags", Value::list({"a", 1}), "cannot store tags[1]: string expected, got int"},
      {"labels", Value::list({}), "cannot store labels: map of string expected, got list"},
      {"row", Value::list({Value::map({{"title", "t"}, {"depth", 1}})}), "the block declares no attribute depth"},
      {"row", Value::list({Value::map({{"cell", Value::list({Value::map({{"text", true}})})}})}),
       "cannot store row[0].cell[0].text: string expected, got bool"},
      {"row", Value::list({"not a block"}), "cannot store row[0]: block expected, got string"},
      // A key the block does not declare is said before an attribute that does not fit.
      {"row", Value::list({Value::map({{"cell", Value::list({Value::map({{"text", true}})})}, {"zone", 1}})}),
       "cannot store row[0]: the block declares no attribute zone"},
      {"count", Value::unknown(), "unknown"},
      {"id", "x", "assign the identifier"},
      {"undeclared", "x", "no such attribute"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    auto stored = handle.store(c.name, c.value);
    ASSERT_FALSE(stored.has_value());
    EXPECT_THAT(stored.error().message, HasSubstr(c.message));
  }
  EXPECT_EQ(handle.value("name"), Value("planned"));
  EXPECT_EQ(handle.value("count"), Value(4));
  // The base is the empty state passed in, not the planned state with count 4. A null count
  // therefore proves that nothing was stored.
  EXPECT_EQ(handle.stateOver(state({})).get("count"), Value());
}

TEST(ResourceHandle, StoredValuesAreReadBackInTheStateForm) {
  ResourceHandle handle(schema(), Value(), state({{"name", "planned"}}));
  ASSERT_TRUE(handle.store("name", "stored"));
  // Widening 0.1f to double gives a value slightly off 0.1, so the check below compares with the
  // same widened float.
  ASSERT_TRUE(handle.store("ratio", 0.1f));
  // A list is accepted for a set attribute; order and the repeated "b" are lost on the way.
  ASSERT_TRUE(handle.store("tags", Value::list({"b", "a", "b"})));
  ASSERT_TRUE(handle.store("row", Value::list({Value::map({{"title", "t"}})})));
  // Null is storable for any kind tried here, unlike unknown, which store refuses.
  ASSERT_TRUE(handle.store("labels", Value()));

  EXPECT_EQ(handle.value("name"), Value("stored"));
  EXPECT_EQ(handle.value("ratio").asFloat(), static_cast<double>(0.1f));
  EXPECT_EQ(handle.value("tags"), Value::set({"a", "b"}));
  // Read through value, the missing width is 0; the state built below keeps it as null.
  EXPECT_EQ(handle.value("row").asList()[0].get("width"), Value(0));

  // Count is unknown in the base and was never stored, so the result must turn it into null: no
  // unknown may remain once the callback is done.
  Value result = handle.stateOver(state({{"name", "planned"}, {"count", Value::unknown()}}));
  EXPECT_EQ(result.get("tags"), Value::set({"a", "b"}));
  // The state keeps a block attribute the callback left out as not set.
  EXPECT_EQ(result.get("row"), Value::list({Value::map({{"title", "t"}, {"width", Value()}, {"cell", Value()}})}));
  EXPECT_TRUE(result.get("count").isNull());
  EXPECT_FALSE(result.get("count").isUnknown());
}

// A large state is read, stored and returned without copies of what already has its form:
// only the instances that differ are made anew, and the others keep their place.
TEST(ResourceHandle, WhatAlreadyHasItsFormIsSharedNotCopied) {
  // Every attribute is present and known, down to the cell's text, so this instance needs no
  // change in either form. The next one lacks keys, and the third has an unknown title and a null
  // cell.
  Value whole = Value::map({{"title", "a"}, {"width", 1}, {"cell", Value::list({Value::map({{"text", "x"}})})}});
  Value partial = Value::map({{"title", "b"}});
  Value waiting = Value::map({{"title", Value::unknown()}, {"width", 2}, {"cell", Value()}});
  Value tags = Value::set({"a"});
  ResourceHandle handle(schema(), Value(), state({{"row", Value::list({whole, partial, waiting})}, {"tags", tags}}));

  Value view = handle.value("row");
  ASSERT_EQ(view.asList().size(), 3u);
  EXPECT_TRUE(view.asList()[0].shares(whole));
  EXPECT_EQ(view.asList()[1], Value::map({{"title", "b"}, {"width", 0}, {"cell", Value::list({})}}));
  // The unknown title reads as "" here, whereas stateOver below gives null for the same instance.
  EXPECT_EQ(view.asList()[2], Value::map({{"title", ""}, {"width", 2}, {"cell", Value::list({})}}));
  EXPECT_TRUE(handle.value("tags").shares(tags));

  Value planned = state({{"row", Value::list({whole, waiting})}, {"tags", tags}});
  Value unstored = handle.stateOver(planned);
  EXPECT_TRUE(unstored.get("tags").shares(tags));
  EXPECT_TRUE(unstored.get("row").asList()[0].shares(whole));
  EXPECT_EQ(unstored.get("row").asList()[1], Value::map({{"title", Value()}, {"width", 2}, {"cell", Value()}}));

  Value read = Value::list({whole, partial});
  ASSERT_TRUE(handle.store("row", read));
  Value stored = handle.stateOver(planned).get("row");
  EXPECT_TRUE(stored.asList()[0].shares(whole));
  EXPECT_EQ(stored.asList()[1], Value::map({{"title", "b"}, {"width", Value()}, {"cell", Value()}}));
  // Here each instance fits, so even the outer list can be shared. In the store before, one
  // partial instance forced a new list around the shared one.
  Value fits = Value::list({whole});
  ASSERT_TRUE(handle.store("row", fits));
  EXPECT_TRUE(handle.stateOver(planned).get("row").shares(fits));
  EXPECT_TRUE(handle.value("row").shares(fits));
}

TEST(ResourceHandle, ChangesComparePriorWithPlannedNotWithStored) {
  Value prior = state({{"id", "x1"}, {"name", "old"}, {"count", Value()}, {"tags", Value::set({"a", "b"})}});
  // Tags come in another order than in prior, which must not count as a change for a set.
  Value planned = state({{"id", "x1"}, {"name", "new"}, {"count", 0}, {"tags", Value::set({"b", "a"})}});
  ResourceHandle handle(schema(), prior, planned);
  EXPECT_TRUE(handle.changed("name"));
  EXPECT_FALSE(handle.changed("count"));  // null and 0 read the same
  EXPECT_FALSE(handle.changed("tags"));
  EXPECT_FALSE(handle.anyChanged("count", "tags"));
  EXPECT_TRUE(handle.anyChanged("count", "tags", "name"));
  auto [before, after] = handle.change("name");
  EXPECT_EQ(before, Value("old"));
  EXPECT_EQ(after, Value("new"));

  // The stored name now equals the prior one, yet changed stays true, because planned still says
  // "new".
  ASSERT_TRUE(handle.store("name", "old"));
  EXPECT_TRUE(handle.changed("name"));

  // A null prior stands for creation and reads as zeros: tags {"a"} differs from the empty set,
  // while labels is missing on both sides and so is unchanged.
  ResourceHandle creating(schema(), Value(), state({{"tags", Value::set({"a"})}}));
  EXPECT_TRUE(creating.changed("tags"));
  EXPECT_FALSE(creating.changed("labels"));
}

TEST(ResourceHandle, AssignedIdentifierWinsOverThePlannedOne) {
  ResourceHandle handle(schema(), Value(), state({{"id", "planned-id"}}));
  EXPECT_EQ(handle.id(), "planned-id");
  // Nothing is assigned yet although id() already answers from the planned state, so the two can
  // be told apart.
  EXPECT_FALSE(handle.assignedId().has_value());
  handle.assignId("given");
  EXPECT_EQ(handle.id(), "given");
  EXPECT_EQ(handle.stateOver(state({{"id", "planned-id"}})).get("id"), Value("given"));
  // Assigning an empty identifier is an assignment, not a reset: id() does not fall back to
  // "planned-id".
  handle.assignId("");
  EXPECT_EQ(handle.id(), "");
  EXPECT_EQ(handle.assignedId(), "");

  // A schema that declares no identifier still carries the one assigned.
  Schema bare = {{"name", string().optional()}};
  ResourceHandle plain(bare, Value(), state({{"name", "n"}}));
  plain.assignId("given");
  EXPECT_EQ(plain.stateOver(state({{"name", "n"}})), state({{"id", "given"}, {"name", "n"}}));
}

}  // namespace
}  // namespace plugin
