#pragma once

// Reading a JSON text from outside, within bounds: the tools' files, the host side's answer
// lines, the sandbox's request bodies, and the protocol's request lines the project's
// document reader refuses (whose refusal the host has always been told in this reader's
// terms).
//
//   jsontext::read(text)                       -> std::expected<nlohmann::json, Fault>
//   jsontext::readOrdered(text, {.maxDepth = 100, .maxBytes = 256 << 20})
//                                              -> the same, members in the text's order
//   jsontext::readEvents(text, sink, bounds)   -> std::optional<Fault>, for a reader that
//                                                 builds something else from the events
//
// Nesting is bounded since copying, comparing and writing a tree recurse once per level; a
// number beyond the range of a double is refused rather than thrown; a NUL byte is refused
// wherever it stands, as the document reader refuses it; the memory a tree takes can be
// bounded too. Objects are built in time linear in their members, repeated names included
// (the last value given stands, in the place of the first). A fault never quotes the text,
// which may hold a secret: what the reader of a refusal is told is the caller's to word.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

namespace jsontext {

// As deep as the project's document reader takes.
inline constexpr int kMaxDepth = 512;

struct Bounds {
  // Levels of nesting: a scalar is none, `[]` one.
  int maxDepth = kMaxDepth;
  // The memory the value may take once read, estimated as it is read: kValueCost for each
  // value and member name, beside the bytes of its text.
  std::size_t maxBytes = std::numeric_limits<std::size_t>::max();
};

// About what nlohmann's node and its place in an array or object take.
inline constexpr std::size_t kValueCost = 64;

struct Fault {
  enum class Kind { Syntax, TooDeep, NumberOutOfRange, TooLarge };
  Kind kind;
  // Counted from 1: where the syntax error was met (the byte of the offending token's end),
  // or where the number out of range began; 0 for nesting too deep or a value too large.
  std::size_t byte;
};

// Where a byte lies, as an editor shows it: both counted from 1, columns in bytes. `byte`
// is counted from 1, as a fault's is.
struct Position {
  std::size_t line;
  std::size_t column;
};
Position positionOf(std::string_view text, std::size_t byte);

std::expected<nlohmann::json, Fault> read(std::string_view text, Bounds bounds = {});
std::expected<nlohmann::ordered_json, Fault> readOrdered(std::string_view text, Bounds bounds = {});

// The events of a text in document order, for a sink with these calls, each returning false
// to stop the reading (the fault is then the sink's to know):
//
//   null() boolean(bool) integer(std::int64_t) unsignedInteger(std::uint64_t)
//   floating(double, std::string_view text) string(std::string&&) key(std::string&&)
//   startObject() endObject() startArray() endArray()
//
// Nothing when the whole text was read; otherwise why it stopped.
template <class Sink>
std::optional<Fault> readEvents(std::string_view text, Sink& sink, Bounds bounds = {});

namespace internal {

// The library's event interface over a sink, with the bounds and the fault kept here.
template <class Sink>
class Events {
 public:
  using Json = nlohmann::json;

  Events(Sink& sink, Bounds bounds) : sink_(sink), bounds_(bounds) {}

  bool null() { return spend(0) && sink_.null(); }
  bool boolean(bool value) { return spend(0) && sink_.boolean(value); }
  bool number_integer(Json::number_integer_t value) { return spend(0) && sink_.integer(value); }
  bool number_unsigned(Json::number_unsigned_t value) { return spend(0) && sink_.unsignedInteger(value); }
  bool number_float(Json::number_float_t value, const Json::string_t& text) {
    return spend(0) && sink_.floating(value, text);
  }
  bool string(Json::string_t& value) { return spend(value.size()) && sink_.string(std::move(value)); }
  // Only binary formats give these; a JSON text never does.
  bool binary(Json::binary_t&) { return false; }
  bool start_object(std::size_t) { return enter() && spend(0) && sink_.startObject(); }
  bool key(Json::string_t& name) { return spend(name.size()) && sink_.key(std::move(name)); }
  bool end_object() { return leave() && sink_.endObject(); }
  bool start_array(std::size_t) { return enter() && spend(0) && sink_.startArray(); }
  bool end_array() { return leave() && sink_.endArray(); }

  // `read`: the bytes read so far, the offending token last.
  bool parse_error(std::size_t read, const std::string& token, const Json::exception& error) {
    if (dynamic_cast<const Json::out_of_range*>(&error) != nullptr) {
      fault_ = {Fault::Kind::NumberOutOfRange, read - std::min(token.size(), read) + 1};
    } else {
      fault_ = {Fault::Kind::Syntax, read};
    }
    return false;
  }

  // Where the reading stopped, once it stopped early.
  Fault fault() const { return fault_; }

 private:
  bool enter() {
    if (++depth_ <= bounds_.maxDepth) return true;
    fault_ = {Fault::Kind::TooDeep, 0};
    return false;
  }
  bool leave() {
    --depth_;
    return true;
  }
  bool spend(std::size_t bytes) {
    std::size_t cost = kValueCost + bytes;
    if (cost > bounds_.maxBytes - spent_) {
      fault_ = {Fault::Kind::TooLarge, 0};
      return false;
    }
    spent_ += cost;
    return true;
  }

  Sink& sink_;
  Bounds bounds_;
  int depth_ = 0;
  std::size_t spent_ = 0;
  // What a sink that stops the reading leaves: its own fault, told by itself.
  Fault fault_{Fault::Kind::Syntax, 0};
};

}  // namespace internal

template <class Sink>
std::optional<Fault> readEvents(std::string_view text, Sink& sink, Bounds bounds) {
  internal::Events<Sink> events(sink, bounds);
  if (!nlohmann::json::sax_parse(text, &events)) return events.fault();
  // The library takes a NUL byte outside a string for the end of the text, and reads no
  // further: whatever it was followed by, it is not JSON.
  if (std::size_t nul = text.find('\0'); nul != std::string_view::npos) return Fault{Fault::Kind::Syntax, nul + 1};
  return std::nullopt;
}

}  // namespace jsontext
