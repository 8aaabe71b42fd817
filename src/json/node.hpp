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
  friend class NodeBuilder;  // fed by the reader, the one source of number texts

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

// Builds a tree from a reader's events in document order. The values of open containers
// wait on one stack and move into a vector of their exact size when the container closes,
// so building is linear in the input and allocates once per container. Each call returns
// false when the event cannot be taken, and error() then says why.
class NodeBuilder {
 public:
  // Deep enough for any record of the service, shallow enough that the recursive code over
  // nodes (copying, writing, decoding, destruction) stays far from the end of the stack.
  static constexpr std::size_t maxDepth = 512;

  bool null() { return add(Node()); }
  bool boolean(bool value) { return add(Node::boolean(value)); }
  // `text` must be a well-formed JSON number: the writer puts it out as it is.
  bool number(std::string text) { return add(Node::number(std::move(text))); }
  bool string(std::string value) { return add(Node::string(std::move(value))); }

  bool startObject() { return open(); }
  bool key(std::string name);
  bool endObject();
  bool startArray() { return open(); }
  bool endArray();

  const std::string& error() const { return error_; }
  Node take() { return std::move(root_); }

 private:
  struct Open {
    std::size_t first;  // the position of its first value on the stack
    std::string key;    // its own, inside an object
  };

  bool add(Node value);
  bool open();
  bool close(Node container);

  std::vector<Open> open_;
  std::vector<Member> values_;  // of every open container; the key is empty inside an array
  std::string key_;             // of the member whose value comes next
  Node root_;
  std::string error_;
};

// The name of a kind as messages show it: "null", "boolean", "number", "string", "array",
// "object".
std::string_view kindName(Node::Kind kind);

// ASCII case-insensitive equality, the fallback rule for matching member names to keys.
bool equalFold(std::string_view a, std::string_view b);

}  // namespace json
