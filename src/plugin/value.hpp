#pragma once

// plugin::Value: the dynamic value of an attribute.
//
//   Value()                      null (not set)
//   Value::unknown()             not known until apply
//   Value(true), Value(42), Value(1.5), Value(1.5f), Value("text")
//   Value::list({...}), Value::set({...}), Value::map({{"key", ...}})
//
// A nested block instance is a map from attribute name to value; a list or set of blocks is
// a list or set of such maps. A set keeps its elements sorted by the total order of
// `compare` with duplicates removed, so two sets with the same members are equal whatever
// order they were built in. Elements that contain an unknown value are never merged, since
// they may still turn out different. A 32-bit float becomes the double of exactly its value.
//
// Accessors never throw: asString, asInt, asFloat, asBool, asList and asMap return the
// content when the value is of that kind and the kind's zero value ("", 0, 0.0, false, no
// elements, no entries) otherwise, null and unknown included. asList serves lists and sets
// alike (a set's elements in its order). Check the kind with is(Kind) where it matters.
//
// A value never changes once made, so lists, sets and maps share their elements between
// copies: copying a whole state, or handing a callback a block, costs a pointer.

#include <compare>
#include <concepts>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace plugin {

// The kinds of a known value, and of an attribute in the schema.
enum class Kind { String, Int, Float, Bool, List, Set, Map };

// "string", "int", "float", "bool", "list", "set", "map".
std::string_view kindName(Kind kind);

class Value {
 public:
  using Items = std::vector<Value>;
  // Transparent, so that a lookup by a view makes no string.
  using Entries = std::map<std::string, Value, std::less<>>;

  Value() = default;
  Value(bool flag) : data_(flag) {}
  template <std::integral T>
  requires(!std::same_as<T, bool> && !std::same_as<T, char>) Value(T number)
      : data_(static_cast<std::int64_t>(number)) {}
  Value(double number) : data_(number) {}
  Value(float number) : data_(static_cast<double>(number)) {}
  Value(std::string text) : data_(std::move(text)) {}
  Value(std::string_view text) : data_(std::string(text)) {}
  Value(const char* text) : data_(std::string(text)) {}

  static Value unknown();
  static Value list(Items items);
  static Value set(Items items);
  static Value map(Entries entries);
  // "", 0, 0.0, false, or an empty list, set or map.
  static Value zero(Kind kind);

  bool isNull() const { return data_.index() == kNull; }
  bool isUnknown() const { return data_.index() == kUnknown; }
  bool isKnown() const { return !isNull() && !isUnknown(); }
  bool is(Kind kind) const;
  // True for null and for the zero value of any kind; an unknown value is not zero.
  bool isZero() const;
  // Whether this value or anything inside it is unknown.
  bool containsUnknown() const;
  // The kind's name, or "null" / "unknown".
  std::string_view typeName() const;

  const std::string& asString() const;
  std::int64_t asInt() const;
  double asFloat() const;
  bool asBool() const;
  const Items& asList() const;
  const Entries& asMap() const;
  // A map's entry (a block's attribute), or null when absent or not a map.
  const Value& get(std::string_view key) const;

  // Text form: a text as it is, a whole number in decimal, true/false, a float in its
  // shortest exact form; null and unknown as ""; lists, sets and maps as compact JSON.
  std::string text() const;

  friend std::weak_ordering compare(const Value& a, const Value& b);
  friend bool operator==(const Value& a, const Value& b) { return compare(a, b) == 0; }
  friend bool operator<(const Value& a, const Value& b) { return compare(a, b) < 0; }

 private:
  struct Unknown {};
  struct List {
    std::shared_ptr<const Items> items;
  };
  struct Set {
    std::shared_ptr<const Items> items;
  };
  struct Map {
    std::shared_ptr<const Entries> entries;
  };
  enum Index : std::size_t { kNull, kUnknown, kBool, kInt, kFloat, kString, kList, kSet, kMap };
  using Data = std::variant<std::monostate, Unknown, bool, std::int64_t, double, std::string, List, Set, Map>;

  template <class Alternative, class... Args>
  explicit Value(std::in_place_type_t<Alternative> alternative, Args&&... args)
      : data_(alternative, std::forward<Args>(args)...) {}

  Data data_;
};

}  // namespace plugin
