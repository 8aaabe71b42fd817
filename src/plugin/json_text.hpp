#pragma once

// Reading a JSON text from outside into an nlohmann document with two bounds: nesting, since
// copying, comparing and writing a document recurse once per level, and numbers, since one
// beyond the range of a double would otherwise throw. The protocol's lines and the tools'
// files are all read here; what a failure tells its reader is the caller's to word, and
// never quotes the text, which may hold a secret.

#include <algorithm>
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace plugin {

// As deep as the project's other JSON reader takes.
inline constexpr int kMaxJsonTextDepth = 512;

struct JsonTextFault {
  enum class Kind { Syntax, TooDeep, NumberOutOfRange };
  Kind kind;
  // Counted from 1: where the syntax error was met, or where the number out of range began;
  // 0 for nesting too deep.
  std::size_t byte;
};

namespace detail {

// Builds the document as nlohmann's own parser does, but stops at the first opening past
// the bound, before any deeper value is built.
template <class Json>
class BoundedJsonReader {
 public:
  BoundedJsonReader(Json& document, int maxDepth) : builder_(document, false), maxDepth_(maxDepth) {}

  bool null() { return builder_.null(); }
  bool boolean(bool value) { return builder_.boolean(value); }
  bool number_integer(typename Json::number_integer_t value) { return builder_.number_integer(value); }
  bool number_unsigned(typename Json::number_unsigned_t value) { return builder_.number_unsigned(value); }
  bool number_float(typename Json::number_float_t value, const typename Json::string_t& text) {
    return builder_.number_float(value, text);
  }
  bool string(typename Json::string_t& value) { return builder_.string(value); }
  bool binary(typename Json::binary_t& value) { return builder_.binary(value); }
  bool start_object(std::size_t size) { return enter() && builder_.start_object(size); }
  bool key(typename Json::string_t& name) { return builder_.key(name); }
  bool end_object() { return leave() && builder_.end_object(); }
  bool start_array(std::size_t size) { return enter() && builder_.start_array(size); }
  bool end_array() { return leave() && builder_.end_array(); }

  // `read`: the bytes read so far, the offending token last.
  bool parse_error(std::size_t read, const std::string& token, const nlohmann::detail::exception& error) {
    if (dynamic_cast<const nlohmann::detail::out_of_range*>(&error) != nullptr) {
      fault_ = {JsonTextFault::Kind::NumberOutOfRange, read - std::min(token.size(), read) + 1};
    } else {
      fault_ = {JsonTextFault::Kind::Syntax, read};
    }
    return false;
  }

  // Where the reading stopped; meaningful once sax_parse returned false.
  JsonTextFault fault() const { return fault_; }

 private:
  bool enter() {
    if (++depth_ <= maxDepth_) return true;
    fault_ = {JsonTextFault::Kind::TooDeep, 0};
    return false;
  }
  bool leave() {
    --depth_;
    return true;
  }

  nlohmann::detail::json_sax_dom_parser<Json> builder_;
  int maxDepth_;
  int depth_ = 0;
  JsonTextFault fault_{JsonTextFault::Kind::Syntax, 0};
};

}  // namespace detail

// The document in `text`, which nests at most `maxDepth` levels (a scalar is none, `[]` one).
template <class Json = nlohmann::json>
std::expected<Json, JsonTextFault> parseJsonText(std::string_view text, int maxDepth = kMaxJsonTextDepth) {
  Json document;
  detail::BoundedJsonReader<Json> reader(document, maxDepth);
  if (Json::sax_parse(text, &reader)) return document;
  return std::unexpected(reader.fault());
}

}  // namespace plugin
