/*
 * Checks the three forms in which a record can hold the list that the service nests as
 * "customerTags" inside "tags". The forms differ in what they write for an empty list and in what
 * an answer without tags does to the tags already held. One small record for each form goes
 * through json::encode and json::decode, so that the cases can compare them side by side.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "client/tags.hpp"

// The three ways records hold the service's tags wrapper.
namespace sample {

struct Reset {
  std::optional<std::vector<std::string>> Tags{};
  std::string Name{};
};
constexpr auto jsonFields(json::Tag<Reset>) {
  return json::fields(orvant::tagsField<&Reset::Tags, orvant::kResetTags>(),
                      json::field("name", &Reset::Name, json::OmitEmpty));
}

struct Kept {
  orvant::OVTags Tags;
};
constexpr auto jsonFields(json::Tag<Kept>) { return json::fields(orvant::tagsField<&Kept::Tags, orvant::kKeepTags>()); }

struct Omitted {
  std::vector<std::string> Tags;
};
constexpr auto jsonFields(json::Tag<Omitted>) {
  return json::fields(orvant::tagsField<&Omitted::Tags, orvant::kOmitEmptyTags>());
}

}  // namespace sample

namespace {

// Returns the error as text, so that a failed encoding shows up in the comparison.
template <class R>
std::string encoded(const R& record) {
  auto text = json::encode(record);
  return text ? *text : "error: " + text.error().message;
}

TEST(TagsWrapper, WrittenInEachForm) {
  EXPECT_EQ(encoded(sample::Reset{}), R"({"tags":{"customerTags":null}})");
  EXPECT_EQ(encoded(sample::Reset{.Tags = std::vector<std::string>{"a", "b"}}),
            R"({"tags":{"customerTags":["a","b"]}})");
  EXPECT_EQ(encoded(sample::Kept{}), R"({"tags":{"customerTags":null}})");
  // Only the inner list is left out when empty; the "tags" object itself is still written.
  EXPECT_EQ(encoded(sample::Omitted{}), R"({"tags":{}})");
  EXPECT_EQ(encoded(sample::Omitted{.Tags = {"b", "a"}}), R"({"tags":{"customerTags":["b","a"]}})");
}

TEST(TagsWrapper, AnAnswerWithoutThemResetsOrKeepsByForm) {
  struct Case {
    std::string answer;
    std::vector<std::string> reset;  // what kResetTags and kOmitEmptyTags make of it
    std::vector<std::string> kept;   // what kKeepTags makes of it
  };
  // A missing list, a missing wrapper and a null wrapper leave "old" in place under kKeepTags and
  // empty the other two. An explicit null for "customerTags" empties all three.
  const Case cases[] = {
      {R"({"tags":{"customerTags":["n"]}})", {"n"}, {"n"}},
      {R"({"name":"x"})", {}, {"old"}},
      {R"({"tags":{}})", {}, {"old"}},
      {R"({"tags":null})", {}, {"old"}},
      {R"({"tags":{"customerTags":null}})", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    sample::Reset reset{.Tags = std::vector<std::string>{"old"}};
    sample::Kept kept{.Tags = {.CustomerTags = std::vector<std::string>{"old"}}};
    sample::Omitted omitted{.Tags = {"old"}};
    ASSERT_TRUE(json::decode(c.answer, reset));
    ASSERT_TRUE(json::decode(c.answer, kept));
    ASSERT_TRUE(json::decode(c.answer, omitted));
    // value_or makes an absent list equal to an empty one, so the test does not tell which of the
    // two decoding leaves.
    EXPECT_EQ(reset.Tags.value_or(std::vector<std::string>{}), c.reset);
    EXPECT_EQ(omitted.Tags, c.reset);
    EXPECT_EQ(kept.Tags.CustomerTags.value_or(std::vector<std::string>{}), c.kept);
  }
  sample::Reset wrong;
  auto refused = json::decode(R"({"tags":{"customerTags":"a"}})", wrong);
  ASSERT_FALSE(refused);
  // The error must give the whole path to the member, not just its last name.
  EXPECT_NE(refused.error().message.find("tags.customerTags"), std::string::npos) << refused.error().message;
}

}  // namespace
