// Resolving references inside a configuration body, without a plug-in.
#include <cstdlib>

#include <gtest/gtest.h>

#include "devhost/references.hpp"

namespace devhost {
namespace {

using nlohmann::json;

// Values by the reference's text; "later" is not known yet, "secret" is sensitive.
base::Result<Resolution> lookUp(const Reference& reference) {
  // Each value reads: known, value, sensitive. The keys are the text between the braces, so
  // "${t.a.name}" is looked up as "t.a.name".
  static const std::map<std::string, Resolution> values = {
      {"t.a.name", {true, "cpu", false}},     {"t.a.tags", {true, json({"x", "y"}), false}},
      {"t.a.count", {true, 5, false}},        {"t.a.later", {false, nullptr, false}},
      {"t.a.secret", {true, "s3cr3t", true}}, {"data.d.g.id", {true, "g-1", false}},
  };
  auto found = values.find(reference.text);
  // The failure names just the reference; the attribute it stands in is put before it by
  // substitute, as the "q.deep" case further down shows.
  if (found == values.end()) return base::failf("no value for %s", reference.text);
  return found->second;
}

TEST(References, AreReplacedByWhatTheyStandFor) {
  struct Case {
    json body;
    json config;
    // Paths of the values that cannot be given yet, each a list of keys and indexes: ["l", 1] is
    // the second element of l. The cases spell out json::array because a bare {{"l", 1}} would
    // become an object with the key l.
    json unknown;
    json sensitive;
  };
  // A reference that is the whole text keeps its type, so count gives the number 5, while inside a
  // longer text it gives "5 minutes". One unknown part makes the whole text null: "${t.a.later}-x"
  // leaves no "-x" behind. A doubled dollar sign yields the literal "${t.a.name}" without a
  // lookup.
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
    // Stops the test here on a failure, since the lines below read the result's value.
    ASSERT_TRUE(resolved) << c.body.dump() << ": " << resolved.error().message;
    EXPECT_EQ(resolved->config, c.config) << c.body.dump();
    EXPECT_EQ(resolved->unknown, c.unknown) << c.body.dump();
    EXPECT_EQ(resolved->sensitive, c.sensitive) << c.body.dump();
  }
}

TEST(References, ThatCannotBeResolvedSayWhere) {
  // A list inside a longer text, a lookup that fails, and a reference with too few parts. The path
  // in the message is joined with dots, so a value nested under q reads "q.deep".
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

// The part after "var." is looked up in the environment behind a prefix: refs_key is read from
// PLINTHAR_VAR_refs_key. A variable set to the empty text has a value, while one that is not set
// is an error.
TEST(References, VariablesComeFromTheEnvironmentAndAreSensitive) {
  ::setenv("PLINTHAR_VAR_refs_key", "k3y", 1);
  ::setenv("PLINTHAR_VAR_refs_empty", "", 1);
  ::unsetenv("PLINTHAR_VAR_refs_unset");
  // The table behind lookUp has no entry for a variable, so these resolve only if substitute takes
  // them from the environment itself.
  auto resolved = substitute({{"k", "${var.refs_key}"},
                              {"l", {"x", "${var.refs_key}:${t.a.name}"}},
                              {"e", "${var.refs_empty}"},
                              {"n", "${t.a.name}"}},
                             lookUp);
  ASSERT_TRUE(resolved) << resolved.error().message;
  EXPECT_EQ(resolved->config, json({{"k", "k3y"}, {"l", {"x", "k3y:cpu"}}, {"e", ""}, {"n", "cpu"}}));
  // A text with a variable anywhere in it is sensitive as a whole, as "k3y:cpu" is, and so is an
  // empty value; n holds no variable and is not listed. The paths come in the order of the keys,
  // which nlohmann::json keeps sorted: e, k, l.
  EXPECT_EQ(resolved->sensitive, json({{"e"}, {"k"}, {"l", 1}}));

  // The last two are refused for their form, one having no name and the other a part too many,
  // even though refs_key is set.
  const std::pair<std::string, std::string> failures[] = {
      {"${var.refs_unset}",
       "attribute \"q\": variable \"refs_unset\" is not set; give its value in the environment variable "
       "PLINTHAR_VAR_refs_unset"},
      {"${var}", "attribute \"q\": \"${var}\" is not a variable of the form ${var.NAME}"},
      {"${var.refs_key.x}", "attribute \"q\": \"${var.refs_key.x}\" is not a variable of the form ${var.NAME}"},
  };
  for (const auto& [text, message] : failures) {
    auto failed = substitute({{"q", text}}, lookUp);
    ASSERT_FALSE(failed) << text;
    EXPECT_EQ(failed.error().message, message);
  }
  ::unsetenv("PLINTHAR_VAR_refs_key");
  ::unsetenv("PLINTHAR_VAR_refs_empty");
}

TEST(References, AreFoundWithTheirTargetsAndPaths) {
  auto scan = scanReferences({{"a", {"${data.d.g.id}", "${t.b.tags.1} and ${t.c.x.key}", "${var.v}"}}});
  EXPECT_TRUE(scan.mistakes.empty());
  auto* uses = &scan.uses;
  // Three texts give four uses, because the second text holds two references.
  ASSERT_EQ(uses->size(), 4u);
  EXPECT_EQ((*uses)[0].reference.target, (Address{Mode::Data, "d", "g"}));
  // A numeric part of a path becomes a number, so that it can index a list: "tags.1" gives
  // ["tags", 1].
  EXPECT_EQ((*uses)[1].reference.path, json({"tags", 1}));
  // Where the reference stands in the body, as opposed to path, which is what it reads inside its
  // target.
  EXPECT_EQ((*uses)[1].at, json({"a", 1}));
  EXPECT_EQ((*uses)[2].reference.path, json({"x", "key"}));
  EXPECT_EQ((*uses)[3].reference.variable, "v");
  EXPECT_FALSE((*uses)[2].reference.isVariable());
}

// A mistake does not end the scan: the first text alone gives one sound reference and two
// mistakes, and the texts after it are still read.
TEST(References, MalformedOnesAreEachFoundWithTheirPathsAndTheSoundOnesKept) {
  auto scan = scanReferences({{"a", "${t.b.c} ${} and ${t.b"},
                              {"b", {{"c", {"${t.b.tags.1}", "x ${t.cpu} y"}}}},
                              {"d", "${orvant_alert.cpu"}});
  ASSERT_EQ(scan.uses.size(), 2u);
  EXPECT_EQ(scan.uses[0].at, json({"a"}));
  EXPECT_EQ(scan.uses[1].at, json({"b", "c", 0}));
  // Mistakes keep the order of the body, and from left to right within a text. One that is never
  // closed is quoted up to the end of its text.
  const std::pair<json, std::string> expected[] = {
      {json({"a"}), "\"${}\" is not a reference of the form ${TYPE.NAME.ATTRIBUTE}"},
      {json({"a"}), "\"${t.b\" is not closed by \"}\""},
      {json({"b", "c", 1}), "\"${t.cpu}\" is not a reference of the form ${TYPE.NAME.ATTRIBUTE}"},
      {json({"d"}), "\"${orvant_alert.cpu\" is not closed by \"}\""},
  };
  // The loop below indexes both lists, so their sizes must agree first.
  ASSERT_EQ(scan.mistakes.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(scan.mistakes[i].at, expected[i].first) << i;
    EXPECT_EQ(scan.mistakes[i].message, expected[i].second) << i;
  }
}

}  // namespace
}  // namespace devhost
