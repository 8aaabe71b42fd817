#include "plugin/handle.hpp"

#include <cstddef>
#include <cstdint>

#include "plugin/definition.hpp"
#include "plugin/diagnostics.hpp"

namespace plugin {

namespace {

// Each gives the value in the form the state keeps for the attribute, nothing when the value
// already has that form (what fits is kept, not copied), or why it does not fit.
using Conformed = base::Result<std::optional<Value>>;

const Value kNull;

Conformed conform(const Attribute& attribute, const Value& value, const Trail& path);

std::unexpected<base::Error> wrongKind(const Trail& path, std::string_view expected, const Value& value) {
  return base::failf("cannot store %s: %s expected, got %s", pathText(path.path()), expected, value.typeName());
}

std::unexpected<base::Error> undeclared(const Trail& path, const std::string& key) {
  return base::failf("cannot store %s: the block declares no attribute %s", pathText(path.path()), key);
}

// The block and the instance are both ordered by name, so one walk pairs them up. A key the
// block does not declare is said before any attribute that does not fit.
Conformed conformBlock(const Block& block, const Value& instance, const Trail& path) {
  if (!instance.is(Kind::Map)) return wrongKind(path, "block", instance);
  const Value::Entries& given = instance.asMap();
  auto next = given.begin();
  std::optional<Value::Entries> entries;  // copied from the first attribute that differs
  std::optional<base::Error> unfit;
  for (const auto& [name, attribute] : block.attributes) {
    int order = 1;
    while (next != given.end() && (order = next->first.compare(name)) < 0) return undeclared(path, next->first);
    bool present = next != given.end() && order == 0;
    if (unfit) {
      if (present) ++next;
      continue;
    }
    const Value& current = present ? next->second : kNull;
    auto conformed = conform(attribute, current, Trail(path, name));
    if (!conformed) {
      unfit = std::move(conformed.error());
    } else {
      if (!entries && (!present || *conformed)) entries.emplace(given.begin(), next);
      if (entries) entries->emplace_hint(entries->end(), name, *conformed ? std::move(**conformed) : current);
    }
    if (present) ++next;
  }
  if (next != given.end()) return undeclared(path, next->first);
  if (unfit) return std::unexpected(std::move(*unfit));
  if (!entries) return std::nullopt;
  return Value::map(std::move(*entries));
}

Conformed conformElement(const Attribute& attribute, const Value& element, const Trail& path) {
  if (const Block* block = attribute.elementBlock()) return conformBlock(*block, element, path);
  Kind kind = attribute.elementKind().value_or(Kind::String);
  if (!element.is(kind)) return wrongKind(path, kindName(kind), element);
  return std::nullopt;
}

Conformed conformItems(const Attribute& attribute, const Value& value, const Trail& path) {
  bool accepted = value.is(attribute.kind()) || (attribute.kind() == Kind::Set && value.is(Kind::List));
  if (!accepted) return wrongKind(path, typeText(attribute), value);
  const Value::Items& given = value.asList();
  std::optional<Value::Items> items;  // copied from the first element that differs
  for (std::size_t index = 0; index < given.size(); ++index) {
    auto conformed = conformElement(attribute, given[index], Trail(path, static_cast<std::int64_t>(index)));
    if (!conformed) return std::unexpected(conformed.error());
    if (!items && *conformed) {
      items.emplace();
      items->reserve(given.size());
      items->assign(given.begin(), given.begin() + static_cast<std::ptrdiff_t>(index));
    }
    if (items) items->push_back(*conformed ? std::move(**conformed) : given[index]);
  }
  if (!items && value.is(attribute.kind())) return std::nullopt;
  if (!items) items.emplace(given);
  return attribute.kind() == Kind::Set ? Value::set(std::move(*items)) : Value::list(std::move(*items));
}

Conformed conformEntries(const Attribute& attribute, const Value& value, const Trail& path) {
  if (!value.is(Kind::Map)) return wrongKind(path, typeText(attribute), value);
  for (const auto& [key, element] : value.asMap()) {
    auto conformed = conformElement(attribute, element, Trail(path, key));
    if (!conformed) return conformed;
  }
  return std::nullopt;
}

Conformed conform(const Attribute& attribute, const Value& value, const Trail& path) {
  if (value.isNull()) return std::nullopt;
  if (value.isUnknown()) return base::failf("cannot store %s: the value is unknown", pathText(path.path()));
  switch (attribute.kind()) {
    case Kind::List:
    case Kind::Set: return conformItems(attribute, value, path);
    case Kind::Map: return conformEntries(attribute, value, path);
    default:
      if (!value.is(attribute.kind())) return wrongKind(path, kindName(attribute.kind()), value);
      return std::nullopt;
  }
}

// The value with every unknown inside it made null, or nothing when it holds none.
std::optional<Value> withoutUnknowns(const Value& value) {
  if (value.isUnknown()) return Value();
  if (value.is(Kind::Map)) {
    const Value::Entries& given = value.asMap();
    std::optional<Value::Entries> entries;
    for (auto entry = given.begin(); entry != given.end(); ++entry) {
      std::optional<Value> known = withoutUnknowns(entry->second);
      if (!entries && known) entries.emplace(given.begin(), entry);
      if (entries) entries->emplace_hint(entries->end(), entry->first, known ? std::move(*known) : entry->second);
    }
    if (!entries) return std::nullopt;
    return Value::map(std::move(*entries));
  }
  const Value::Items& given = value.asList();
  std::optional<Value::Items> items;
  for (std::size_t index = 0; index < given.size(); ++index) {
    std::optional<Value> known = withoutUnknowns(given[index]);
    if (!items && known) {
      items.emplace();
      items->reserve(given.size());
      items->assign(given.begin(), given.begin() + static_cast<std::ptrdiff_t>(index));
    }
    if (items) items->push_back(known ? std::move(*known) : given[index]);
  }
  if (!items) return std::nullopt;
  return value.is(Kind::Set) ? Value::set(std::move(*items)) : Value::list(std::move(*items));
}

}  // namespace

ResourceHandle::ResourceHandle(const Schema& schema, Value prior, Value planned)
    : schema_(schema), prior_(std::move(prior)), planned_(std::move(planned)) {}

const Attribute* ResourceHandle::find(std::string_view name) const {
  auto found = schema_.find(std::string(name));
  return found != schema_.end() ? &found->second : nullptr;
}

Value ResourceHandle::value(std::string_view name) const {
  const Attribute* attribute = find(name);
  if (attribute == nullptr) return Value();
  auto stored = stored_.find(name);
  return withZeros(*attribute, stored != stored_.end() ? stored->second : planned_.get(name));
}

bool ResourceHandle::known(std::string_view name) const {
  if (stored_.contains(name)) return true;
  return !planned_.get(name).isUnknown();
}

ValueAndSet ResourceHandle::valueIfSet(std::string_view name) const {
  Value current = value(name);
  bool set = !current.isZero();
  return {std::move(current), set};
}

base::Status ResourceHandle::store(std::string_view name, Value value) {
  if (name == kIdAttribute) return base::fail("cannot store id: assign the identifier instead");
  const Attribute* attribute = find(name);
  if (attribute == nullptr) return base::failf("cannot store %s: no such attribute", name);
  auto conformed = conform(*attribute, value, Trail(Trail(), name));
  if (!conformed) return std::unexpected(conformed.error());
  stored_.insert_or_assign(std::string(name), *conformed ? std::move(**conformed) : std::move(value));
  return {};
}

std::string ResourceHandle::id() const {
  if (assignedId_) return *assignedId_;
  return planned_.get(kIdAttribute).asString();
}

void ResourceHandle::assignId(std::string id) { assignedId_ = std::move(id); }

void ResourceHandle::warn(std::string summary, std::optional<Path> attribute) {
  warnings_.push_back(warning(std::move(summary), std::move(attribute)));
}

Change ResourceHandle::change(std::string_view name) const {
  const Attribute* attribute = find(name);
  if (attribute == nullptr) return {};
  return {withZeros(*attribute, prior_.get(name)), withZeros(*attribute, planned_.get(name))};
}

bool ResourceHandle::changed(std::string_view name) const {
  // Equal as held, equal as seen: filling in zeros makes no two equal values differ.
  if (find(name) == nullptr || prior_.get(name) == planned_.get(name)) return false;
  auto [prior, planned] = change(name);
  return prior != planned;
}

Value ResourceHandle::stateOver(const Value& base) const {
  Value::Entries entries;
  for (const auto& [name, attribute] : schema_) {
    // What was stored holds no unknown: store refuses them.
    if (auto stored = stored_.find(name); stored != stored_.end()) {
      entries.emplace_hint(entries.end(), name, stored->second);
      continue;
    }
    const Value& held = base.get(name);
    std::optional<Value> known = withoutUnknowns(held);
    entries.emplace_hint(entries.end(), name, known ? std::move(*known) : held);
  }
  if (assignedId_) entries.insert_or_assign(kIdAttribute, Value(*assignedId_));
  return Value::map(std::move(entries));
}

}  // namespace plugin
