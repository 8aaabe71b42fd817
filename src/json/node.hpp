#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace json {

struct Member;

// One JSON value as it was read: objects keep their members in document order, duplicates
// included, and numbers keep their text, so that nothing is lost before a record decides
// how to read them.
class Node {
 public:
  enum class Kind { Null, Bool, Number, String, Array, Object };
  using Array = std::vector<Node>;
  using Object = std::vector<Member>;

  Node() = default;  // null
  static Node boolean(bool value);
  static Node string(std::string value);
  static Node array(Array items);
  static Node object(Object members);

  Kind kind() const { return static_cast<Kind>(value_.index()); }
  bool isNull() const { return kind() == Kind::Null; }

  // Each accessor expects the node to be of its kind.
  bool boolean() const { return std::get<bool>(value_); }
  const std::string& numberText() const { return std::get<NumberText>(value_).text; }
  const std::string& string() const { return std::get<std::string>(value_); }
  std::string& string() { return std::get<std::string>(value_); }
  const Array& items() const { return std::get<Array>(value_); }
  const Object& members() const { return std::get<Object>(value_); }
  Array& items() { return std::get<Array>(value_); }
  Object& members() { return std::get<Object>(value_); }

  // The value of the member that a record field with this key would take: the last one
  // whose name equals the key without regard to ASCII case. Null when the node is not an
  // object or has no such member.
  const Node* find(std::string_view key) const;

 private:
  friend class Element;  // of a document the reader checked, the one source of number texts

  // Kept apart from strings so that the writer can put the text out as it came.
  struct NumberText {
    std::string text;
  };
  static Node number(std::string text);

  std::variant<std::monostate, bool, NumberText, std::string, Array, Object> value_;
};

struct Member {
  std::string key;
  Node value;
};

// The name of a kind as messages show it: "null", "boolean", "number", "string", "array",
// "object".
std::string_view kindName(Node::Kind kind);

// ASCII case-insensitive equality, the fallback rule for matching member names to keys.
bool equalFold(std::string_view a, std::string_view b);

}  // namespace json
