/*
 * Gives a callback its view of one resource instance and collects what it writes, leaving the
 * prior and planned values untouched. A write is checked recursively against the schema and then
 * lands in a separate map, which value and known consult before the planned value. Once the
 * callback is done, stateOver lays that map and the assigned identifier over a base state and
 * makes the remaining unknowns null.
 */
#include "plugin/handle.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>

#include "plugin/definition.hpp"
#include "plugin/diagnostics.hpp"
#include "plugin/items_edit.hpp"

namespace plugin {

namespace {

// Each gives the value in the form the state keeps for the attribute, nothing when the value
// already has that form (what fits is kept, not copied), or why it does not fit.
using Conformed = base::Result<std::optional<Value>>;

// Declared ahead because the checks recurse: a list leads to its elements, a block element to its
// attributes, and each attribute back to here.
Conformed conform(SchemaKeys& keys, const Attribute& attribute, const Value& value, const Trail& path);

std::unexpected<base::Error> wrongKind(const Trail& path, std::string_view expected, const Value& value) {
  return base::failf("cannot store %s: %s expected, got %s", pathText(path.path()), expected, value.typeName());
}

// An instance that holds its block's keys is read by position and kept when everything in it
// fits; any other is checked for keys the block does not declare, then made anew.
Conformed conformBlock(SchemaKeys& keys, const Block& block, const Value& instance, const Trail& path) {
  if (!instance.is(Kind::Map)) return wrongKind(path, "block", instance);
  const MapKeys& names = keys.of(block.attributes);
  Value::MapView given = instance.asMap();
  // This branch pairs values with attributes by position alone, so it depends on the instance
  // holding exactly the block's keys in the order in which block.attributes is walked.
  if (holdsKeys(given, names)) {
    ItemsEdit values(given.values());
    std::size_t index = 0;
    for (const auto& [name, attribute] : block.attributes) {
      auto conformed = conform(keys, attribute, given.values()[index++], Trail(path, name));
      if (!conformed) return std::unexpected(conformed.error());
      // Called for kept values too, since ItemsEdit counts positions by its calls; skipping one
      // would shift every later value to the wrong key.
      values.next(std::move(*conformed));
    }
    if (!values.edited()) return std::nullopt;
    return Value::map(names, values.take());
  }
  // Must come before the rebuild below, which looks up declared names only and would silently drop
  // a misspelled key.
  for (const auto& [key, entry] : given) {
    if (!block.attributes.contains(key)) {
      return base::failf("cannot store %s: the block declares no attribute %s", pathText(path.path()), key);
    }
  }
  EntryCursor entries(instance);
  Value::Items values;
  values.reserve(block.attributes.size());
  for (const auto& [name, attribute] : block.attributes) {
    const Value& current = entries.get(name);
    auto conformed = conform(keys, attribute, current, Trail(path, name));
    if (!conformed) return std::unexpected(conformed.error());
    // An attribute the instance leaves out reads as null, passes conform and is pushed as null, so
    // the values still match the block's keys one for one.
    values.push_back(*conformed ? std::move(**conformed) : current);
  }
  return Value::map(names, std::move(values));
}

Conformed conformElement(SchemaKeys& keys, const Attribute& attribute, const Value& element, const Trail& path) {
  if (const Block* block = attribute.elementBlock()) return conformBlock(keys, *block, element, path);
  // An attribute that names no element kind is taken to hold strings. Unlike conform, this has no
  // early exit for null: a plain element has to pass the kind test itself.
  Kind kind = attribute.elementKind().value_or(Kind::String);
  if (!element.is(kind)) return wrongKind(path, kindName(kind), element);
  return std::nullopt;
}

Conformed conformItems(SchemaKeys& keys, const Attribute& attribute, const Value& value, const Trail& path) {
  // The allowance runs one way: a list may go into a set attribute, but a set is refused for a
  // list attribute.
  bool accepted = value.is(attribute.kind()) || (attribute.kind() == Kind::Set && value.is(Kind::List));
  if (!accepted) return wrongKind(path, typeText(attribute), value);
  ItemsEdit items(value.asList());
  std::int64_t index = 0;
  for (const auto& element : value.asList()) {
    auto conformed = conformElement(keys, attribute, element, Trail(path, index++));
    if (!conformed) return std::unexpected(conformed.error());
    items.next(std::move(*conformed));
  }
  // The kind is compared again because a list bound for a set needs rebuilding even when no
  // element changed. For a list ["a"] stored into a set, edited() is false, the kinds differ, and
  // take() copies the one item into a new set.
  if (!items.edited() && value.is(attribute.kind())) return std::nullopt;
  return attribute.kind() == Kind::Set ? Value::set(items.take()) : Value::list(items.take());
}

Conformed conformEntries(SchemaKeys& keys, const Attribute& attribute, const Value& value, const Trail& path) {
  if (!value.is(Kind::Map)) return wrongKind(path, typeText(attribute), value);
  for (const auto& [key, element] : value.asMap()) {
    auto conformed = conformElement(keys, attribute, element, Trail(path, key));
    if (!conformed) return conformed;
  }
  return std::nullopt;
}

Conformed conform(SchemaKeys& keys, const Attribute& attribute, const Value& value, const Trail& path) {
  // Null fits every attribute, whatever its kind, and this is what lets store clear one. It has to
  // be tested before the kind checks below.
  if (value.isNull()) return std::nullopt;
  if (value.isUnknown()) return base::failf("cannot store %s: the value is unknown", pathText(path.path()));
  switch (attribute.kind()) {
    case Kind::List:
    case Kind::Set: return conformItems(keys, attribute, value, path);
    case Kind::Map: return conformEntries(keys, attribute, value, path);
    default:
      // Scalars must match the declared kind exactly; nothing is converted, so a number is refused
      // for a string attribute.
      if (!value.is(attribute.kind())) return wrongKind(path, kindName(attribute.kind()), value);
      return std::nullopt;
  }
}

// The value with every unknown inside it made null, or nothing when it holds none.
std::optional<Value> withoutUnknowns(const Value& value) {
  // Value() is null. Replacing in place keeps the positions: a list [1, unknown, 3] becomes [1,
  // null, 3].
  if (value.isUnknown()) return Value();
  if (value.is(Kind::Map)) {
    Value::MapView entries = value.asMap();
    ItemsEdit values(entries.values());
    for (const Value& entry : entries.values()) values.next(withoutUnknowns(entry));
    if (!values.edited()) return std::nullopt;
    return Value::map(entries.keys(), values.take());
  }
  // Scalars and nulls get here as well; they are kept as they are as long as asList yields no
  // items for them.
  ItemsEdit items(value.asList());
  for (const auto& item : value.asList()) items.next(withoutUnknowns(item));
  if (!items.edited()) return std::nullopt;
  return value.is(Kind::Set) ? Value::set(items.take()) : Value::list(items.take());
}

}  // namespace

ResourceHandle::ResourceHandle(const Schema& schema, Value prior, Value planned)
    : schema_(schema), prior_(std::move(prior)), planned_(std::move(planned)) {}

// The pointer leads into the schema the handle refers to, so it is valid only while that schema
// lives unchanged.
const Attribute* ResourceHandle::find(std::string_view name) const {
  auto found = schema_.find(std::string(name));
  return found != schema_.end() ? &found->second : nullptr;
}

Value ResourceHandle::value(std::string_view name) const {
  const Attribute* attribute = find(name);
  if (attribute == nullptr) return Value();
  // Presence in stored_ decides, not the content: a stored null hides the planned value instead of
  // falling back to it.
  auto stored = stored_.find(name);
  return withZeros(*attribute, stored != stored_.end() ? stored->second : planned_.get(name));
}

bool ResourceHandle::known(std::string_view name) const {
  // A stored value is known by construction, since store refuses unknowns, even where the planned
  // value still waits for the apply.
  if (stored_.contains(name)) return true;
  return !planned_.get(name).isUnknown();
}

ValueAndSet ResourceHandle::valueIfSet(std::string_view name) const {
  Value current = value(name);
  const Attribute* attribute = find(name);
  // With a distinct zero, a value of 0 counts as set and only null does not; without one, 0 counts
  // as unset. An undeclared name takes the zero test. This must run before current is moved into
  // the result.
  bool set = attribute != nullptr && attribute->hasDistinctZero() ? !current.isNull() : !current.isZero();
  return {std::move(current), set};
}

base::Status ResourceHandle::store(std::string_view name, Value value) {
  if (name == kIdAttribute) return base::fail("cannot store id: assign the identifier instead");
  const Attribute* attribute = find(name);
  if (attribute == nullptr) return base::failf("cannot store %s: no such attribute", name);
  // One SchemaKeys serves the whole recursion, so all instances of a block in the stored value ask
  // the same object for their keys.
  SchemaKeys keys;
  auto conformed = conform(keys, *attribute, value, Trail(Trail(), name));
  if (!conformed) return std::unexpected(conformed.error());
  // Reached only after the whole value has passed, so a failed store leaves an earlier one in
  // place. An empty result from conform means the value fits as given and is moved in itself;
  // storing again under the same name replaces the entry.
  stored_.insert_or_assign(std::string(name), *conformed ? std::move(**conformed) : std::move(value));
  return {};
}

std::string ResourceHandle::id() const {
  // Tests whether an identifier was assigned, not whether it is empty: after assignId("") this
  // returns "" and does not fall back to the planned one.
  if (assignedId_) return *assignedId_;
  return planned_.get(kIdAttribute).asString();
}

void ResourceHandle::assignId(std::string id) { assignedId_ = std::move(id); }

void ResourceHandle::warn(std::string summary, std::optional<Path> attribute, std::string detail) {
  warnings_.push_back(warning(std::move(summary), std::move(attribute), std::move(detail)));
}

Change ResourceHandle::change(std::string_view name) const {
  const Attribute* attribute = find(name);
  if (attribute == nullptr) return {};
  return {withZeros(*attribute, prior_.get(name)), withZeros(*attribute, planned_.get(name))};
}

bool ResourceHandle::changed(std::string_view name) const {
  // Equal as held, equal as seen: filling in zeros makes no two equal values differ.
  if (find(name) == nullptr || prior_.get(name) == planned_.get(name)) return false;
  // Values that differ as held may still read the same. With prior null and planned "" on a string
  // attribute without a distinct zero, both read as "", so nothing changed.
  auto [prior, planned] = change(name);
  return prior != planned;
}

Value ResourceHandle::stateOver(const Value& base) const {
  Value::Items values;
  values.reserve(schema_.size());
  // Pushes exactly one value per attribute, in schema order, because keysOf(schema_) below
  // supplies the names by position. Entries of base that the schema does not declare are left out.
  for (const auto& [name, attribute] : schema_) {
    // The assigned identifier comes first; stored_ cannot compete with it, as store refuses id.
    if (assignedId_ && name == kIdAttribute) {
      values.emplace_back(*assignedId_);
    } else if (auto stored = stored_.find(name); stored != stored_.end()) {
      // What was stored holds no unknown: store refuses them.
      values.push_back(stored->second);
    } else {
      const Value& held = base.get(name);
      std::optional<Value> known = withoutUnknowns(held);
      values.push_back(known ? std::move(*known) : held);
    }
  }
  Value state = Value::map(keysOf(schema_), std::move(values));
  if (!assignedId_ || schema_.contains(kIdAttribute)) return state;
  // A schema that declares no identifier still carries the one assigned.
  Value::Entries entries = state.asMap().entries();
  entries.insert_or_assign(kIdAttribute, Value(*assignedId_));
  return Value::map(std::move(entries));
}

}  // namespace plugin
