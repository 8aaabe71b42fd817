/*
 * Checks how json::decode, json::decodeNode and json::encode carry values between JSON and C++
 * records, guided by the field table that jsonFields returns for a type. The sample records list
 * the kinds of field a table can hold, once under the Always rule and once under OmitEmpty. Most
 * tests start from a filled or a default record, decode a text into it and compare the encoded
 * results, since the records have no equality of their own. A field under the Never rule does not
 * show in encoded text, so tests that care about it compare it directly. Errors are compared word
 * for word, with the key they name.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "json/json.hpp"

namespace sample {

// Count is left out when zero, so a default Inner is written as {"name":""} wherever it appears,
// whatever rule the enclosing record follows.
struct Inner {
  std::string Name;
  std::int64_t Count = 0;
};

constexpr auto jsonFields(json::Tag<Inner>) {
  return json::fields(json::field("name", &Inner::Name, json::Always),
                      json::field("count", &Inner::Count, json::OmitEmpty));
}

// One field of every kind; the two records below list them under different rules.
struct Kinds {
  std::string Text;
  bool Flag = false;
  std::int64_t Whole = 0;
  int Small = 0;
  float Single = 0;
  double Wide = 0;
  std::optional<std::string> Id;
  std::optional<std::vector<std::string>> List;
  std::optional<std::map<std::string, std::int64_t>> Map;
  Inner Nested;
  std::optional<Inner> Reference;
  json::Node Any;
  std::string Hidden;
};

// Builds one table for both records, so the rule is the only difference between them. The hidden
// field is fixed to Never in either case: it is read from JSON but not written.
constexpr auto kindsUnder(json::Emit emit) {
  return json::fields(json::field("text", &Kinds::Text, emit), json::field("flag", &Kinds::Flag, emit),
                      json::field("whole", &Kinds::Whole, emit), json::field("small", &Kinds::Small, emit),
                      json::field("single", &Kinds::Single, emit), json::field("wide", &Kinds::Wide, emit),
                      json::field("id", &Kinds::Id, emit), json::field("list", &Kinds::List, emit),
                      json::field("map", &Kinds::Map, emit), json::field("nested", &Kinds::Nested, emit),
                      json::field("reference", &Kinds::Reference, emit), json::field("any", &Kinds::Any, emit),
                      json::field("hidden", &Kinds::Hidden, json::Never));
}

// The table is chosen by the type inside json::Tag, so each rule needs a type of its own. Deriving
// from Kinds gives both the same fields.
struct AlwaysKinds : Kinds {};
struct OmittedKinds : Kinds {};
constexpr auto jsonFields(json::Tag<AlwaysKinds>) { return kindsUnder(json::Always); }
constexpr auto jsonFields(json::Tag<OmittedKinds>) { return kindsUnder(json::OmitEmpty); }

// Two keys that differ only in case: a member matching one exactly must go there.
struct Cased {
  std::string Lower;
  std::string Upper;
};
constexpr auto jsonFields(json::Tag<Cased>) {
  return json::fields(json::field("name", &Cased::Lower, json::Always),
                      json::field("Name", &Cased::Upper, json::Always));
}

struct Page {
  json::Raw Items;
};
constexpr auto jsonFields(json::Tag<Page>) { return json::fields(json::field("items", &Page::Items, json::Always)); }

// The smallest table, with no fields at all, must still encode as an object, "{}".
struct Empty {};
constexpr auto jsonFields(json::Tag<Empty>) { return json::fields(); }

// Lists and maps held by value, as an alert holds its host label pairs.
struct Plain {
  std::vector<Inner> Pairs;
  std::map<std::string, std::string> Labels;
};
constexpr auto jsonFields(json::Tag<Plain>) {
  return json::fields(json::field("pairs", &Plain::Pairs, json::OmitEmpty),
                      json::field("labels", &Plain::Labels, json::OmitEmpty));
}

}  // namespace sample

namespace {

using sample::AlwaysKinds;
using sample::OmittedKinds;

// Gives the JSON text, or the error behind "error: ", so that a value that cannot be written fails
// a comparison with its reason shown.
template <class T>
std::string encoded(const T& value) {
  auto text = json::encode(value);
  return text ? *text : "error: " + text.error().message;
}

// Returns an empty string on success. After an error the record may still have been changed,
// depending on the fault.
template <class T>
std::string decodeError(std::string_view text, T& into) {
  auto decoded = json::decode(text, into);
  return decoded ? "" : decoded.error().message;
}

// Gives no field an empty value, so a field that a decode wrongly clears or skips shows up, and
// OmitEmpty has nothing to leave out. It is a template because the result must have the type that
// selects the table. The fractions 0.5 and 0.25 are exact in binary, so their text is short.
template <class T>
T filled() {
  T record;
  record.Text = "t";
  record.Flag = true;
  record.Whole = 7;
  record.Small = 8;
  record.Single = 0.5f;
  record.Wide = 0.25;
  record.Id = "id";
  record.List = std::vector<std::string>{"a"};
  record.Map = std::map<std::string, std::int64_t>{{"k", 1}};
  record.Nested = {"n", 2};
  record.Reference = sample::Inner{"r", 3};
  record.Any = *json::parse(R"({"x":[1]})");
  record.Hidden = "h";
  return record;
}

TEST(Record, WritesFieldsInTableOrder) {
  // Hidden holds "h" here, yet no "hidden" member is expected in the output.
  EXPECT_EQ(encoded(filled<AlwaysKinds>()),
            R"({"text":"t","flag":true,"whole":7,"small":8,"single":0.5,"wide":0.25,"id":"id","list":["a"],)"
            R"("map":{"k":1},"nested":{"name":"n","count":2},"reference":{"name":"r","count":3},"any":{"x":[1]}})");
}

TEST(Record, AlwaysWritesEmptyValuesAndAbsenceAsNull) {
  EXPECT_EQ(encoded(AlwaysKinds{}),
            R"({"text":"","flag":false,"whole":0,"small":0,"single":0,"wide":0,"id":null,"list":null,)"
            R"("map":null,"nested":{"name":""},"reference":null,"any":null})");
  // With the optionals present but empty, absence and emptiness must stay apart: the list turns
  // from null into [], the map into {} and the text into "".
  AlwaysKinds present;
  present.Id = "";
  present.List.emplace();
  present.Map.emplace();
  present.Reference.emplace();
  EXPECT_EQ(encoded(present), R"({"text":"","flag":false,"whole":0,"small":0,"single":0,"wide":0,"id":"","list":[],)"
                              R"("map":{},"nested":{"name":""},"reference":{"name":""},"any":null})");
}

// OmitEmpty does not treat all empties alike. A present optional text or record is kept even when
// empty, while a list or map without elements is left out even when present. A record held by
// value has no absent state, so "nested" is written each time.
TEST(Record, OmitsEmptyValuesButKeepsPresentEmptyTextsAndRecordsByValue) {
  EXPECT_EQ(encoded(OmittedKinds{}), R"({"nested":{"name":""}})");
  OmittedKinds present;
  present.Id = "";
  present.List.emplace();
  present.Map.emplace();
  present.Reference.emplace();
  EXPECT_EQ(encoded(present), R"({"id":"","nested":{"name":""},"reference":{"name":""}})");
  // With nothing empty, the two rules must produce the same text.
  EXPECT_EQ(encoded(filled<OmittedKinds>()), encoded(filled<AlwaysKinds>()));
  EXPECT_EQ(encoded(sample::Empty{}), "{}");
}

// Decoding updates the record it is given: members not in the text keep their values, unknown
// members are skipped whatever they hold, and a list is replaced rather than extended, so ["a"]
// becomes ["b","c"].
TEST(Record, DecodesInPlace) {
  auto record = filled<AlwaysKinds>();
  ASSERT_EQ(decodeError(R"({"text":"new","unknown":{"deep":[1,2]},"nested":{"count":9},"list":["b","c"]})", record),
            "");
  auto expected = filled<AlwaysKinds>();
  expected.Text = "new";
  expected.Nested.Count = 9;  // a nested record merges: its name stays
  expected.List = std::vector<std::string>{"b", "c"};
  EXPECT_EQ(encoded(record), encoded(expected));

  // With no record there to merge into, a default one is created first, so the name comes out
  // empty and only the count is set.
  record.Reference.reset();
  ASSERT_EQ(decodeError(R"({"reference":{"count":4}})", record), "");
  EXPECT_EQ(encoded(record.Reference), R"({"name":"","count":4})");
  // The Never rule bars writing only; a "hidden" member in the text is still taken.
  EXPECT_EQ(decodeError(R"({"hidden":"read"})", record), "");
  EXPECT_EQ(record.Hidden, "read");
}

// Null means "no value" only where the field can express it. Plain texts, flags, numbers and the
// nested record keep what they held, so "text" stays "t"; a json::Node becomes a null node.
TEST(Record, NullEmptiesOptionalsListsAndMapsOnly) {
  auto record = filled<AlwaysKinds>();
  ASSERT_EQ(decodeError(R"({"text":null,"flag":null,"whole":null,"small":null,"single":null,"wide":null,)"
                        R"("id":null,"list":null,"map":null,"nested":null,"reference":null,"any":null})",
                        record),
            "");
  auto expected = filled<AlwaysKinds>();
  expected.Id.reset();
  expected.List.reset();
  expected.Map.reset();
  expected.Reference.reset();
  expected.Any = json::Node();
  EXPECT_EQ(encoded(record), encoded(expected));

  // A null in place of the whole object changes nothing either, and is not an error.
  AlwaysKinds untouched = filled<AlwaysKinds>();
  ASSERT_EQ(decodeError("null", untouched), "");
  EXPECT_EQ(encoded(untouched), encoded(filled<AlwaysKinds>()));
}

// A list or map held by value cannot be absent, so null clears it. Under OmitEmpty the cleared
// record is then written as "{}".
TEST(Record, NullEmptiesListsAndMapsHeldByValue) {
  sample::Plain record{.Pairs = {{"h", 1}}, .Labels = {{"k", "v"}}};
  ASSERT_EQ(decodeError(R"({"pairs":[{"name":"a"}]})", record), "");
  ASSERT_EQ(record.Pairs.size(), 1u);
  EXPECT_EQ(record.Pairs[0].Name, "a");
  EXPECT_EQ(record.Labels.size(), 1u);  // absent: kept

  ASSERT_EQ(decodeError(R"({"pairs":null,"labels":null})", record), "");
  EXPECT_TRUE(record.Pairs.empty());
  EXPECT_TRUE(record.Labels.empty());
  EXPECT_EQ(encoded(record), "{}");
}

TEST(Record, MatchesKeysExactlyFirstThenWithoutRegardToCase) {
  sample::Cased cased;
  ASSERT_EQ(decodeError(R"({"Name":"upper"})", cased), "");
  EXPECT_EQ(cased.Lower, "");
  EXPECT_EQ(cased.Upper, "upper");
  // "NAME" equals neither key exactly, so it goes to the first key in the table that matches
  // without regard to case, which is "name". The value read before into Upper is untouched.
  ASSERT_EQ(decodeError(R"({"NAME":"folded"})", cased), "");
  EXPECT_EQ(cased.Lower, "folded");

  AlwaysKinds record;
  ASSERT_EQ(decodeError(R"({"TEXT":"a","Whole":1,"whole":2,"nEsTeD":{"NAME":"n"}})", record), "");
  EXPECT_EQ(record.Text, "a");
  EXPECT_EQ(record.Whole, 2);  // of two members for one field, the later wins
  EXPECT_EQ(record.Nested.Name, "n");
  // Exactness decides which field a member belongs to, not which of two members wins: "Text" can
  // only mean "text" here, and being later it overwrites the exact match.
  ASSERT_EQ(decodeError(R"({"text":"first","Text":"second"})", record), "");
  EXPECT_EQ(record.Text, "second");

  // Objects of one list in changing orders: what the one before gave must not mislead.
  std::vector<sample::Cased> list;
  // The first two objects swap their keys, the third needs the match without case, and the fourth
  // starts with the key that came second in the object before it.
  ASSERT_EQ(decodeError(R"([{"Name":"u1","name":"l1"},{"name":"l2","Name":"u2"},{"NAME":"f3"},{"Name":"u4"}])", list),
            "");
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& item : list) got.emplace_back(item.Lower, item.Upper);
  EXPECT_EQ(got,
            (std::vector<std::pair<std::string, std::string>>{{"l1", "u1"}, {"l2", "u2"}, {"f3", ""}, {"", "u4"}}));
}

// The path in a message grows with nested records, as in "nested.count", but not with list
// positions or map keys: a bad second element of "list" is reported under "list" alone. A fault at
// the top level has no key to name.
TEST(Record, NamesTheKeyOfAValueOfTheWrongKind) {
  struct Case {
    std::string in;
    std::string error;
  };
  const Case cases[] = {
      {R"({"text":1})", R"(json: "text": expected a string, got number)"},
      {R"({"flag":"true"})", R"(json: "flag": expected a boolean, got string)"},
      {R"({"whole":true})", R"(json: "whole": expected a number, got boolean)"},
      {R"({"single":"1"})", R"(json: "single": expected a number, got string)"},
      {R"({"id":[]})", R"(json: "id": expected a string, got array)"},
      {R"({"list":{}})", R"(json: "list": expected an array, got object)"},
      {R"({"list":["a",2]})", R"(json: "list": expected a string, got number)"},
      {R"({"map":[]})", R"(json: "map": expected an object, got array)"},
      {R"({"map":{"k":"v"}})", R"(json: "map": expected a number, got string)"},
      {R"({"nested":5})", R"(json: "nested": expected an object, got number)"},
      {R"({"nested":{"count":"x"}})", R"(json: "nested.count": expected a number, got string)"},
      {R"({"reference":{"name":false}})", R"(json: "reference.name": expected a string, got boolean)"},
      {"[]", "json: expected an object, got array"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    AlwaysKinds record;
    EXPECT_EQ(decodeError(c.in, record), c.error);
  }
}

// A value of the wrong kind does not stop the reading: "whole" and "wide" come after the bad
// "text" and are still filled. The fault in "flag" is passed over, as only the first is reported.
// A failed decode can therefore leave a partly updated record.
TEST(Record, FillsTheRestAndReportsTheFirstFault) {
  AlwaysKinds record;
  EXPECT_EQ(decodeError(R"({"text":1,"whole":5,"flag":"x","wide":1.5})", record),
            R"(json: "text": expected a string, got number)");
  EXPECT_EQ(record.Whole, 5);
  EXPECT_EQ(record.Wide, 1.5);
}

TEST(Record, ReadsIntegersOnlyFromWholeNumbersInRange) {
  struct Case {
    std::string number;
    std::string error;  // empty: read as the number itself
  };
  // The spelling counts, not the value: 1.0 and 1e3 are whole but are refused for their fraction
  // or exponent. The range cases step one past each end of 64 bits, as 9223372036854775808 is
  // 2^63.
  const Case cases[] = {
      {"9223372036854775807", ""},
      {"-9223372036854775808", ""},
      {"-0", ""},
      {"1.5", R"(json: "whole": expected a whole number, got 1.5)"},
      {"1.0", R"(json: "whole": expected a whole number, got 1.0)"},
      {"1e3", R"(json: "whole": expected a whole number, got 1e3)"},
      {"1E3", R"(json: "whole": expected a whole number, got 1E3)"},
      {"9223372036854775808", R"(json: "whole": number 9223372036854775808 is out of range)"},
      {"-9223372036854775809", R"(json: "whole": number -9223372036854775809 is out of range)"},
      {"18446744073709551616", R"(json: "whole": number 18446744073709551616 is out of range)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    AlwaysKinds record;
    // The 42 makes a refused number visible: the field must keep it instead of being zeroed or cut
    // to fit.
    record.Whole = 42;
    EXPECT_EQ(decodeError(R"({"whole":)" + c.number + "}", record), c.error);
    if (c.error.empty()) {
      // An integer has no negative zero, so "-0" is read as 0 and printed without its sign.
      EXPECT_EQ(std::to_string(record.Whole), c.number == "-0" ? "0" : c.number);
    } else {
      EXPECT_EQ(record.Whole, 42);
    }
  }
  AlwaysKinds narrow;
  // The range is that of the field's own type: 2147483648 is 2^31, one past the largest 32-bit
  // int, though a 64-bit field would take it.
  EXPECT_EQ(decodeError(R"({"small":2147483648})", narrow), R"(json: "small": number 2147483648 is out of range)");
  EXPECT_EQ(decodeError(R"({"small":-2147483648})", narrow), "");
  EXPECT_EQ(narrow.Small, std::numeric_limits<int>::min());
}

TEST(Record, RoundsFloatsStraightFromTheDecimalText) {
  // Just above the midpoint between 1 and the next float: the nearest float is the upper
  // one, but the nearest double is the midpoint itself, which then rounds to even (1).
  const std::string aboveMidpoint = "1.0000000596046448";
  // Confirms that the text tells the two ways apart: going through a double gives 1, so the next
  // float expected below can only come from rounding the decimal text directly.
  ASSERT_EQ(static_cast<float>(std::stod(aboveMidpoint)), 1.0f);

  struct Case {
    std::string number;
    float value;
  };
  const Case cases[] = {
      {"0.1", 0.1f},
      {aboveMidpoint, std::nextafter(1.0f, 2.0f)},
      {"3.4028235e38", std::numeric_limits<float>::max()},
      {"1e-50", 0.0f},
      {"-1e-50", -0.0f},
      {"1e-400", 0.0f},
      {"12", 12.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    AlwaysKinds record;
    ASSERT_EQ(decodeError(R"({"single":)" + c.number + "}", record), "");
    // The bits are compared because -0.0f equals 0.0f under ==, which would hide a lost sign for
    // -1e-50.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(record.Single), std::bit_cast<std::uint32_t>(c.value));
  }
  AlwaysKinds record;
  // Too small and too large differ: 1e-50 quietly becomes zero, while 1e39, which a double could
  // hold, is refused for a float.
  EXPECT_EQ(decodeError(R"({"single":1e39})", record),
            R"(json: "single": number 1e39 is beyond the range of a 32-bit float, -3.4028235e38 to 3.4028235e38)");
  EXPECT_EQ(decodeError(R"({"wide":0.1})", record), "");
  EXPECT_EQ(record.Wide, 0.1);
}

// JSON has no form for NaN, so encoding fails as a whole and names the key instead of writing a
// substitute.
TEST(Record, ReportsTheKeyOfANumberThatCannotBeWritten) {
  AlwaysKinds record;
  record.Nested.Count = 1;
  record.Single = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(encoded(record), R"(error: json: "single": cannot write NaN as JSON)");
}

TEST(Record, KeepsAnyJSONAsItCame) {
  AlwaysKinds record;
  const std::string any = R"({"b":1.50,"a":[true,null,"<"],"b":-0.0})";
  ASSERT_EQ(decodeError(R"({"any":)" + any + "}", record), "");
  // Member order, the duplicate "b" and the number spellings 1.50 and -0.0 survive. Only the "<"
  // looks different, since the writer escapes it; it reads back as the same string.
  EXPECT_EQ(json::write(record.Any), R"({"b":1.50,"a":[true,null,"\u003c"],"b":-0.0})");
}

// A tree given up lends its texts and subtrees to the record; one kept must come out of
// decoding as it went in; and decoding the text, which builds no tree, must fill the record
// like both, faults included.
TEST(Record, DecodesATextAKeptTreeAndAGivenUpTreeAlike) {
  // Common standard libraries keep a string this long on the heap, so moving it hands over the
  // buffer. A text taken by mistake from a kept tree would leave a hole there.
  const std::string longText = "a text well past the length kept inline";
  // The first text has long strings as values, list elements and a map key, plus a duplicate
  // member. The second has two faults, of which all three ways must report the same one. The third
  // empties fields with null.
  const std::vector<std::string> cases = {
      R"({"text":")" + longText + R"(","TEXT":"last of two wins","list":[")" + longText +
          R"(","b"],)"
          R"("map":{")" +
          longText + R"(":1,"k":2},"any":{"deep":[")" + longText +
          R"(",{"x":null}]},)"
          R"("nested":{"name":")" +
          longText + R"("},"reference":{"name":"r"},"id":")" + longText + R"("})",
      R"({"text":")" + longText + R"(","list":[1],"id":")" + longText + R"(","whole":"x"})",
      R"({"text":null,"list":null,"map":null,"any":null,"reference":null})",
  };
  for (const auto& text : cases) {
    SCOPED_TRACE(text);
    // The tree is const, so this decode has to copy from it; the text written beforehand is what
    // it is checked against afterwards.
    const json::Node tree = *json::parse(text);
    const std::string before = json::write(tree);
    auto fromKept = filled<AlwaysKinds>();
    auto kept = json::decodeNode(tree, fromKept);
    EXPECT_EQ(json::write(tree), before);

    auto fromGivenUp = filled<AlwaysKinds>();
    json::Node copy = tree;
    // Moving the copy is what gives it up. Nothing looks at the copy afterwards, as its texts may
    // be gone.
    auto givenUp = json::decodeNode(std::move(copy), fromGivenUp);
    EXPECT_EQ(kept ? "" : kept.error().message, givenUp ? "" : givenUp.error().message);
    EXPECT_EQ(encoded(fromKept), encoded(fromGivenUp));
    // Encoding leaves Hidden out, so the comparison above cannot notice a difference in it.
    EXPECT_EQ(fromKept.Hidden, fromGivenUp.Hidden);

    auto fromText = filled<AlwaysKinds>();
    EXPECT_EQ(decodeError(text, fromText), kept ? "" : kept.error().message);
    EXPECT_EQ(encoded(fromText), encoded(fromKept));
    EXPECT_EQ(fromText.Hidden, fromKept.Hidden);
  }
}

// The text is read whole before the record is touched: a syntax error after a member of the
// wrong kind is the one reported, and nothing of the members before it is taken.
TEST(Record, ASyntaxErrorLeavesTheRecordAsItWasAndIsTheErrorReported) {
  // The text is 36 characters long, so column 37 is just past its end, where another element is
  // due after the comma. Had the syntax been sound, "text" would have been taken and "whole"
  // reported.
  auto record = filled<AlwaysKinds>();
  EXPECT_EQ(decodeError(R"({"text":"new","whole":"x","list":[1,)", record),
            "json: parse error at line 1, column 37: invalid value");
  EXPECT_EQ(encoded(record), encoded(filled<AlwaysKinds>()));
}

TEST(Record, RawKeepsAMembersTextAndTellsAbsentFromNull) {
  struct Case {
    std::string in;
    std::string raw;
  };
  // White space inside the value is dropped and the key matches without regard to case. An empty
  // text stands for an absent member only, as a null member gives the text "null".
  const Case cases[] = {
      {R"({"items":[ 1, {"a" : "b"} ]})", R"([1,{"a":"b"}])"},
      {R"({"ITEMS":"x"})", R"("x")"},
      {R"({"items":null})", "null"},
      {R"({"other":1})", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    // A new page for each case ensures that the empty text expected for an absent member is not
    // one left by an earlier case.
    sample::Page page;
    ASSERT_EQ(decodeError(c.in, page), "");
    EXPECT_EQ(page.Items.text, c.raw);
  }
}

}  // namespace
