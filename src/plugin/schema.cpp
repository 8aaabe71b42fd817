/*
 * Stores the settings of attributes, resolves their defaults and fills gaps in values with zeros.
 * The filling functions call one another down through lists, sets, maps and blocks, and return
 * nothing where a value can stay as it is, so that unchanged subtrees remain shared. One
 * SchemaKeys is passed through such a walk to give the instances of a block a common keys array.
 * Positional access relies on the schema's name order being used everywhere.
 */
#include "plugin/schema.hpp"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdlib>
#include <exception>
#include <optional>

#include "plugin/items_edit.hpp"

namespace plugin {

namespace {

// Environment texts name numbers and flags the way a shell user writes them.
std::optional<Value> parseEnvironmentText(Kind kind, const std::string& text) {
  // The whole text must be used up: "12" gives 12, while "12a", " 12" and "+12" are refused, as is
  // an integer beyond 64 bits. Flags are matched exactly, so "TRUE" is refused. Lists, sets and
  // maps cannot be given this way and yield nullopt.
  switch (kind) {
    case Kind::String: return Value(text);
    case Kind::Int: {
      std::int64_t number = 0;
      auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
      if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
      return Value(number);
    }
    case Kind::Float: {
      double number = 0;
      auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
      if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
      return Value(number);
    }
    case Kind::Bool:
      if (text == "true" || text == "1") return Value(true);
      if (text == "false" || text == "0") return Value(false);
      return std::nullopt;
    default: return std::nullopt;
  }
}

base::Result<std::optional<Value>> environmentDefault(Kind kind, const EnvDefault& env) {
  const char* text = std::getenv(env.variable.c_str());
  // The fallback is returned as it stands, without parsing or a check against the kind.
  if (text == nullptr || *text == '\0') return env.fallback;
  auto parsed = parseEnvironmentText(kind, text);
  if (!parsed) {
    // The message names the variable and the kind expected, but not the text found.
    return base::failf("environment variable %s does not hold a %s", env.variable, kindName(kind));
  }
  return parsed;
}

// A default function is provider code: what it throws is reported, not passed on.
base::Result<std::optional<Value>> callDefaultFunc(const DefaultFunc& function) {
  // An empty function ends up here too: calling it throws std::bad_function_call, which is
  // reported like any other exception.
  try {
    return function();
  } catch (const std::exception& e) {
    return base::failf("default function failed: %s", e.what());
  } catch (...) {
    return base::fail("default function failed");
  }
}

// Each gives the handle's view of the value, or nothing when the value already is its own
// view: what needs no zero filled in is then shared, not copied.
std::optional<Value> zerosFilled(SchemaKeys& keys, const Attribute& attribute, const Value& value);

// An instance that holds its block's keys is read by position and kept when nothing in it
// needs a zero; any other is made anew over the block's keys.
std::optional<Value> blockZerosFilled(SchemaKeys& keys, const Block& block, const Value& instance) {
  // This reference stays valid while the recursion below adds other schemas to the cache, because
  // an unordered_map does not move its elements when it grows.
  const MapKeys& names = keys.of(block.attributes);
  Value::MapView given = instance.asMap();
  // The kind is checked as well as the keys, so that a null or unknown instance is always rebuilt
  // as a map, even for a block without attributes.
  if (instance.is(Kind::Map) && holdsKeys(given, names)) {
    ItemsEdit values(given.values());
    std::size_t index = 0;
    for (const auto& [name, attribute] : block.attributes) {
      // The matching keys guarantee that the value at index belongs to this attribute; the index
      // must advance once for each attribute.
      values.next(zerosFilled(keys, attribute, given.values()[index++]));
    }
    if (!values.edited()) return std::nullopt;
    return Value::map(names, values.take());
  }
  // Only declared names are looked up, so entries the block does not declare are dropped from the
  // new instance.
  EntryCursor entries(instance);
  Value::Items values;
  values.reserve(block.attributes.size());
  for (const auto& [name, attribute] : block.attributes) {
    const Value& current = entries.get(name);
    std::optional<Value> filled = zerosFilled(keys, attribute, current);
    values.push_back(filled ? std::move(*filled) : current);
  }
  return Value::map(names, std::move(values));
}

// An element of another kind is replaced by the zero, not converted: in a list of strings both a
// null and an integer become "". An attribute made without an element kind is treated as holding
// strings.
std::optional<Value> elementZerosFilled(SchemaKeys& keys, const Attribute& attribute, const Value& element) {
  if (const Block* block = attribute.elementBlock()) return blockZerosFilled(keys, *block, element);
  Kind kind = attribute.elementKind().value_or(Kind::String);
  if (element.is(kind)) return std::nullopt;
  return Value::zero(kind);
}

std::optional<Value> zerosFilled(SchemaKeys& keys, const Attribute& attribute, const Value& value) {
  switch (attribute.kind()) {
    case Kind::List:
    case Kind::Set: {
      ItemsEdit items(value.asList());
      for (const auto& element : value.asList()) items.next(elementZerosFilled(keys, attribute, element));
      // No edits is not enough to keep the value: a null has no elements to edit, yet must still
      // become an empty list or set. A changed set goes through Value::set again because filling
      // may alter the order of its elements.
      if (!items.edited() && value.is(attribute.kind())) return std::nullopt;
      return attribute.kind() == Kind::Set ? Value::set(items.take()) : Value::list(items.take());
    }
    case Kind::Map: {
      Value::MapView entries = value.asMap();
      ItemsEdit values(entries.values());
      for (const Value& element : entries.values()) values.next(elementZerosFilled(keys, attribute, element));
      if (!values.edited() && value.is(Kind::Map)) return std::nullopt;
      // The same keys as the map given, so the result shares its keys array.
      return Value::map(entries.keys(), values.take());
    }
    default:
      if (value.is(attribute.kind())) return std::nullopt;
      // For an unknown flag with a distinct zero this gives null, and for one without it false. A
      // null is already in its final form in the first case, so nullopt reports that nothing
      // changed.
      if (attribute.hasDistinctZero()) return value.isNull() ? std::nullopt : std::optional<Value>(Value());
      return Value::zero(attribute.kind());
  }
}

}  // namespace

// The three default setters write the same variant, which is why the last one called wins.
Attribute& Attribute::defaultValue(Value value) {
  default_ = std::move(value);
  return *this;
}

Attribute& Attribute::defaultFunc(DefaultFunc function) {
  default_ = std::move(function);
  return *this;
}

// Only the name is stored; the environment is read each time resolveDefault runs, so a later
// change to the variable is seen.
Attribute& Attribute::envDefault(std::string variable, Value fallback) {
  default_ = EnvDefault{std::move(variable), std::move(fallback)};
  return *this;
}

Attribute& Attribute::minItems(int count) {
  minItems_ = count;
  return *this;
}

Attribute& Attribute::maxItems(int count) {
  maxItems_ = count;
  return *this;
}

Attribute& Attribute::description(std::string text) {
  description_ = std::move(text);
  return *this;
}

Attribute& Attribute::allowedValues(std::vector<std::string> values) {
  allowedValues_ = std::move(values);
  return *this;
}

Attribute& Attribute::allowedKeys(std::vector<std::string> keys) {
  allowedKeys_ = std::move(keys);
  return *this;
}

// Bounds are held as doubles even for integer attributes, so whole numbers beyond 2^53 may be
// rounded.
Attribute& Attribute::atLeast(double bound) {
  least_ = bound;
  return *this;
}

Attribute& Attribute::atMost(double bound) {
  most_ = bound;
  return *this;
}

Attribute& Attribute::validator(Validator check) {
  validator_ = std::move(check);
  return *this;
}

Attribute& Attribute::diffSuppressor(DiffSuppressor suppress) {
  diffSuppressor_ = std::move(suppress);
  return *this;
}

Attribute& Attribute::stateNormaliser(StateNormaliser normalise) {
  stateNormaliser_ = std::move(normalise);
  return *this;
}

// A fixed default or fallback that is itself null comes back as a present optional holding null,
// unlike the nullopt for no default. Callers that use value_or(Value()) see no difference.
base::Result<std::optional<Value>> Attribute::resolveDefault() const {
  if (const auto* fixed = std::get_if<Value>(&default_)) return *fixed;
  if (const auto* function = std::get_if<DefaultFunc>(&default_)) return callDefaultFunc(*function);
  if (const auto* env = std::get_if<EnvDefault>(&default_)) return environmentDefault(kind_, *env);
  return std::nullopt;
}

// Builds fresh attributes instead of clearing flags on copies, so a setting added to Attribute
// later is left out here unless it is carried over by hand. The source schema is not touched.
Schema computedOnly(const Schema& schema) {
  Schema computed;
  for (const auto& [name, attribute] : schema) {
    // Three shapes are told apart: a block is rebuilt recursively, a collection keeps its element
    // kind, and anything else needs its kind alone.
    Attribute reported = attribute.isBlock()
                             ? Attribute(attribute.kind(), std::make_shared<const Block>(Block{
                                                               computedOnly(attribute.elementBlock()->attributes)}))
                         : attribute.elementKind() ? Attribute(attribute.kind(), *attribute.elementKind())
                                                   : Attribute(attribute.kind());
    reported.computed().description(attribute.description());
    if (attribute.isSensitive()) reported.sensitive();
    computed.emplace(name, std::move(reported));
  }
  return computed;
}

Attribute string() { return Attribute(Kind::String); }
Attribute integer() { return Attribute(Kind::Int); }
Attribute floating() { return Attribute(Kind::Float); }
Attribute boolean() { return Attribute(Kind::Bool); }
Attribute listOf(Kind element) { return Attribute(Kind::List, element); }
// The block moves into shared, constant storage, so copies of the attribute point to the same
// schema. That keeps its address steady, which SchemaKeys depends on.
Attribute listOf(Block element) { return Attribute(Kind::List, std::make_shared<const Block>(std::move(element))); }
Attribute setOf(Kind element) { return Attribute(Kind::Set, element); }
Attribute setOf(Block element) { return Attribute(Kind::Set, std::make_shared<const Block>(std::move(element))); }
Attribute mapOf(Kind element) { return Attribute(Kind::Map, element); }

// Names come out sorted and without duplicates, since the schema is a std::map.
MapKeys keysOf(const Schema& schema) {
  std::vector<std::string> names;
  names.reserve(schema.size());
  for (const auto& [name, attribute] : schema) names.push_back(name);
  return MapKeys(std::move(names));
}

// A new entry starts empty and is filled on first sight of the address; later calls return it
// without comparing contents. A schema changed after that would still get its old keys.
const MapKeys& SchemaKeys::of(const Schema& schema) {
  auto [found, added] = keys_.try_emplace(&schema);
  if (added) found->second = keysOf(schema);
  return found->second;
}

// The cheap identity test comes first; otherwise names are compared one by one, and the order must
// match too.
bool holdsKeys(const Value::MapView& map, const MapKeys& keys) {
  return map.keys().sameAs(keys) || std::ranges::equal(map.keys(), keys);
}

// The cache lives for this call only, so keys arrays made here are shared among instances within
// one result, not between calls.
Value withZeros(const Attribute& attribute, const Value& value) {
  SchemaKeys keys;
  std::optional<Value> filled = zerosFilled(keys, attribute, value);
  return filled ? std::move(*filled) : value;
}

// Blocks are tested first because they carry no element kind and would otherwise be described as a
// bare "list" or "set".
std::string typeText(const Attribute& attribute) {
  std::string text(kindName(attribute.kind()));
  if (attribute.isBlock()) return text + " of blocks";
  if (auto element = attribute.elementKind()) return text + " of " + std::string(kindName(*element));
  return text;
}

}  // namespace plugin
