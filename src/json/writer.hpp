#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.hpp"
#include "json/node.hpp"

namespace json {

template <class T, class = void>
struct Codec;

namespace detail {

// The ASCII bytes besides the controls that a written string escapes.
inline constexpr std::string_view escapedAscii = "\"\\<>&";

// Whether a byte stands for itself in a written string, whatever follows it.
constexpr bool isPlainByte(char c) {
  auto byte = static_cast<unsigned char>(c);
  return byte >= 0x20 && byte < 0x80 && escapedAscii.find(c) == std::string_view::npos;
}

constexpr bool isPlainText(std::string_view text) {
  for (char c : text) {
    if (!isPlainByte(c)) return false;
  }
  return true;
}

}  // namespace detail

// Compact JSON output in the exact forms the service's records need: strings escaped for
// embedding in HTML (<, >, &, U+2028, U+2029) with ill-formed UTF-8 written as U+FFFD,
// whole numbers in decimal, and floats in their shortest round-trip form.
//
// Commas are the writer's business: a value or key written after another in the same
// container is separated from it, so callers only open, name, write and close.
class Writer {
 public:
  void null();
  void boolean(bool value);
  void integer(std::int64_t value);
  // Non-finite values have no JSON form and are refused.
  base::Status number(float value);
  base::Status number(double value);
  void string(std::string_view text);
  void node(const Node& value);

  void beginObject();
  void key(std::string_view name);
  // A name that needs no escapes, such as the keys of a record's table.
  void plainKey(std::string_view name);
  void endObject();
  void beginArray();
  void endArray();

  // Any value that has a codec: records, lists, maps, optionals and the scalars above.
  template <class T>
  base::Status value(const T& value) {
    return Codec<T>::write(*this, value);
  }

  std::string take() { return std::move(out_); }

 private:
  void separate();

  std::string out_;
  bool afterValue_ = false;
};

}  // namespace json
