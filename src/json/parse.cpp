#include <nlohmann/json.hpp>

#include <cstddef>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "json/json.hpp"
#include "json/utf8.hpp"

namespace json {

namespace {

// Deep enough for any record of the service, shallow enough that the recursive code over
// nodes (copying, writing, decoding, destruction) stays far from the end of the stack.
constexpr std::size_t maxDepth = 512;

// The parser's messages begin with an exception tag that says nothing to a reader.
std::string withoutExceptionTag(std::string message) {
  if (message.starts_with("[json.exception.")) {
    if (auto end = message.find("] "); end != std::string::npos) message.erase(0, end + 2);
  }
  return message;
}

}  // namespace

// Builds nodes from the parser's events. Containers under construction wait on a stack
// and move into their parent when they close, so building is linear in the input.
class NodeBuilder {
 public:
  using Binary = nlohmann::json::binary_t;

  bool null() { return add(Node()); }
  bool boolean(bool value) { return add(Node::boolean(value)); }
  // The parser hands whole numbers over as values only; their decimal form is their text.
  bool number_integer(std::int64_t value) { return add(Node::number(std::to_string(value))); }
  bool number_unsigned(std::uint64_t value) { return add(Node::number(std::to_string(value))); }
  bool number_float(double, const std::string& text) { return add(Node::number(text)); }
  bool string(std::string& value) { return add(Node::string(std::move(value))); }
  bool binary(Binary&) { return refuse("json: binary values are not JSON"); }

  bool start_object(std::size_t) { return open(Node::object({})); }
  bool key(std::string& name) {
    open_.back().key = std::move(name);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(Node::array({})); }
  bool end_array() { return close(); }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
    return refuse("json: " + withoutExceptionTag(error.what()));
  }

  const std::string& error() const { return error_; }
  Node take() { return std::move(root_); }

 private:
  struct Open {
    Node container;
    std::string key;  // of the member whose value comes next, inside an object
  };

  bool add(Node value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return true;
    }
    Open& parent = open_.back();
    if (parent.container.kind() == Node::Kind::Array) {
      parent.container.items().push_back(std::move(value));
    } else {
      parent.container.members().push_back(Member{std::move(parent.key), std::move(value)});
    }
    return true;
  }

  bool open(Node container) {
    if (open_.size() >= maxDepth) return refuse("json: nesting deeper than 512 levels");
    open_.push_back(Open{std::move(container), {}});
    return true;
  }

  bool close() {
    Node done = std::move(open_.back().container);
    open_.pop_back();
    return add(std::move(done));
  }

  bool refuse(std::string message) {
    error_ = std::move(message);
    return false;
  }

  std::vector<Open> open_;
  Node root_;
  std::string error_;
};

base::Result<Node> parse(std::string_view text) {
  // The parser refuses ill-formed UTF-8, but the service's texts may carry some; they read
  // as replacement characters instead. The copy is made only when there is something to fix.
  std::string repaired;
  if (auto bad = utf8::firstInvalid(text); bad != std::string_view::npos) {
    repaired = utf8::repaired(text, bad);
    text = repaired;
  }
  NodeBuilder builder;
  try {
    if (!nlohmann::json::sax_parse(text, &builder)) return base::fail(builder.error());
  } catch (const std::exception& error) {
    return base::fail("json: " + withoutExceptionTag(error.what()));
  }
  return builder.take();
}

}  // namespace json
