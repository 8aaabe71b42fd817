/*
 * Checks the helpers that the resources share: suppressors that decide whether two texts count as
 * equal, trimming of values and maps, and readers that turn a handle's attributes into plain C++
 * containers. The reader tests build their handles from planned values over one small schema, with
 * no prior state.
 */
#include "provider/common.hpp"

#include <gtest/gtest.h>

#include "plugin/schema.hpp"

namespace provider {
namespace {

using plugin::Kind;
using plugin::Value;

const plugin::Schema& schema() {
  static const plugin::Schema s = {
      {"tags", plugin::setOf(Kind::String).optional()},
      {"can_view", plugin::setOf(Kind::String).optional()},
      {"can_modify", plugin::setOf(Kind::String).optional().computed()},
      {"namespaces", plugin::listOf(Kind::String).optional()},
      {"additional_tags", plugin::mapOf(Kind::String).optional()},
  };
  return s;
}

// The prior state is null, so what a reader returns can come only from the planned entries.
plugin::ResourceHandle handleOver(Value::Entries planned) {
  return plugin::ResourceHandle(schema(), Value(), Value::map(std::move(planned)));
}

TEST(Suppressors, CompareAfterCaseMappingOrTrimming) {
  // Both suppressors share this signature. The test passes a name the schema does not declare and
  // an empty handle, so the outcome has to follow from the two texts alone.
  struct Case {
    bool (*suppress)(const std::string&, const std::string&, const std::string&, const plugin::ResourceHandle&);
    std::string oldValue, newValue;
    bool equal;
  };
  // Each suppressor forgives one kind of difference: suppressCase still sees the leading space in
  // " classic", and suppressSpaces still sees a change of case or a doubled inner space.
  const Case cases[] = {
      {suppressCase, "CLASSIC", "classic", true}, {suppressCase, "CLASSIC", " classic", false},
      {suppressCase, "same", "same", true},       {suppressSpaces, "ts(cpu) > 1", "ts(cpu) > 1\n", true},
      {suppressSpaces, "\t a b ", "a b", true},   {suppressSpaces, "a b", "a  b", false},
      {suppressSpaces, "A", "a", false},
  };
  auto handle = handleOver({});
  for (const auto& c : cases) {
    EXPECT_EQ(c.suppress("attr", c.oldValue, c.newValue, handle), c.equal) << c.oldValue << " / " << c.newValue;
  }
}

// Only the ends are trimmed. A number is not converted to text: 42 gives "", just as null does.
TEST(TrimSpaces, TrimsTextsAndTurnsOtherKindsIntoEmptyText) {
  EXPECT_EQ(trimSpaces(Value("  x y \n")), Value("x y"));
  EXPECT_EQ(trimSpaces(Value(" \t\n")), Value(""));
  EXPECT_EQ(trimSpaces(Value(42)), Value(""));
  EXPECT_EQ(trimSpaces(Value()), Value(""));
}

TEST(TrimSpacesMap, BuildsANewMapOfTrimmedTexts) {
  Value::Entries in = {{"warn", Value("  ts(x) > 2")}, {"severe", Value(3)}};
  auto out = trimSpacesMap(Value::map(in).asMap());
  // The key of a value that is not a text is kept with an empty text, so "severe" stays in the
  // map.
  EXPECT_EQ(out, (std::map<std::string, std::string>{{"warn", "ts(x) > 2"}, {"severe", ""}}));
  EXPECT_EQ(in.at("warn"), Value("  ts(x) > 2"));
  // A null value reads as an empty map, so callers need no check for an unset attribute.
  EXPECT_TRUE(trimSpacesMap(Value().asMap()).empty());
}

TEST(Readers, TurnHandleValuesIntoPlainTexts) {
  auto handle = handleOver({
      {"tags", Value::set({"b", "a"})},
      {"namespaces", Value::list({"AWS/EC2", "AWS/S3"})},
      {"additional_tags", Value::map({{"env", "prod"}})},
  });
  // A set comes out sorted whatever order it was given in, while the list on the next line keeps
  // its own order.
  EXPECT_EQ(decodeTags(handle), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(decodeTypeListToString(handle, "namespaces"), (std::vector<std::string>{"AWS/EC2", "AWS/S3"}));
  EXPECT_EQ(decodeTypeMapToStringMap(handle, "additional_tags"), (std::map<std::string, std::string>{{"env", "prod"}}));
}

// Unset attributes give empty containers, not errors.
TEST(Readers, GiveEmptyResultsForUnsetAttributes) {
  auto handle = handleOver({});
  auto lists = decodeAccessControlList(handle);
  EXPECT_TRUE(lists.canView.empty());
  EXPECT_TRUE(lists.canModify.empty());
  EXPECT_TRUE(decodeTags(handle).empty());
  EXPECT_TRUE(decodeTypeListToString(handle, "namespaces").empty());
  EXPECT_TRUE(decodeTypeMapToStringMap(handle, "additional_tags").empty());
}

TEST(Readers, AccessListsComeOutInTheirOwnSets) {
  // The two sets share no member, so a mix-up of the two attributes would show.
  auto handle = handleOver({{"can_view", Value::set({"u1", "g1"})}, {"can_modify", Value::set({"u2"})}});
  auto lists = decodeAccessControlList(handle);
  EXPECT_EQ(lists.canView, (std::vector<std::string>{"g1", "u1"}));
  EXPECT_EQ(lists.canModify, (std::vector<std::string>{"u2"}));
}

}  // namespace
}  // namespace provider
