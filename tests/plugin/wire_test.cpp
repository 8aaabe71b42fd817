/*
 * Exercises the plug-in's wire layer in both directions: JSON decoded against a schema into a
 * Value with diagnostics, and a Value encoded back into state text plus the list of its unknown
 * paths. Most tests share one schema, so changing an attribute there moves several expectations at
 * once. Input arrives either through WireJson, which writes a parsed nlohmann value out again, or
 * through decodedConfig, which reads raw text. The raw route is needed where repeated names or the
 * spelling of a number matter, because nlohmann would already have dropped or rewritten them.
 */
#include "plugin/wire.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "json/json.hpp"

#include "value_printer.hpp"
#include "wire_json.hpp"

namespace plugin {
namespace {

using nlohmann::json;
using test_support::WireJson;
using ::testing::HasSubstr;
using ::testing::Not;

// One attribute for each shape the decoder tells apart: scalars, a map, a set of texts, and blocks
// in a list and in a set. "row" and "filter" are both block lists and differ in attributeForm,
// which decides what an empty list means.
Schema widgetSchema() {
  Schema row = {{"title", string().required()},
                {"width", integer().optional()},
                {"tags", setOf(Kind::String).optional()}};
  // withIdAttribute adds the "id" that is not declared below; the tests read it back as null.
  return withIdAttribute({
      {"name", string().required()},
      {"secret", string().optional().sensitive()},
      {"count", integer().optional()},
      {"ratio", floating().optional()},
      {"on", boolean().optional()},
      {"labels", mapOf(Kind::String).optional()},
      {"members", setOf(Kind::String).optional()},
      {"row", listOf(Block{row}).optional()},
      {"route", setOf(Block{{{"method", string().required()}}}).optional()},
      {"filter", listOf(Block{{{"key", string().optional()}}}).optional().attributeForm()},
  });
}

// The input leaves out "secret" and "id", writes "ratio" as the whole number 2 and repeats "y" in
// "members". These give nulls, the float 2.0 and a set of two elements, with no diagnostics.
TEST(Wire, ConfigMembersLeftOutAreNotSetAndKindsAreKept) {
  auto decoded = decodeConfig(widgetSchema(), WireJson(json::parse(R"({
    "name": "w", "count": 3, "ratio": 2, "on": true, "labels": {"a": "b"},
    "members": ["y", "x", "y"], "row": [{"title": "t"}]
  })")));
  ASSERT_TRUE(decoded.diagnostics.empty());
  const Value& config = decoded.value;
  EXPECT_EQ(config.get("name"), Value("w"));
  EXPECT_EQ(config.get("count"), Value(3));
  EXPECT_EQ(config.get("ratio"), Value(2.0));
  EXPECT_EQ(config.get("on"), Value(true));
  EXPECT_EQ(config.get("labels"), Value::map({{"a", "b"}}));
  EXPECT_EQ(config.get("members"), Value::set({"x", "y"}));
  EXPECT_TRUE(config.get("secret").isNull());
  EXPECT_TRUE(config.get("id").isNull());
  // Each block instance carries every attribute its block declares.
  EXPECT_EQ(config.get("row"), Value::list({Value::map({{"title", "t"}, {"width", Value()}, {"tags", Value()}})}));
}

// The same [] decodes differently by attribute: "row" becomes null, as if no block had been
// written, while "filter" stays an empty list.
TEST(Wire, EmptyBlockListIsNoBlocksUnlessWrittenInAttributeForm) {
  auto config = decodeConfig(widgetSchema(), WireJson(json::parse(R"({"name": "w", "row": [], "filter": []})"))).value;
  EXPECT_TRUE(config.get("row").isNull());
  EXPECT_EQ(config.get("filter"), Value::list({}));
  // A state keeps what was written.
  auto state = decodeState(widgetSchema(), WireJson(json::parse(R"({"row": []})"))).value;
  EXPECT_EQ(state.get("row"), Value::list({}));
}

// Eight mistakes in one configuration must give eight diagnostics, so decoding goes on after an
// error. 9223372036854775808 is one more than the largest signed 64-bit integer, and the null in
// "members" is refused because no unknown path covers it.
TEST(Wire, UndeclaredMembersAndWrongKindsNameTheirPathButNotTheValue) {
  auto decoded = decodeConfig(widgetSchema(), WireJson(json::parse(R"({
    "name": 5, "secret": 12345, "bogus": 1, "count": 9223372036854775808, "members": ["a", null],
    "row": [{"title": "t"}, {"title": "u", "depth": 2, "width": "wide"}], "route": [7]
  })")));
  std::vector<std::string> paths;
  for (const auto& d : decoded.diagnostics) {
    EXPECT_EQ(d.severity, Severity::Error);
    // The path is dereferenced on the next line, so a diagnostic without one has to end the test
    // here.
    ASSERT_TRUE(d.attribute.has_value());
    paths.push_back(pathText(*d.attribute));
    // 12345 is what the input gives for the sensitive "secret"; neither part of a message may
    // repeat it.
    EXPECT_THAT(d.summary + d.detail, Not(HasSubstr("12345")));
  }
  EXPECT_THAT(paths, ::testing::UnorderedElementsAre("name", "secret", "bogus", "count", "members[1]", "row[1].depth",
                                                     "row[1].width", "route[0]"));
  EXPECT_EQ(decoded.diagnostics[0].summary, "undeclared attribute \"bogus\"");
  // What did decode is still there.
  EXPECT_EQ(decoded.value.get("row").asList()[0].get("title"), Value("t"));

  // The undeclared member that is an error in a configuration is passed over without a diagnostic
  // in a state.
  auto state = decodeState(widgetSchema(), WireJson(json::parse(R"({"name": "w", "retired": true})")));
  EXPECT_TRUE(state.diagnostics.empty());
}

// A request's text read straight, as the host wrote it.
Decoded decodedConfig(const char* text) {
  // The leading :: is needed because plain json names the nlohmann class in this namespace. The
  // document ends with this function, so callers rely on the result keeping no view into it.
  auto document = ::json::readDocument(text);
  // A gtest ASSERT cannot stand in a function that returns a value, so this only records a
  // failure. The text passed in must be valid JSON, as the document is dereferenced next.
  EXPECT_TRUE(document.has_value()) << text;
  return decodeConfig(widgetSchema(), document->root());
}

// Objects read as the host's JSON library reads them: the last of a repeated name stands,
// and what a configuration gets wrong is told in the order of the names.
TEST(Wire, RepeatedAndUnsortedMembersReadAsTheProtocolsLibraryReadsThem) {
  auto decoded = decodedConfig(
      R"({"zz": 1, "name": "a", "labels": {"k": "1", "j": "0", "k": "2"}, "on": 1, "aa": 2, "name": "b", "zz": 3})");
  EXPECT_EQ(decoded.value.get("name"), Value("b"));
  EXPECT_EQ(decoded.value.get("labels"), Value::map({{"j", "0"}, {"k", "2"}}));
  std::vector<std::string> told;
  for (const auto& d : decoded.diagnostics) told.push_back(d.summary + " / " + d.detail);
  // Undeclared names come first, sorted among themselves, and wrong kinds follow: "zz" stands
  // before "on". "zz" is written twice but told once.
  EXPECT_EQ(told, (std::vector<std::string>{
                      "undeclared attribute \"aa\" / the schema declares no attribute of this name here",
                      "undeclared attribute \"zz\" / the schema declares no attribute of this name here",
                      "attribute \"on\" must be bool / got number",
                  }));
}

// An int takes only integer syntax within 64 bits; a float any number, an integer's value
// as the integer it is (so -0 is zero).
TEST(Wire, NumbersKeepTheirKinds) {
  // A null refusal marks a number that must be accepted with the given value; otherwise the text
  // is the exact summary expected and the attribute must stay null.
  struct Case {
    const char* member;
    const char* number;
    Value value;
    const char* refusal;
  };
  // The refusal says "(64-bit)" for 9223372036854775808, which still fits an unsigned 64-bit
  // integer. 18446744073709551616 and -9223372036854775809 fit neither integer type, so they get
  // the plain message, as 1.0 and 1e2 do.
  const Case cases[] = {
      {"count", "-0", Value(0), nullptr},
      {"count", "-9223372036854775808", Value(std::numeric_limits<std::int64_t>::min()), nullptr},
      {"count", "1.0", Value(), "attribute \"count\" must be int"},
      {"count", "1e2", Value(), "attribute \"count\" must be int"},
      {"count", "9223372036854775808", Value(), "attribute \"count\" must be int (64-bit)"},
      {"count", "18446744073709551616", Value(), "attribute \"count\" must be int"},
      {"count", "-9223372036854775809", Value(), "attribute \"count\" must be int"},
      {"ratio", "-0", Value(0.0), nullptr},
      {"ratio", "-0.0", Value(-0.0), nullptr},
      {"ratio", "1E2", Value(100.0), nullptr},
      {"ratio", "18446744073709551615", Value(18446744073709551615.0), nullptr},
      {"ratio", "\"1\"", Value(), "attribute \"ratio\" must be float"},
  };
  for (const auto& c : cases) {
    // The line is put together by hand so that the number reaches the reader as spelled.
    std::string text = std::string(R"({"name": "w", ")") + c.member + "\": " + c.number + "}";
    auto decoded = decodedConfig(text.c_str());
    const Value& got = decoded.value.get(c.member);
    if (c.refusal == nullptr) {
      EXPECT_TRUE(decoded.diagnostics.empty()) << text;
      EXPECT_EQ(got, c.value) << text;
      // -0.0 and 0.0 compare equal as doubles, so the sign is checked apart: "-0" must lose it and
      // "-0.0" must keep it.
      EXPECT_EQ(std::signbit(got.asFloat()), std::signbit(c.value.asFloat())) << text;
    } else {
      ASSERT_EQ(decoded.diagnostics.size(), 1u) << text;
      EXPECT_EQ(decoded.diagnostics[0].summary, c.refusal) << text;
      EXPECT_TRUE(got.isNull()) << text;
    }
  }
}

// A path marks its value unknown whether the JSON holds a null there, as for "members" index 0, or
// leaves the member out, as for "count" and "secret".
TEST(Wire, UnknownPathsBecomeUnknownValuesAndComeBackOut) {
  std::vector<Path> unknown = {{"count"}, {"row", 0, "title"}, {"members", 0}, {"secret"}};
  auto decoded = decodeConfig(widgetSchema(),
                              WireJson(
                                  json::parse(R"({"name": "w", "row": [{"title": null}], "members": [null, "a"]})")),
                              unknown);
  ASSERT_TRUE(decoded.diagnostics.empty());
  EXPECT_TRUE(decoded.value.get("count").isUnknown());
  EXPECT_TRUE(decoded.value.get("secret").isUnknown());
  EXPECT_TRUE(decoded.value.get("row").asList()[0].get("title").isUnknown());
  // The unknown element counts as a member of the set beside "a".
  EXPECT_EQ(decoded.value.get("members").asList().size(), 2u);

  auto encoded = encodeState(widgetSchema(), decoded.value);
  json written = json::parse(encoded.text);
  EXPECT_TRUE(written["count"].is_null());
  EXPECT_THAT(encoded.unknown, ::testing::Contains(Path{"row", 0, "title"}));
  EXPECT_THAT(encoded.unknown, ::testing::Contains(Path{"count"}));
  // Four paths went in and exactly four come out, so none is lost or told twice.
  EXPECT_EQ(encoded.unknown.size(), 4u);
  // The set element's index is the one of the framework's order.
  const auto& members = written["members"];
  // The unknown element was at index 0 on the way in but may stand elsewhere once the set is
  // ordered. The index is therefore taken from the encoded path, and the text must hold null
  // there.
  for (const auto& path : encoded.unknown) {
    if (path[0] == PathStep("members")) {
      EXPECT_TRUE(members[std::get<std::int64_t>(path[1])].is_null());
    }
  }
}

TEST(Wire, StateHoldsEveryAttributeAndBlocksEveryBlockAttribute) {
  // Only four attributes are set, and the block has only its title; the encoder has to fill in the
  // rest as null. 0.5 is exact in binary, so going through a float does not change its digits.
  Value state = Value::map({{"name", "w"},
                            {"row", Value::list({Value::map({{"title", "t"}})})},
                            {"members", Value::set({"b", "a"})},
                            {"ratio", Value(0.5f)}});
  auto encoded = encodeState(widgetSchema(), state);
  EXPECT_TRUE(encoded.unknown.empty());
  EXPECT_EQ(json::parse(encoded.text), json::parse(R"({
    "id": null, "name": "w", "secret": null, "count": null, "ratio": 0.5, "on": null, "labels": null,
    "members": ["a", "b"], "row": [{"title": "t", "width": null, "tags": null}], "route": null, "filter": null
  })"));
  // A null state is written as a bare null, not as an object full of nulls.
  EXPECT_EQ(encodeState(widgetSchema(), Value()).text, "null");

  // Decoding the text and encoding it again must give the same bytes, so the nulls filled in above
  // cause no drift.
  auto back = decodeState(widgetSchema(), WireJson(json::parse(encoded.text)));
  EXPECT_TRUE(back.diagnostics.empty());
  EXPECT_EQ(encodeState(widgetSchema(), back.value).text, encoded.text);
}

// Paths are lists of names and whole indexes. The empty path is valid and survives the round trip.
TEST(Wire, PathsAndDiagnostics) {
  auto paths = decodePaths(WireJson(json::parse(R"([["section", 0, "name"], []])")));
  ASSERT_TRUE(paths.has_value());
  EXPECT_EQ((*paths)[0], (Path{"section", 0, "name"}));
  EXPECT_EQ(encodePaths(*paths), json::parse(R"([["section", 0, "name"], []])"));
  // A null in place of the list of paths is accepted.
  EXPECT_TRUE(decodePaths(WireJson(nullptr)).has_value());
  // Refused in turn: an object instead of a list, a fractional step, a path that is a bare text,
  // and a boolean step.
  for (const char* bad : {R"({"a": 1})", R"([["a", 1.5]])", R"(["a"])", R"([[true]])"}) {
    EXPECT_FALSE(decodePaths(WireJson(json::parse(bad))).has_value()) << bad;
  }

  // The warning has neither path nor detail, yet both members are written, as null and as an empty
  // text.
  auto diagnostics = encodeDiagnostics({error("broken", Path{"row", 1}, "why"), warning("careful")});
  EXPECT_EQ(diagnostics, json::parse(R"([
    {"severity": "error", "summary": "broken", "detail": "why", "attribute": ["row", 1]},
    {"severity": "warning", "summary": "careful", "detail": "", "attribute": null}
  ])"));
}

}  // namespace
}  // namespace plugin
