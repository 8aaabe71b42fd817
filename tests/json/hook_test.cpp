/*
 * Checks two ways for a record to step outside a plain field table. A custom table entry hands the
 * whole record to a write and a read function, while a type with jsonWrite and jsonRead is
 * converted by those when it appears as a field. Both hooks lean on json::decodeNode for reading,
 * so a fault found inside them still carries its key path. The tests run each hook through
 * json::encode and json::decode and compare exact text.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "json/json.hpp"

// How a record with a special JSON form hooks into the field tables.
namespace sample {

// 1. A member computed from the record: labels travel wrapped as {"customerTags": [...]},
//    and an answer without the wrapper leaves the record without labels.
struct LabelWrapper {
  std::optional<std::vector<std::string>> CustomerTags;
};
constexpr auto jsonFields(json::Tag<LabelWrapper>) {
  return json::fields(json::field("customerTags", &LabelWrapper::CustomerTags, json::Always));
}

struct Labelled {
  std::string Name;
  std::optional<std::vector<std::string>> Labels;
};

// Wraps a copy of the labels and lets the wrapper's own table write it. That table uses Always, so
// absent labels come out as {"customerTags":null}.
base::Status writeLabels(json::Writer& writer, const Labelled& record) {
  return writer.value(LabelWrapper{record.Labels});
}

// A null value means that the member was absent from the object. The wrapper starts empty and is
// moved into the record on every path, so the old labels go whether the member is absent, null or
// faulty.
base::Status readLabels(const json::Node* value, Labelled& record) {
  LabelWrapper wrapper;
  base::Status read = value != nullptr ? json::decodeNode(*value, wrapper) : base::Status();
  record.Labels = std::move(wrapper.CustomerTags);
  return read;
}

constexpr auto jsonFields(json::Tag<Labelled>) {
  return json::fields(json::custom<Labelled>("labels", writeLabels, readLabels),
                      json::field("name", &Labelled::Name, json::Always));
}

// 2. A type with a form of its own: written as a list of identifiers, read from one as
//    well as from a list of whole group objects.
struct Group {
  std::string ID;
  std::string Name;
};
constexpr auto jsonFields(json::Tag<Group>) {
  return json::fields(json::field("id", &Group::ID, json::Always), json::field("name", &Group::Name, json::OmitEmpty));
}

struct Memberships {
  std::vector<Group> Groups;
};

// Only the identifiers are written, so group names do not survive a round trip.
base::Status jsonWrite(json::Writer& writer, const Memberships& memberships) {
  writer.beginArray();
  for (const auto& group : memberships.Groups) writer.string(group.ID);
  writer.endArray();
  return {};
}

// Tries a list of strings first and falls back to group objects, so a list that fits neither
// reports the second attempt's error. Identifiers are appended to the groups already held and get
// empty names; the object form is decoded into the list itself and replaces it.
base::Status jsonRead(const json::Node& node, Memberships& memberships) {
  std::vector<std::string> ids;
  if (json::decodeNode(node, ids)) {
    for (auto& id : ids) memberships.Groups.push_back(Group{std::move(id), ""});
    return {};
  }
  return json::decodeNode(node, memberships.Groups);
}

struct Member {
  std::string Email;
  Memberships Groups;
};
constexpr auto jsonFields(json::Tag<Member>) {
  return json::fields(json::field("email", &Member::Email, json::Always),
                      json::field("groups", &Member::Groups, json::OmitEmpty));
}

}  // namespace sample

namespace {

template <class T>
std::string encoded(const T& value) {
  auto text = json::encode(value);
  return text ? *text : "error: " + text.error().message;
}

TEST(Hook, WritesACustomMemberInItsPlaceInTheTable) {
  EXPECT_EQ(encoded(sample::Labelled{"n", std::vector<std::string>{"a", "b"}}),
            R"({"labels":{"customerTags":["a","b"]},"name":"n"})");
  EXPECT_EQ(encoded(sample::Labelled{}), R"({"labels":{"customerTags":null},"name":""})");
}

TEST(Hook, ReadsACustomMemberAndItsAbsence) {
  struct Case {
    std::string in;
    std::optional<std::vector<std::string>> labels;
  };
  const Case cases[] = {
      {R"({"labels":{"customerTags":["x"]}})", std::vector<std::string>{"x"}},
      {R"({"LABELS":{"customerTags":[]}})", std::vector<std::string>{}},
      {R"({"labels":{}})", std::nullopt},
      {R"({"labels":null})", std::nullopt},
      {R"({"name":"only"})", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    // Starts with labels in place, so that a case expecting nullopt proves they were cleared.
    sample::Labelled record{"before", std::vector<std::string>{"old"}};
    ASSERT_TRUE(json::decode(c.in, record));
    EXPECT_EQ(record.Labels, c.labels);
  }
  sample::Labelled record;
  auto wrong = json::decode(R"({"labels":{"customerTags":"x"}})", record);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().message, R"(json: "labels.customerTags": expected an array, got string)");
}

TEST(Hook, UsesATypesOwnFormBothWays) {
  sample::Member member{"e", {{{"g1", "One"}, {"g2", ""}}}};
  EXPECT_EQ(encoded(member), R"({"email":"e","groups":["g1","g2"]})");

  // The two groups from above stay and g3 is appended, which gives three.
  ASSERT_TRUE(json::decode(R"({"groups":["g3"]})", member));
  ASSERT_EQ(member.Groups.Groups.size(), 3u);
  EXPECT_EQ(member.Groups.Groups[2].ID, "g3");

  ASSERT_TRUE(json::decode(R"({"groups":[{"id":"g4","name":"Four"}]})", member));
  ASSERT_EQ(member.Groups.Groups.size(), 1u);
  EXPECT_EQ(member.Groups.Groups[0].Name, "Four");

  auto wrong = json::decode(R"({"groups":[{"id":4}]})", member);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().message, R"(json: "groups.id": expected a string, got number)");
}

}  // namespace
