#pragma once

// The protocol's text form, as the host has always read and received it: lines read, and
// refused in the words and at the bytes the protocol's JSON library found, numbers read
// with the kinds that library gives them, and values written in the bytes of its compact
// dump. Every rule the host relies on is here; tests/plugin/wire_text_test.cpp holds them
// as one table of lines and the exact bytes or refusal each gives.
//
//   readLine(line, 512)     -> the line's document, or its refusal: "request is not valid
//                              JSON (error at byte 7)" (the byte of the offending token's
//                              end, counted from 1; ill-formed UTF-8 and a NUL byte are
//                              refused too), "request nests deeper than 512 levels",
//                              "request holds a number beyond the range of a double"
//   readNumber("12")        -> {Integer, 12}     integer syntax within int64
//   readNumber("1e2")       -> {Float, 100.0}    a fraction or exponent, or an integer
//                                                beyond 64 bits
//   writeString(out, "a\n") appends "a\n" with \b \f \n \r \t \" \\ escaped, other controls
//                           as \u00xx, nothing else escaped; ill-formed UTF-8 as U+FFFD,
//                           one for each maximal subpart
//   writeFloat(out, 100.0)  appends 100.0 (also 1e+20, -0.0, 0.1, 0.0001, 1e-05, the digits
//                           of float_digits.hpp), plain from 1e-4 to below 1e15, with
//                           ".0" on a whole number; a non-finite value as null
//   writeElement(out, e)    appends a value read from a request as the library would write
//                           it back: members in ascending order of name, the last of a
//                           repeated name kept, numbers in the forms above
//   writeJson(out, tree)    appends a tree of the library
//
// The project's own writer escapes for HTML and writes floats in another form, so these
// answers need their own.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/document.hpp"

namespace plugin {

// `maxDepth`: how deep the line may nest, the line's own value being the first level.
std::expected<json::Document, std::string> readLine(std::string_view line, int maxDepth);

struct WireNumber {
  // Integer: a value in int64; Unsigned: one in uint64 beyond int64; Float: the rest.
  enum class Kind { Integer, Unsigned, Float };
  Kind kind;
  std::int64_t integer = 0;
  std::uint64_t unsignedInteger = 0;
  double floating = 0;

  // The value as a double, whatever its kind.
  double asDouble() const;
};

// `text` must be a well-formed JSON number whose value is within the range of a double.
WireNumber readNumber(std::string_view text);

void writeString(std::string& out, std::string_view text);
void writeInteger(std::string& out, std::int64_t value);
void writeFloat(std::string& out, double value);
void writeElement(std::string& out, json::Element element);
void writeJson(std::string& out, const nlohmann::json& tree);

// An object's members in ascending order of name, each name once with the last value given
// for it: how the protocol's JSON library has always read an object.
std::vector<json::ElementMember> sortedMembers(json::Element object);

// The name the protocol's JSON library gives the element's kind: "null", "boolean",
// "number", "string", "array", "object".
std::string_view wireTypeName(json::Element element);

}  // namespace plugin
