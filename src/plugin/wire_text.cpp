#include "plugin/wire_text.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

#include "json/utf8.hpp"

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

}  // namespace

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
  std::size_t opening = out.size();
  out += '"';
  std::size_t plainFrom = 0;
  for (std::size_t at = 0; at < text.size();) {
    auto byte = static_cast<unsigned char>(text[at]);
    if (byte >= 0x80) {
      std::size_t length = json::utf8::sequenceLength(text, at);
      if (length == 0) {
        // Rare enough that the library's own replacement, byte for byte, is worth a copy.
        out.resize(opening);
        return writeJson(out, nlohmann::json(std::string(text)));
      }
      at += length;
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
  std::array<char, 64> digits;
  char* end = nlohmann::detail::to_chars(digits.data(), digits.data() + digits.size(), value);
  out.append(digits.data(), end);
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
