// The protocol's text form as the host relies on it: a line read, and what the plug-in writes
// back of its value byte for byte, or the exact refusal. Hosts have always been answered
// as the protocol's JSON library read and wrote their lines; the random rounds at the end
// hold the writer to that library's dump beyond the table.
#include "plugin/wire_text.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include <nlohmann/json.hpp>

namespace plugin {
namespace {

using nlohmann::json;

constexpr int kDepth = 512;

struct Case {
  std::string line;
  // What writeElement gives for the line's value; empty when the line is refused.
  std::string written;
  std::string refusal = {};
};

std::string notJsonAt(int byte) { return "request is not valid JSON (error at byte " + std::to_string(byte) + ")"; }

const Case kCases[] = {
    // Members in ascending byte order of name, the last of a repeated name kept.
    {R"({"b": 1, "a": [true, false, null], "c": {"z": "\u00e9\/", "y": {}}, "": []})",
     R"({"":[],"a":[true,false,null],"b":1,"c":{"y":{},"z":"é/"}})"},
    {R"({"k": 1, "j": 2, "k": 3, "k": {"x": 1, "x": 2}})", R"({"j":2,"k":{"x":2}})"},
    {R"({"\u00e9": 1, "e": 2, "E": 3, "\u0000": 4, "a\u0000": 5, "a": 6})",
     R"({"\u0000":4,"E":3,"a":6,"a\u0000":5,"e":2,"é":1})"},
    // Whole numbers within 64 bits stay whole; beyond, they become floats.
    {"[0, -0, 12, -9223372036854775808, 9223372036854775807, 9223372036854775808, 18446744073709551615, "
     "18446744073709551616, -9223372036854775809]",
     "[0,0,12,-9223372036854775808,9223372036854775807,9223372036854775808,18446744073709551615,"
     "1.8446744073709552e+19,-9.223372036854776e+18]"},
    // Floats: ".0" on a whole value, plain from 1e-4 to below 1e15, a signed exponent of at
    // least two digits beyond; the digits those of the library, one longer than the
    // shortest for 0.068682.
    {"[1.0, -0.0, 1E2, 1.50, 1.5e-7, 1e-400, -1e-400, 0.1000000000000000055511151231257827, 1e15, 1e16, 1e21, "
     "1e-4, 1e-5, 123456789.125, 5e-324, 1.7976931348623157e308, 0.068682, 2.5e-300, 999999999999999.9]",
     "[1.0,-0.0,100.0,1.5,1.5e-07,0.0,-0.0,0.1,1e+15,1e+16,1e+21,0.0001,1e-05,123456789.125,5e-324,"
     "1.7976931348623157e+308,0.06868200000000001,2.5e-300,999999999999999.9]"},
    // Past the document reader's exponents, but zero to the library.
    {R"({"z": 0e400, "y": -0.0e999})", R"({"y":-0.0,"z":0.0})"},
    // Escapes: the short ones, other controls as \u00xx, nothing else (not the solidus,
    // DEL, <, >, &, U+2028 or U+2029).
    {R"(["\ud83d\ude00", "tab\t", "\u0000\u0001\u001f\u007f", "\b\f\n\r\"\\/", "<&> \u2028\u2029"])",
     "[\"\xF0\x9F\x98\x80\",\"tab\\t\",\"\\u0000\\u0001\\u001f\x7F\",\"\\b\\f\\n\\r\\\"\\\\/\","
     "\"<&> \xE2\x80\xA8\xE2\x80\xA9\"]"},
    // White space of every kind between tokens, and a byte order mark.
    {" \t\r\n[ 1 , 2 ]\r", "[1,2]"},
    {"\xEF\xBB\xBF{\"bom\": 1}", R"({"bom":1})"},
    // Refusals, at the byte of the offending token's end, counted from 1.
    {"", "", notJsonAt(1)},
    {R"({"id": 1, "method": )", "", notJsonAt(21)},
    {"not json", "", notJsonAt(2)},
    {R"({"a" 1})", "", notJsonAt(6)},
    {"[1,]", "", notJsonAt(4)},
    {"[01]", "", notJsonAt(3)},
    {"[1.]", "", notJsonAt(4)},
    {"[1] [2]", "", notJsonAt(5)},
    {R"(["\x"])", "", notJsonAt(4)},
    {R"(["\udc00"])", "", notJsonAt(8)},
    {R"(["\ud800"])", "", notJsonAt(9)},
    {"[\"a\x01\"]", "", notJsonAt(4)},
    // A control character inside a long string, past the part the document reader scans
    // byte by byte.
    {"[\"abcdefghijklmnopqrstuvwxyz\x1d\"]", "", notJsonAt(29)},
    // Ill-formed UTF-8, which the document reader would repair.
    {"{\"a\": \"a\xFF\"}", "", notJsonAt(9)},
    {"[\"\xC3\"]", "", notJsonAt(4)},
    {"[\xC3\xA9]", "", notJsonAt(2)},
    // A NUL byte, which the library alone would take for the end of the line.
    {std::string("{\"id\": 1, \"method\": \"GetSchema\"}\0", 33), "", notJsonAt(33)},
    {std::string("[1]\0[2]", 7), "", notJsonAt(4)},
    {std::string("[1\0]", 4), "", notJsonAt(3)},
    {std::string("[\"a\0\"]", 6), "", notJsonAt(4)},
    {"[1e400]", "", "request holds a number beyond the range of a double"},
    {"[-1e999, 2]", "", "request holds a number beyond the range of a double"},
    {std::string(kDepth, '[') + std::string(kDepth, ']'), std::string(kDepth, '[') + std::string(kDepth, ']')},
    {std::string(kDepth + 1, '[') + std::string(kDepth + 1, ']'), "", "request nests deeper than 512 levels"},
};

TEST(WireText, EachLineIsReadAndWrittenBackAsTheHostIsAnswered) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.line.size() > 200 ? c.line.substr(0, 40) + "..." : c.line);
    auto document = readLine(c.line, kDepth);
    if (!c.refusal.empty()) {
      ASSERT_FALSE(document.has_value());
      EXPECT_EQ(document.error(), c.refusal);
      continue;
    }
    ASSERT_TRUE(document.has_value()) << document.error();
    std::string out;
    writeElement(out, document->root());
    EXPECT_EQ(out, c.written);
  }
}

// Values made by the plug-in itself never pass through a line: texts with ill-formed UTF-8
// (one U+FFFD for each maximal subpart) and floats without a JSON form.
TEST(WireText, TextsAndFloatsOfThePlugInAreWrittenAsTheLibraryWould) {
  struct Written {
    std::string text;
    std::string bytes;
  };
  const std::string fffd = "\xEF\xBF\xBD";
  const Written texts[] = {
      {"\xFF", "\"" + fffd + "\""},
      {"a\xC3(b", "\"a" + fffd + "(b\""},
      {"\xE2\x82", "\"" + fffd + "\""},
      {"x\xF0\x9F\x93", "\"x" + fffd + "\""},
      {"\xED\xA0\x80", "\"" + fffd + fffd + fffd + "\""},
      {"\xF4\x90\x80\x80", "\"" + fffd + fffd + fffd + fffd + "\""},
      {"\xC0\xAF", "\"" + fffd + fffd + "\""},
      {"\xE2\x82\n\"\xC3", "\"" + fffd + "\\n\\\"" + fffd + "\""},
  };
  for (const auto& [text, bytes] : texts) {
    std::string out;
    writeString(out, text);
    EXPECT_EQ(out, bytes) << json(text).dump(-1, ' ', true, json::error_handler_t::replace);
  }
  for (double value : {std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::infinity()}) {
    std::string out;
    writeFloat(out, value);
    EXPECT_EQ(out, "null");
  }
}

// What the host has always received for a value: the protocol library's compact dump.
std::string dumped(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

TEST(WireText, RandomTextsAndFloatsAreWrittenInTheLibrarysBytes) {
  std::mt19937_64 random(20270101);
  const char pieces[][5] = {"a",
                            "Z",
                            " ",
                            "\"",
                            "\\",
                            "\n",
                            "\x01",
                            "\x7F",
                            "\xC3\xA9",
                            "\xE2\x80\xA8",
                            "\xF0\x9F\x93\x88",
                            "\xFF",
                            "\xC3",
                            "\xE2\x82",
                            "\xED\xA0\x80",
                            "\x80"};
  for (int round = 0; round < 5000; ++round) {
    std::string text;
    for (std::uint64_t n = random() % 12; n > 0; --n) text += pieces[random() % std::size(pieces)];
    std::string written;
    writeString(written, text);
    ASSERT_EQ(written, dumped(text)) << json(text).dump(-1, ' ', true, json::error_handler_t::replace);
  }
  // Random bits, and decimals of a few digits such as a person writes, where the library's
  // digits are not always the shortest.
  for (int round = 0; round < 200'000; ++round) {
    double value = round % 2 == 0 ? std::bit_cast<double>(random())
                                  : static_cast<double>(random() % 1'000'000) / std::pow(10.0, random() % 25);
    if (!std::isfinite(value)) continue;
    std::string written;
    writeFloat(written, value);
    ASSERT_EQ(written, dumped(value)) << value;
  }
}

}  // namespace
}  // namespace plugin
