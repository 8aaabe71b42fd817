#pragma once

// plugin::Value: the dynamic value of an attribute.
//
//   Value()                      null (not set)
//   Value::unknown()             not known until apply
//   Value(true), Value(42), Value(1.5), Value(1.5f), Value("text")
//   Value::list({...}), Value::set({...}), Value::map({{"key", ...}})
//   Value::map(keys, {...})      a map over shared keys (below)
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
// copies: copying a whole state, or handing a callback a block, costs a pointer and an
// atomic count, and copies may be read from several threads at once.
//
// A value is 16 bytes: a kind and either the bool or number itself or a pointer to its
// shared contents. A map holds its keys as one sorted array (`MapKeys`) beside its values,
// and maps built over the same `MapKeys` share that array: the instances of a block that
// one step of the framework builds (a plan, a store, the handle's view) hold only their
// values (see SchemaKeys). `Value::map(Entries)` makes a map with keys of its own; the two
// forms are equal and ordered alike when their entries are. asMap gives a view of a map
// (MapView below); its entries() is the copy to edit.

#include <atomic>
#include <compare>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace plugin {

// The kinds of a known value, and of an attribute in the schema.
enum class Kind { String, Int, Float, Bool, List, Set, Map };

// "string", "int", "float", "bool", "list", "set", "map".
std::string_view kindName(Kind kind);

namespace detail {
// The count that every shared part of a value starts with.
struct Shared {
  mutable std::atomic<std::size_t> refs{1};
};
struct KeysBlock;
}  // namespace detail

// The sorted, distinct keys of a map, shared by every map built over them.
class MapKeys {
 public:
  MapKeys() noexcept = default;
  // Throws std::invalid_argument unless the keys are sorted and distinct: a map's values
  // are matched to its keys by position.
  explicit MapKeys(std::vector<std::string> keys);
  MapKeys(const MapKeys& other) noexcept;
  MapKeys(MapKeys&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
  MapKeys& operator=(MapKeys other) noexcept {
    std::swap(block_, other.block_);
    return *this;
  }
  ~MapKeys();

  std::size_t size() const noexcept;
  bool empty() const noexcept { return size() == 0; }
  const std::string* begin() const noexcept;
  const std::string* end() const noexcept { return begin() + size(); }
  const std::string& operator[](std::size_t index) const noexcept { return begin()[index]; }
  // The key's position, or size() when absent.
  std::size_t indexOf(std::string_view key) const noexcept;
  // Whether both are the one shared array (then equal without a look at the keys).
  bool sameAs(const MapKeys& other) const noexcept { return block_ == other.block_; }

 private:
  const detail::KeysBlock* block_ = nullptr;
};

class Value {
 public:
  using Items = std::vector<Value>;
  // Transparent, so that a lookup by a view makes no string.
  using Entries = std::map<std::string, Value, std::less<>>;
  class MapView;

  Value() noexcept : payload_{.block = nullptr} {}
  Value(bool flag) noexcept : tag_(Tag::Bool), payload_{.flag = flag} {}
  template <std::integral T>
  requires(!std::same_as<T, bool> && !std::same_as<T, char>) Value(T number)
      : tag_(Tag::Int), payload_{.number = static_cast<std::int64_t>(number)} {}
  Value(double number) noexcept : tag_(Tag::Float), payload_{.real = number} {}
  Value(float number) noexcept : Value(static_cast<double>(number)) {}
  Value(std::string text);
  Value(std::string_view text) : Value(std::string(text)) {}
  Value(const char* text) : Value(std::string(text)) {}

  Value(const Value& other) noexcept : tag_(other.tag_), payload_(other.payload_) { retain(); }
  Value(Value&& other) noexcept : tag_(std::exchange(other.tag_, Tag::Null)), payload_(other.payload_) {}
  Value& operator=(const Value& other) noexcept {
    Value copy(other);
    swap(copy);
    return *this;
  }
  Value& operator=(Value&& other) noexcept {
    Value moved(std::move(other));
    swap(moved);
    return *this;
  }
  ~Value() { release(); }

  static Value unknown();
  static Value list(Items items);
  static Value set(Items items);
  static Value map(Entries entries);
  // The map whose entry for `keys[i]` is `values[i]`; throws std::invalid_argument when
  // the counts differ.
  static Value map(MapKeys keys, Items values);
  // "", 0, 0.0, false, or an empty list, set or map.
  static Value zero(Kind kind);

  bool isNull() const { return tag_ == Tag::Null; }
  bool isUnknown() const { return tag_ == Tag::Unknown; }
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
  MapView asMap() const;
  // A map's entry (a block's attribute), or null when absent or not a map.
  const Value& get(std::string_view key) const;

  // Whether the two share their contents (one is a copy of the other), so that they are
  // equal without a look inside. Always false for a value without shared contents.
  bool shares(const Value& other) const {
    return isShared() && tag_ == other.tag_ && payload_.block != nullptr && payload_.block == other.payload_.block;
  }

  // Text form: a text as it is, a whole number in decimal, true/false, a float in its
  // shortest exact form; null and unknown as ""; lists, sets and maps as compact JSON.
  std::string text() const;

  friend std::weak_ordering compare(const Value& a, const Value& b);
  friend bool operator==(const Value& a, const Value& b) { return compare(a, b) == 0; }
  friend bool operator<(const Value& a, const Value& b) { return compare(a, b) < 0; }

 private:
  // In the order that `compare` ranks the kinds.
  enum class Tag : std::uint8_t { Null, Unknown, Bool, Int, Float, String, List, Set, Map };
  union Payload {
    bool flag;
    std::int64_t number;
    double real;
    // Null for the empty text, list, set or map: those need nothing on the heap.
    const detail::Shared* block;
  };
  struct MapBlock;

  Value(Tag tag, const detail::Shared* block) noexcept : tag_(tag), payload_{.block = block} {}
  bool isShared() const { return tag_ >= Tag::String; }
  const MapBlock* mapBlock() const;
  void swap(Value& other) noexcept {
    std::swap(tag_, other.tag_);
    std::swap(payload_, other.payload_);
  }
  void retain() const noexcept {
    if (isShared() && payload_.block != nullptr) payload_.block->refs.fetch_add(1, std::memory_order_relaxed);
  }
  void release() noexcept {
    if (isShared() && payload_.block != nullptr && payload_.block->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      destroy(tag_, payload_.block);
    }
  }
  static void destroy(Tag tag, const detail::Shared* block) noexcept;
  static std::weak_ordering compareMaps(const Value& a, const Value& b);

  Tag tag_ = Tag::Null;
  Payload payload_;
};

// What asMap gives: the entries in key order, each a (key, value) pair of references, e.g.
// `for (const auto& [key, entry] : value.asMap())`. It holds the map, so it stays valid
// after the value it came from is gone; the pairs stay valid while the view does.
class Value::MapView {
 public:
  using Entry = std::pair<const std::string&, const Value&>;

  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Entry;
    using reference = Entry;
    using difference_type = std::ptrdiff_t;
    struct Arrow {
      Entry entry;
      const Entry* operator->() const { return &entry; }
    };

    iterator() = default;
    iterator(const std::string* key, const Value* value) : key_(key), value_(value) {}
    Entry operator*() const { return {*key_, *value_}; }
    Arrow operator->() const { return {**this}; }
    iterator& operator++() {
      ++key_;
      ++value_;
      return *this;
    }
    iterator operator++(int) {
      iterator before = *this;
      ++*this;
      return before;
    }
    friend bool operator==(const iterator& a, const iterator& b) { return a.key_ == b.key_; }

   private:
    const std::string* key_ = nullptr;
    const Value* value_ = nullptr;
  };
  using const_iterator = iterator;

  iterator begin() const { return {keys().begin(), values_}; }
  iterator end() const { return {keys().end(), values_ + size()}; }
  std::size_t size() const { return keys().size(); }
  bool empty() const { return size() == 0; }
  iterator find(std::string_view key) const;
  bool contains(std::string_view key) const { return keys().indexOf(key) < size(); }
  // The entry, or null when absent.
  const Value& get(std::string_view key) const { return map_.get(key); }
  const MapKeys& keys() const { return *keys_; }
  std::span<const Value> values() const { return {values_, size()}; }
  // A copy to edit, for Value::map(Entries).
  Entries entries() const;

 private:
  friend class Value;
  explicit MapView(const Value& map);

  Value map_;
  const MapKeys* keys_;
  const Value* values_ = nullptr;
};

// Reads a map's entries by key, fastest when the keys come in the map's own order, as in a
// walk over a schema: each lookup first tries the entry after the one found last, and
// searches only when that is not it. Holds the map, like a view.
class EntryCursor {
 public:
  explicit EntryCursor(const Value& map) : entries_(map.asMap()) {}
  // The entry, or null when absent.
  const Value& get(std::string_view key);

 private:
  Value::MapView entries_;
  std::size_t next_ = 0;
};

}  // namespace plugin
