/*
 * Builds, shares, compares and prints immutable values whose larger contents live in
 * reference-counted heap blocks. The factories allocate a block with a count of one and hand it to
 * the new Value; copies raise the count, and the last release ends in Value::destroy, which picks
 * the block's real type from the tag. Empty contents have a null block throughout, so each reader
 * tests for null and falls back on shared empty constants. Map lookup and map comparison both rest
 * on keys being sorted and distinct, which MapKeys enforces when it is built.
 */
#include "plugin/value.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <new>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace plugin {

namespace detail {
struct KeysBlock : Shared {
  std::vector<std::string> keys;
};
}  // namespace detail

namespace {

// Shared has no virtual destructor, so a block must be deleted as its own type and never through a
// Shared pointer.
struct StringBlock : detail::Shared {
  std::string text;
};

struct ItemsBlock : detail::Shared {
  Value::Items items;
};

}  // namespace

// The values follow the header in the same allocation: a block instance costs one
// allocation and 16 bytes an attribute.
struct Value::MapBlock : detail::Shared {
  // Also tells how many values follow the header, so it must not change between make and destroy.
  MapKeys keys;
  const Value* values() const { return std::launder(reinterpret_cast<const Value*>(this + 1)); }
  Value* values() { return std::launder(reinterpret_cast<Value*>(this + 1)); }

  // Expects one value for each key, which Value::map checks beforehand. Only the allocation can
  // throw, and it comes first, so no half-built block can be left behind.
  static const MapBlock* make(MapKeys keys, Items values) {
    // Guarantees that the address just past the header is properly aligned for a Value.
    static_assert(alignof(MapBlock) >= alignof(Value) && sizeof(MapBlock) % alignof(Value) == 0);
    // Read before the keys are moved into the block, after which this parameter is empty. With a
    // 16-byte header, three values take 16 + 3 * 16 = 64 bytes.
    std::size_t count = keys.size();
    void* memory = ::operator new(sizeof(MapBlock) + count * sizeof(Value));
    auto* block = new (memory) MapBlock();
    block->keys = std::move(keys);
    auto* slots = reinterpret_cast<Value*>(block + 1);
    for (std::size_t i = 0; i < count; ++i) new (slots + i) Value(std::move(values[i]));
    return block;
  }

  static void destroy(const MapBlock* constBlock) noexcept {
    auto* block = const_cast<MapBlock*>(constBlock);
    Value* slots = block->values();
    // The values go first because their count comes from the keys in the header, which must still
    // be alive. The memory came from a plain operator new, so it is returned the same way, after
    // each destructor has been run by hand.
    for (std::size_t i = 0, count = block->keys.size(); i < count; ++i) slots[i].~Value();
    block->~MapBlock();
    ::operator delete(block);
  }
};

// One byte of tag padded to eight, plus an eight-byte payload. A wider payload member stops the
// build here.
static_assert(sizeof(Value) == 16);

namespace {

// Numbers order as usual with -0 equal to +0; NaN, which no wire value carries but a
// callback might store, sits after every number so that sorting stays well defined.
std::weak_ordering compareFloats(double a, double b) {
  bool aNan = std::isnan(a);
  bool bNan = std::isnan(b);
  if (aNan || bNan) return bNan <=> aNan;
  if (a < b) return std::weak_ordering::less;
  if (b < a) return std::weak_ordering::greater;
  return std::weak_ordering::equivalent;
}

// Compares element by element, and a list that is a prefix of another ranks first: [1, 2] comes
// before [1, 3], and [1] before [1, 0].
std::weak_ordering compareItems(const Value::Items& a, const Value::Items& b) {
  return std::lexicographical_compare_three_way(a.begin(), a.end(), b.begin(), b.end(),
                                                [](const Value& x, const Value& y) { return compare(x, y); });
}

std::string shortestFloat(double number) {
  char buffer[32];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, number);
  return error == std::errc{} ? std::string(buffer, end) : std::string();
}

// Recurses through the elements. Sets become arrays in their sorted order, and null and unknown
// both become JSON null.
nlohmann::json toJson(const Value& value) {
  if (value.is(Kind::String)) return value.asString();
  if (value.is(Kind::Int)) return value.asInt();
  if (value.is(Kind::Float)) return value.asFloat();
  if (value.is(Kind::Bool)) return value.asBool();
  if (value.is(Kind::Map)) {
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [key, entry] : value.asMap()) object[key] = toJson(entry);
    return object;
  }
  if (value.is(Kind::List) || value.is(Kind::Set)) {
    nlohmann::json array = nlohmann::json::array();
    for (const auto& item : value.asList()) array.push_back(toJson(item));
    return array;
  }
  return nullptr;
}

// Accessors return references, so what they give for missing or empty contents must outlive the
// call.
const std::string kEmptyText;
const Value::Items kNoItems;
const Value kNullValue;
const MapKeys kNoKeys;

}  // namespace

MapKeys::MapKeys(std::vector<std::string> keys) {
  if (keys.empty()) return;
  // Finds a neighbour that is not strictly greater than the one before, so both {"b", "a"} and
  // {"a", "a"} are refused. indexOf searches by halving and depends on this.
  if (std::adjacent_find(keys.begin(), keys.end(), std::greater_equal<>()) != keys.end()) {
    throw std::invalid_argument("map keys must be sorted and distinct");
  }
  auto* block = new detail::KeysBlock();
  block->keys = std::move(keys);
  block_ = block;
}

MapKeys::MapKeys(const MapKeys& other) noexcept : block_(other.block_) {
  // Relaxed is enough for an increment: the source already holds a reference, so the block cannot
  // vanish meanwhile.
  if (block_ != nullptr) block_->refs.fetch_add(1, std::memory_order_relaxed);
}

MapKeys::~MapKeys() {
  // The thread that drops the last reference must see the other threads' use of the block as
  // finished before it deletes, hence acquire and release.
  if (block_ != nullptr && block_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete block_;
}

std::size_t MapKeys::size() const noexcept { return block_ != nullptr ? block_->keys.size() : 0; }

const std::string* MapKeys::begin() const noexcept { return block_ != nullptr ? block_->keys.data() : nullptr; }

// Binary search without making a string from the view. With keys "a" and "c", looking up "b" lands
// on "c", which differs, so the result is the size, 2. An empty array gives a null range, which
// also yields the size, 0.
std::size_t MapKeys::indexOf(std::string_view key) const noexcept {
  const std::string* first = begin();
  const std::string* last = end();
  const std::string* found = std::lower_bound(first, last, key, std::less<>());
  return found != last && *found == key ? static_cast<std::size_t>(found - first) : size();
}

std::string_view kindName(Kind kind) {
  switch (kind) {
    case Kind::String: return "string";
    case Kind::Int: return "int";
    case Kind::Float: return "float";
    case Kind::Bool: return "bool";
    case Kind::List: return "list";
    case Kind::Set: return "set";
    case Kind::Map: return "map";
  }
  // Reached only by a number cast to Kind that matches no enumerator.
  return "?";
}

Value::Value(std::string text) : tag_(Tag::String) {
  // Set before the early return: an empty text keeps the String tag with a null block, which sets
  // it apart from null.
  payload_.block = nullptr;
  if (text.empty()) return;
  auto* block = new StringBlock();
  block->text = std::move(text);
  payload_.block = block;
}

// Called by release once the count has reached zero, with a block that is not null. Deleting the
// block destroys the values inside it, so releases run down through nested lists and maps.
void Value::destroy(Tag tag, const detail::Shared* block) noexcept {
  switch (tag) {
    case Tag::String: delete static_cast<const StringBlock*>(block); break;
    case Tag::List:
    case Tag::Set: delete static_cast<const ItemsBlock*>(block); break;
    case Tag::Map: MapBlock::destroy(static_cast<const MapBlock*>(block)); break;
    default: break;
  }
}

// The Unknown tag ranks below String, so the payload is never followed or counted.
Value Value::unknown() { return Value(Tag::Unknown, nullptr); }

Value Value::list(Items items) {
  if (items.empty()) return Value(Tag::List, nullptr);
  auto* block = new ItemsBlock();
  block->items = std::move(items);
  return Value(Tag::List, block);
}

// Entries are ordered as MapKeys requires and cannot repeat, so the keys pass its check as they
// come.
Value Value::map(Entries entries) {
  std::vector<std::string> keys;
  Items values;
  keys.reserve(entries.size());
  values.reserve(entries.size());
  // Node by node, so that the keys move rather than copy.
  while (!entries.empty()) {
    auto node = entries.extract(entries.begin());
    keys.push_back(std::move(node.key()));
    values.push_back(std::move(node.mapped()));
  }
  return map(MapKeys(std::move(keys)), std::move(values));
}

Value Value::map(MapKeys keys, Items values) {
  // MapBlock::make reads one value per key without a bounds check, so a mismatch has to stop here.
  if (keys.size() != values.size()) {
    throw std::invalid_argument("a map needs one value for each of its " + std::to_string(keys.size()) + " keys, got " +
                                std::to_string(values.size()));
  }
  if (keys.empty()) return Value(Tag::Map, nullptr);
  return Value(Tag::Map, MapBlock::make(std::move(keys), std::move(values)));
}

Value Value::set(Items items) {
  // Brings equal elements together. Stability decides which of them survives: 0.0 and -0.0 compare
  // equal, and the one passed first is kept.
  std::stable_sort(items.begin(), items.end());
  // Keep the first of equal neighbours, unless either may still become something else.
  Items members;
  members.reserve(items.size());
  for (auto& item : items) {
    // Looking at the last kept member is enough after sorting: 3, 1, 3 becomes 1, 3, 3 and then 1,
    // 3. Two unknowns compare equal, so they need the extra tests to remain separate.
    bool duplicate = !members.empty() && members.back() == item && !item.containsUnknown() &&
                     !members.back().containsUnknown();
    if (!duplicate) members.push_back(std::move(item));
  }
  if (members.empty()) return Value(Tag::Set, nullptr);
  auto* block = new ItemsBlock();
  block->items = std::move(members);
  return Value(Tag::Set, block);
}

Value Value::zero(Kind kind) {
  switch (kind) {
    case Kind::String: return Value(std::string());
    case Kind::Int: return Value(std::int64_t{0});
    case Kind::Float: return Value(0.0);
    case Kind::Bool: return Value(false);
    case Kind::List: return list({});
    case Kind::Set: return set({});
    case Kind::Map: return map(Entries{});
  }
  return Value();
}

// Null and unknown match no kind, so this is false for both whatever is asked.
bool Value::is(Kind kind) const {
  switch (kind) {
    case Kind::String: return tag_ == Tag::String;
    case Kind::Int: return tag_ == Tag::Int;
    case Kind::Float: return tag_ == Tag::Float;
    case Kind::Bool: return tag_ == Tag::Bool;
    case Kind::List: return tag_ == Tag::List;
    case Kind::Set: return tag_ == Tag::Set;
    case Kind::Map: return tag_ == Tag::Map;
  }
  return false;
}

bool Value::isZero() const {
  switch (tag_) {
    case Tag::Null: return true;
    case Tag::Bool: return !payload_.flag;
    case Tag::Int: return payload_.number == 0;
    // True for -0.0 as well.
    case Tag::Float: return payload_.real == 0.0;
    // Empty contents are never allocated.
    case Tag::String:
    case Tag::List:
    case Tag::Set:
    case Tag::Map: return payload_.block == nullptr;
    default: return false;
  }
}

// Searches depth first and stops at the first unknown. No switch on the tag is needed, because
// asList is empty and mapBlock is null for other kinds. The answer is not stored, so each call
// walks the contents again.
bool Value::containsUnknown() const {
  if (isUnknown()) return true;
  for (const auto& item : asList()) {
    if (item.containsUnknown()) return true;
  }
  if (const MapBlock* block = mapBlock()) {
    for (const Value& entry : std::span(block->values(), block->keys.size())) {
      if (entry.containsUnknown()) return true;
    }
  }
  return false;
}

std::string_view Value::typeName() const {
  // Indexed by the tag, so the order must follow the Tag enumeration; a tag added there needs its
  // name at the same place here.
  static constexpr std::string_view names[] = {"null",   "unknown", "bool", "int", "float",
                                               "string", "list",    "set",  "map"};
  return names[static_cast<std::size_t>(tag_)];
}

// The reference stays valid as long as some value holds the block, or for good when it is the
// shared empty text.
const std::string& Value::asString() const {
  if (tag_ != Tag::String || payload_.block == nullptr) return kEmptyText;
  return static_cast<const StringBlock*>(payload_.block)->text;
}

// Kinds are not converted: a Float of 2.0 gives 0 here, not 2.
std::int64_t Value::asInt() const { return tag_ == Tag::Int ? payload_.number : 0; }

double Value::asFloat() const { return tag_ == Tag::Float ? payload_.real : 0.0; }

bool Value::asBool() const { return tag_ == Tag::Bool && payload_.flag; }

const Value::Items& Value::asList() const {
  if ((tag_ != Tag::List && tag_ != Tag::Set) || payload_.block == nullptr) return kNoItems;
  return static_cast<const ItemsBlock*>(payload_.block)->items;
}

// Null both for a value that is not a map and for an empty map; callers treat the two alike.
const Value::MapBlock* Value::mapBlock() const {
  return tag_ == Tag::Map ? static_cast<const MapBlock*>(payload_.block) : nullptr;
}

Value::MapView Value::asMap() const { return MapView(*this); }

// An entry that is absent and one stored as null look the same to the caller. The reference points
// into the map's block and lives as long as the block does.
const Value& Value::get(std::string_view key) const {
  const MapBlock* block = mapBlock();
  if (block == nullptr) return kNullValue;
  std::size_t index = block->keys.indexOf(key);
  return index < block->keys.size() ? block->values()[index] : kNullValue;
}

std::string Value::text() const {
  switch (tag_) {
    case Tag::Null:
    case Tag::Unknown: return {};
    case Tag::Bool: return asBool() ? "true" : "false";
    case Tag::Int: return std::to_string(asInt());
    // A whole float on its own prints without a fraction, 1.0 as "1", whereas inside a list the
    // JSON form writes 1.0.
    case Tag::Float: return shortestFloat(asFloat());
    case Tag::String: return asString();
    default: return toJson(*this).dump();
  }
}

Value::MapView::MapView(const Value& map) : keys_(&kNoKeys) {
  if (const MapBlock* block = map.mapBlock()) {
    // This copy keeps the block alive, and the two pointers below reach into it. For an empty map
    // they stay at kNoKeys and null, which makes an empty range.
    map_ = map;
    keys_ = &block->keys;
    values_ = block->values();
  }
}

Value::MapView::iterator Value::MapView::find(std::string_view key) const {
  std::size_t index = keys().indexOf(key);
  return index < size() ? iterator(keys().begin() + index, values_ + index) : end();
}

Value::Entries Value::MapView::entries() const {
  Entries copy;
  // The view runs in ascending key order, so the end is always the right hint and no search is
  // needed. Copied entries share their contents with the originals.
  for (const auto& [key, entry] : *this) copy.emplace_hint(copy.end(), key, entry);
  return copy;
}

const Value& EntryCursor::get(std::string_view key) {
  const MapKeys& keys = entries_.keys();
  // With keys a, b and c, finding a sets next_ to 1, so asking for b matches at once; asking for a
  // again takes the search. The size test must come first to keep the index in range.
  std::size_t index = next_ < keys.size() && keys[next_] == key ? next_ : keys.indexOf(key);
  // A miss leaves next_ alone, so a name the map lacks does not spoil the guess for the one after
  // it.
  if (index == keys.size()) return kNullValue;
  next_ = index + 1;
  return entries_.values()[index];
}

// Maps over one keys array differ only in their values; others compare key by key, so that
// a map made from entries and one made over shared keys rank alike.
std::weak_ordering Value::compareMaps(const Value& a, const Value& b) {
  const MapBlock* x = a.mapBlock();
  const MapBlock* y = b.mapBlock();
  const MapKeys& xKeys = x != nullptr ? x->keys : kNoKeys;
  const MapKeys& yKeys = y != nullptr ? y->keys : kNoKeys;
  const Value* xValues = x != nullptr ? x->values() : nullptr;
  const Value* yValues = y != nullptr ? y->values() : nullptr;
  bool sameKeys = xKeys.sameAs(yKeys);
  // Walks the positions both maps have, key before value at each. {"a": 2} ranks before {"b": 1}
  // by key, and {"a": 1} before {"a": 1, "b": 0} because it runs out first.
  std::size_t common = std::min(xKeys.size(), yKeys.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (!sameKeys) {
      if (auto byKey = xKeys[i] <=> yKeys[i]; byKey != 0) return byKey;
    }
    if (auto byValue = compare(xValues[i], yValues[i]); byValue != 0) return byValue;
  }
  return xKeys.size() <=> yKeys.size();
}

std::weak_ordering compare(const Value& a, const Value& b) {
  // Different kinds never compare equal, even for the same number: Int 1 ranks before Float 1.0.
  if (a.tag_ != b.tag_) return a.tag_ <=> b.tag_;
  switch (a.tag_) {
    case Value::Tag::Bool: return a.payload_.flag <=> b.payload_.flag;
    case Value::Tag::Int: return a.payload_.number <=> b.payload_.number;
    case Value::Tag::Float: return compareFloats(a.payload_.real, b.payload_.real);
    case Value::Tag::String: return a.asString() <=> b.asString();
    // Copies share their elements, and a shared tree equals itself.
    case Value::Tag::List:
    case Value::Tag::Set:
      return a.payload_.block == b.payload_.block ? std::weak_ordering::equivalent
                                                  : compareItems(a.asList(), b.asList());
    case Value::Tag::Map:
      return a.payload_.block == b.payload_.block ? std::weak_ordering::equivalent : Value::compareMaps(a, b);
    // Null equals null and unknown equals unknown here. This is an ordering only and does not say
    // that two unknowns will turn out the same.
    default: return std::weak_ordering::equivalent;
  }
}

}  // namespace plugin
