/*
 * Builds the nodes of a JSON tree and finds object members by name. Each factory sets one
 * alternative of the node's variant, whose index is its kind.
 */
#include "json/node.hpp"

#include <array>
#include <cstddef>
#include <iterator>
#include <utility>

namespace json {

namespace {

// Bytes of multi-byte UTF-8 characters pass unchanged, whatever the locale.
char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

Node Node::boolean(bool value) {
  Node node;
  node.value_ = value;
  return node;
}

Node Node::number(std::string text) {
  Node node;
  // The wrapper selects the number alternative; a bare string would make this a String node.
  node.value_ = NumberText{std::move(text)};
  return node;
}

Node Node::string(std::string value) {
  Node node;
  node.value_ = std::move(value);
  return node;
}

Node Node::array(Array items) {
  Node node;
  node.value_ = std::move(items);
  return node;
}

Node Node::object(Object members) {
  Node node;
  node.value_ = std::move(members);
  return node;
}

const Node* Node::find(std::string_view key) const {
  if (kind() != Kind::Object) return nullptr;
  const Node* found = nullptr;
  for (const auto& member : members()) {
    // No early exit: in {"a":1,"A":2}, find("a") yields the 2.
    if (equalFold(member.key, key)) found = &member.value;
  }
  return found;
}

std::string_view kindName(Node::Kind kind) {
  // Must stay in the order of Kind, whose value is the index: Array is 4.
  static constexpr std::array<std::string_view, 6> names = {"null", "boolean", "number", "string", "array", "object"};
  return names[static_cast<std::size_t>(kind)];
}

bool equalFold(std::string_view a, std::string_view b) {
  // Also keeps b[i] below in range.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  }
  return true;
}

}  // namespace json
