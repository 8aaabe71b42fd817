// Resolving references inside a configuration body, without a plug-in.
#include <gtest/gtest.h>

#include "devhost/references.hpp"

namespace devhost {
namespace {

using nlohmann::json;

// Values by the reference's text; "later" is not known yet, "secret" is sensitive.
base::Result<Resolution> lookUp(const Reference& reference) {
  static const std::map<std::string, Resolution> values = {
      {"t.a.name", {true, "cpu", false}},     {"t.a.tags", {true, json({"x", "y"}), false}},
      {"t.a.count", {true, 5, false}},        {"t.a.later", {false, nullptr, false}},
      {"t.a.secret", {true, "s3cr3t", true}}, {"data.d.g.id", {true, "g-1", false}},
  };
  auto found = values.find(reference.text);
  if (found == values.end()) return base::failf("no value for %s", reference.text);
  return found->second;
}

TEST(References, AreReplacedByWhatTheyStandFor) {
  struct Case {
    json body;
    json config;
    json unknown;
    json sensitive;
  };
  const Case cases[] = {
      {{{"q", "ts(${t.a.name}) > 80"}}, {{"q", "ts(cpu) > 80"}}, json::array(), json::array()},
      {{{"tags", "${t.a.tags}"}}, {{"tags", {"x", "y"}}}, json::array(), json::array()},
      {{{"n", "${t.a.count}"}, {"m", "${t.a.count} minutes"}},
       {{"n", 5}, {"m", "5 minutes"}},
       json::array(),
       json::array()},
      {{{"l", {"a", "${t.a.later}-x"}}}, {{"l", {"a", nullptr}}}, json::array({{"l", 1}}), json::array()},
      {{{"s", "pre-${t.a.secret}"}}, {{"s", "pre-s3cr3t"}}, json::array(), json::array({{"s"}})},
      {{{"g", {{"id", "${data.d.g.id}"}}}}, {{"g", {{"id", "g-1"}}}}, json::array(), json::array()},
      {{{"e", "$${t.a.name} stays"}}, {{"e", "${t.a.name} stays"}}, json::array(), json::array()},
  };
  for (const auto& c : cases) {
    auto resolved = substitute(c.body, lookUp);
    ASSERT_TRUE(resolved) << c.body.dump() << ": " << resolved.error().message;
    EXPECT_EQ(resolved->config, c.config) << c.body.dump();
    EXPECT_EQ(resolved->unknown, c.unknown) << c.body.dump();
    EXPECT_EQ(resolved->sensitive, c.sensitive) << c.body.dump();
  }
}

TEST(References, ThatCannotBeResolvedSayWhere) {
  const std::pair<json, std::string> cases[] = {
      {{{"q", "tags: ${t.a.tags}"}},
       "attribute \"q\": ${t.a.tags} is a list, which cannot be part of a text; write the reference alone"},
      {{{"q", {{"deep", "${t.a.nothing}"}}}}, "attribute \"q.deep\": no value for t.a.nothing"},
      {{{"q", "${t.a}"}}, "attribute \"q\": \"${t.a}\" is not a reference of the form ${TYPE.NAME.ATTRIBUTE}"},
  };
  for (const auto& [body, message] : cases) {
    auto resolved = substitute(body, lookUp);
    ASSERT_FALSE(resolved) << body.dump();
    EXPECT_EQ(resolved.error().message, message);
  }
}

TEST(References, AreFoundWithTheirTargetsAndPaths) {
  auto uses = referencesIn({{"a", {"${data.d.g.id}", "${t.b.tags.1} and ${t.c.x.key}"}}});
  ASSERT_TRUE(uses);
  ASSERT_EQ(uses->size(), 3u);
  EXPECT_EQ((*uses)[0].reference.target, (Address{Mode::Data, "d", "g"}));
  EXPECT_EQ((*uses)[1].reference.path, json({"tags", 1}));
  EXPECT_EQ((*uses)[1].at, json({"a", 1}));
  EXPECT_EQ((*uses)[2].reference.path, json({"x", "key"}));
}

}  // namespace
}  // namespace devhost
