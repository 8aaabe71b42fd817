#include "plugin/schema.hpp"

#include <charconv>
#include <cstdlib>
#include <cstddef>
#include <exception>
#include <optional>

namespace plugin {

namespace {

// Environment texts name numbers and flags the way a shell user writes them.
std::optional<Value> parseEnvironmentText(Kind kind, const std::string& text) {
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
  if (text == nullptr || *text == '\0') return env.fallback;
  auto parsed = parseEnvironmentText(kind, text);
  if (!parsed) {
    return base::failf("environment variable %s does not hold a %s", env.variable, kindName(kind));
  }
  return parsed;
}

// A default function is provider code: what it throws is reported, not passed on.
base::Result<std::optional<Value>> callDefaultFunc(const DefaultFunc& function) {
  try {
    return function();
  } catch (const std::exception& e) {
    return base::failf("default function failed: %s", e.what());
  } catch (...) {
    return base::fail("default function failed");
  }
}

std::optional<Value> zerosFilled(const Attribute& attribute, const Value& value);

const Value kNull;

// A block instance carries exactly the attributes its block declares; both are ordered by
// name, so one walk over the two pairs them up. The entries are copied only from the first
// attribute that differs, which leaves an instance that already fits shared whole.
std::optional<Value> blockZerosFilled(const Block& block, const Value& instance) {
  const Value::Entries& given = instance.asMap();
  auto next = given.begin();
  auto held = given.begin();  // the end of the entries held as they are so far
  std::optional<Value::Entries> entries;
  for (const auto& [name, attribute] : block.attributes) {
    bool skipped = false;
    int order = 1;
    while (next != given.end() && (order = next->first.compare(name)) < 0) {
      ++next;
      skipped = true;
    }
    bool present = next != given.end() && order == 0;
    const Value& current = present ? next->second : kNull;
    std::optional<Value> filled = zerosFilled(attribute, current);
    if (!entries && (skipped || !present || filled)) entries.emplace(given.begin(), held);
    if (entries) entries->emplace_hint(entries->end(), name, filled ? std::move(*filled) : current);
    if (present) held = ++next;
  }
  if (!entries && next != given.end()) entries.emplace(given.begin(), held);
  if (!entries) return std::nullopt;
  return Value::map(std::move(*entries));
}

std::optional<Value> elementZerosFilled(const Attribute& attribute, const Value& element) {
  if (const Block* block = attribute.elementBlock()) return blockZerosFilled(*block, element);
  Kind kind = attribute.elementKind().value_or(Kind::String);
  if (element.is(kind)) return std::nullopt;
  return Value::zero(kind);
}

std::optional<Value> itemsZerosFilled(const Attribute& attribute, const Value& value) {
  const Value::Items& given = value.asList();
  std::optional<Value::Items> items;
  for (std::size_t index = 0; index < given.size(); ++index) {
    std::optional<Value> filled = elementZerosFilled(attribute, given[index]);
    if (!items && filled) {
      items.emplace();
      items->reserve(given.size());
      items->assign(given.begin(), given.begin() + static_cast<std::ptrdiff_t>(index));
    }
    if (items) items->push_back(filled ? std::move(*filled) : given[index]);
  }
  if (!items && value.is(attribute.kind())) return std::nullopt;
  if (!items) items.emplace(given);
  return attribute.kind() == Kind::Set ? Value::set(std::move(*items)) : Value::list(std::move(*items));
}

std::optional<Value> entriesZerosFilled(const Attribute& attribute, const Value& value) {
  const Value::Entries& given = value.asMap();
  std::optional<Value::Entries> entries;
  for (auto entry = given.begin(); entry != given.end(); ++entry) {
    std::optional<Value> filled = elementZerosFilled(attribute, entry->second);
    if (!entries && filled) entries.emplace(given.begin(), entry);
    if (entries) entries->emplace_hint(entries->end(), entry->first, filled ? std::move(*filled) : entry->second);
  }
  if (!entries && value.is(Kind::Map)) return std::nullopt;
  if (!entries) entries.emplace();
  return Value::map(std::move(*entries));
}

// The handle's view of the value, or nothing when the value already is its own view.
std::optional<Value> zerosFilled(const Attribute& attribute, const Value& value) {
  switch (attribute.kind()) {
    case Kind::List:
    case Kind::Set: return itemsZerosFilled(attribute, value);
    case Kind::Map: return entriesZerosFilled(attribute, value);
    default:
      if (value.is(attribute.kind())) return std::nullopt;
      return Value::zero(attribute.kind());
  }
}

}  // namespace

Attribute& Attribute::defaultValue(Value value) {
  default_ = std::move(value);
  return *this;
}

Attribute& Attribute::defaultFunc(DefaultFunc function) {
  default_ = std::move(function);
  return *this;
}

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

base::Result<std::optional<Value>> Attribute::resolveDefault() const {
  if (const auto* fixed = std::get_if<Value>(&default_)) return *fixed;
  if (const auto* function = std::get_if<DefaultFunc>(&default_)) return callDefaultFunc(*function);
  if (const auto* env = std::get_if<EnvDefault>(&default_)) return environmentDefault(kind_, *env);
  return std::nullopt;
}

Attribute string() { return Attribute(Kind::String); }
Attribute integer() { return Attribute(Kind::Int); }
Attribute floating() { return Attribute(Kind::Float); }
Attribute boolean() { return Attribute(Kind::Bool); }
Attribute listOf(Kind element) { return Attribute(Kind::List, element); }
Attribute listOf(Block element) { return Attribute(Kind::List, std::make_shared<const Block>(std::move(element))); }
Attribute setOf(Kind element) { return Attribute(Kind::Set, element); }
Attribute setOf(Block element) { return Attribute(Kind::Set, std::make_shared<const Block>(std::move(element))); }
Attribute mapOf(Kind element) { return Attribute(Kind::Map, element); }

Value withZeros(const Attribute& attribute, const Value& value) {
  std::optional<Value> filled = zerosFilled(attribute, value);
  return filled ? std::move(*filled) : value;
}

std::string typeText(const Attribute& attribute) {
  std::string text(kindName(attribute.kind()));
  if (attribute.isBlock()) return text + " of blocks";
  if (auto element = attribute.elementKind()) return text + " of " + std::string(kindName(*element));
  return text;
}

}  // namespace plugin
