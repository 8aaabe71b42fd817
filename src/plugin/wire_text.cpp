#include "plugin/wire_text.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

#include "base/format.hpp"
#include "json/json.hpp"
#include "json/utf8.hpp"
#include "jsontext/read.hpp"
#include "plugin/float_digits.hpp"

namespace plugin {

namespace {

template <class Number>
bool readWhole(std::string_view text, Number& value) {
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

double readDouble(std::string_view text) {
  double value = 0;
  if (readWhole(text, value)) return value;
  // Past the range of the fast reader, which also refuses what rounds to zero or a
  // subnormal: strtod gives the value the protocol's library has always taken.
  return std::strtod(std::string(text).c_str(), nullptr);
}

void writeEscape(std::string& out, unsigned char byte) {
  switch (byte) {
    case '\b': out += "\\b"; return;
    case '\t': out += "\\t"; return;
    case '\n': out += "\\n"; return;
    case '\f': out += "\\f"; return;
    case '\r': out += "\\r"; return;
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    default: {
      constexpr char digits[] = "0123456789abcdef";
      out += "\\u00";
      out += digits[byte >> 4];
      out += digits[byte & 0xF];
    }
  }
}

// Builds a line's document from the tree reader's events: whole numbers come as values, and
// their decimal form is their text.
class DocumentSink {
 public:
  bool null() { return builder_.null(); }
  bool boolean(bool value) { return builder_.boolean(value); }
  bool integer(std::int64_t value) { return wholeNumber(value); }
  bool unsignedInteger(std::uint64_t value) { return wholeNumber(value); }
  bool floating(double, std::string_view text) { return builder_.number(text); }
  bool string(std::string&& value) { return builder_.string(value); }
  bool key(std::string&& name) { return builder_.key(name); }
  bool startObject() { return builder_.startObject(); }
  bool endObject() { return builder_.endObject(); }
  bool startArray() { return builder_.startArray(); }
  bool endArray() { return builder_.endArray(); }

  json::DocumentBuilder& builder() { return builder_; }

 private:
  template <class Whole>
  bool wholeNumber(Whole value) {
    std::array<char, 24> digits;
    auto [end, error] = std::to_chars(digits.data(), digits.data() + digits.size(), value);
    return builder_.number({digits.data(), end});
  }

  json::DocumentBuilder builder_;
};

std::string refusalOf(jsontext::Fault fault, int maxDepth) {
  switch (fault.kind) {
    case jsontext::Fault::Kind::TooDeep: return base::format("request nests deeper than %d levels", maxDepth);
    case jsontext::Fault::Kind::NumberOutOfRange: return "request holds a number beyond the range of a double";
    case jsontext::Fault::Kind::Syntax:
    case jsontext::Fault::Kind::TooLarge: break;
  }
  return base::format("request is not valid JSON (error at byte %d)", static_cast<std::int64_t>(fault.byte));
}

}  // namespace

std::expected<json::Document, std::string> readLine(std::string_view line, int maxDepth) {
  if (json::utf8::firstInvalid(line) == std::string_view::npos) {
    if (auto document = json::readDocument(line)) return std::move(*document);
  }
  // The document reader refused the line, or would have repaired its ill-formed UTF-8, which
  // the host has always been refused for: the tree reader words the refusal, and builds the
  // document of the few lines it alone takes (a zero with a huge exponent, such as 0e400).
  // The reader's own texts would quote the bytes around the fault, which may hold a secret.
  DocumentSink sink;
  auto fault = jsontext::readEvents(line, sink, {.maxDepth = maxDepth});
  if (!sink.builder().error().empty()) return std::unexpected("request cannot be read: " + sink.builder().error());
  if (fault) return std::unexpected(refusalOf(*fault, maxDepth));
  return sink.builder().take();
}

double WireNumber::asDouble() const {
  switch (kind) {
    case Kind::Integer: return static_cast<double>(integer);
    case Kind::Unsigned: return static_cast<double>(unsignedInteger);
    case Kind::Float: return floating;
  }
  return floating;
}

WireNumber readNumber(std::string_view text) {
  // An integer that does not fit 64 bits is read as a float, as the library does.
  if (text.find_first_of(".eE") == std::string_view::npos) {
    WireNumber number{WireNumber::Kind::Integer};
    if (readWhole(text, number.integer)) return number;
    if (!text.starts_with('-') && readWhole(text, number.unsignedInteger)) {
      number.kind = WireNumber::Kind::Unsigned;
      return number;
    }
  }
  return {WireNumber::Kind::Float, 0, 0, readDouble(text)};
}

void writeString(std::string& out, std::string_view text) {
  out += '"';
  std::size_t plainFrom = 0;
  for (std::size_t at = 0; at < text.size();) {
    auto byte = static_cast<unsigned char>(text[at]);
    if (byte >= 0x80) {
      if (std::size_t length = json::utf8::sequenceLength(text, at); length > 0) {
        at += length;
        continue;
      }
      out.append(text, plainFrom, at - plainFrom);
      out += json::utf8::replacementCharacter;
      at += json::utf8::maximalSubpart(text, at);
      plainFrom = at;
    } else if (byte >= 0x20 && byte != '"' && byte != '\\') {
      ++at;
    } else {
      out.append(text, plainFrom, at - plainFrom);
      writeEscape(out, byte);
      plainFrom = ++at;
    }
  }
  out.append(text, plainFrom);
  out += '"';
}

void writeInteger(std::string& out, std::int64_t value) {
  std::array<char, 24> digits;
  auto [end, error] = std::to_chars(digits.data(), digits.data() + digits.size(), value);
  out.append(digits.data(), end);
}

void writeFloat(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  // Laid out in place, then appended once: a large answer writes many.
  std::array<char, 32> text;
  char* end = text.data();
  if (std::signbit(value)) *end++ = '-';
  if (value == 0) {
    out.append(text.data(), end).append("0.0");
    return;
  }
  FloatDigits digits = floatDigits(std::fabs(value));
  auto put = [&](const char* from, int count) { end = std::copy_n(from, count, end); };
  auto zeros = [&](int count) { end = std::fill_n(end, count, '0'); };
  // Where the decimal point falls, counted in digits from the first. The notation is plain
  // while it falls past kPlainAfter and up to kPlainUpTo: from 1e-4 to below 1e15.
  int point = digits.length + digits.exponent;
  constexpr int kPlainAfter = -4;
  constexpr int kPlainUpTo = 15;
  const char* shown = digits.digits.data();
  if (digits.length <= point && point <= kPlainUpTo) {
    put(shown, digits.length);
    zeros(point - digits.length);
    put(".0", 2);
  } else if (0 < point && point <= kPlainUpTo) {
    put(shown, point);
    *end++ = '.';
    put(shown + point, digits.length - point);
  } else if (kPlainAfter < point && point <= 0) {
    put("0.", 2);
    zeros(-point);
    put(shown, digits.length);
  } else {
    *end++ = shown[0];
    if (digits.length > 1) {
      *end++ = '.';
      put(shown + 1, digits.length - 1);
    }
    int exponent = point - 1;
    put(exponent < 0 ? "e-" : "e+", 2);
    if (std::abs(exponent) < 10) *end++ = '0';
    end = std::to_chars(end, text.data() + text.size(), std::abs(exponent)).ptr;
  }
  out.append(text.data(), end);
}

std::vector<json::ElementMember> sortedMembers(json::Element object) {
  std::vector<json::ElementMember> members;
  members.reserve(object.members().size());
  for (json::ElementMember member : object.members()) members.push_back(member);
  auto byName = [](const json::ElementMember& a, const json::ElementMember& b) { return a.key < b.key; };
  // The host writes members in this order already; only other writers' texts are sorted.
  if (std::adjacent_find(members.begin(), members.end(),
                         [](const auto& a, const auto& b) { return !(a.key < b.key); }) == members.end()) {
    return members;
  }
  std::stable_sort(members.begin(), members.end(), byName);
  // Of each run of one name, the last given stands.
  auto last = std::unique(members.rbegin(), members.rend(),
                          [](const auto& a, const auto& b) { return a.key == b.key; });
  members.erase(members.begin(), last.base());
  return members;
}

void writeElement(std::string& out, json::Element element) {
  switch (element.kind()) {
    case json::Node::Kind::Null: out += "null"; return;
    case json::Node::Kind::Bool: out += element.boolean() ? "true" : "false"; return;
    case json::Node::Kind::String: return writeString(out, element.string());
    case json::Node::Kind::Number: {
      WireNumber number = readNumber(element.numberText());
      switch (number.kind) {
        case WireNumber::Kind::Integer: return writeInteger(out, number.integer);
        case WireNumber::Kind::Unsigned: {
          std::array<char, 24> digits;
          auto [end, error] = std::to_chars(digits.data(), digits.data() + digits.size(), number.unsignedInteger);
          out.append(digits.data(), end);
          return;
        }
        case WireNumber::Kind::Float: return writeFloat(out, number.floating);
      }
      return;
    }
    case json::Node::Kind::Array: {
      out += '[';
      bool first = true;
      for (json::Element item : element.items()) {
        if (!first) out += ',';
        first = false;
        writeElement(out, item);
      }
      out += ']';
      return;
    }
    case json::Node::Kind::Object: {
      out += '{';
      bool first = true;
      for (const auto& [key, value] : sortedMembers(element)) {
        if (!first) out += ',';
        first = false;
        writeString(out, key);
        out += ':';
        writeElement(out, value);
      }
      out += '}';
      return;
    }
  }
}

void writeJson(std::string& out, const nlohmann::json& tree) {
  out += tree.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string_view wireTypeName(json::Element element) {
  switch (element.kind()) {
    case json::Node::Kind::Null: return "null";
    case json::Node::Kind::Bool: return "boolean";
    case json::Node::Kind::Number: return "number";
    case json::Node::Kind::String: return "string";
    case json::Node::Kind::Array: return "array";
    case json::Node::Kind::Object: return "object";
  }
  return "null";
}

}  // namespace plugin
