#include "plugin/value.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <nlohmann/json.hpp>

namespace plugin {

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

std::weak_ordering compareItems(const Value::Items& a, const Value::Items& b) {
  return std::lexicographical_compare_three_way(a.begin(), a.end(), b.begin(), b.end(),
                                                [](const Value& x, const Value& y) { return compare(x, y); });
}

std::weak_ordering compareEntries(const Value::Entries& a, const Value::Entries& b) {
  return std::lexicographical_compare_three_way(a.begin(), a.end(), b.begin(), b.end(),
                                                [](const auto& x, const auto& y) -> std::weak_ordering {
                                                  if (auto byKey = x.first <=> y.first; byKey != 0) return byKey;
                                                  return compare(x.second, y.second);
                                                });
}

std::string shortestFloat(double number) {
  char buffer[32];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, number);
  return error == std::errc{} ? std::string(buffer, end) : std::string();
}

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

const std::string kEmptyText;
const Value::Items kNoItems;
const Value::Entries kNoEntries;
const Value kNullValue;

}  // namespace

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
  return "?";
}

Value Value::unknown() { return Value(std::in_place_type<Unknown>); }

Value Value::list(Items items) {
  return Value(std::in_place_type<List>, List{std::make_shared<const Items>(std::move(items))});
}

Value Value::map(Entries entries) {
  return Value(std::in_place_type<Map>, Map{std::make_shared<const Entries>(std::move(entries))});
}

Value Value::set(Items items) {
  std::stable_sort(items.begin(), items.end());
  // Keep the first of equal neighbours, unless either may still become something else.
  Items members;
  members.reserve(items.size());
  for (auto& item : items) {
    bool duplicate = !members.empty() && members.back() == item && !item.containsUnknown() &&
                     !members.back().containsUnknown();
    if (!duplicate) members.push_back(std::move(item));
  }
  return Value(std::in_place_type<Set>, Set{std::make_shared<const Items>(std::move(members))});
}

Value Value::zero(Kind kind) {
  switch (kind) {
    case Kind::String: return Value(std::string());
    case Kind::Int: return Value(std::int64_t{0});
    case Kind::Float: return Value(0.0);
    case Kind::Bool: return Value(false);
    case Kind::List: return list({});
    case Kind::Set: return set({});
    case Kind::Map: return map({});
  }
  return Value();
}

bool Value::is(Kind kind) const {
  switch (kind) {
    case Kind::String: return data_.index() == kString;
    case Kind::Int: return data_.index() == kInt;
    case Kind::Float: return data_.index() == kFloat;
    case Kind::Bool: return data_.index() == kBool;
    case Kind::List: return data_.index() == kList;
    case Kind::Set: return data_.index() == kSet;
    case Kind::Map: return data_.index() == kMap;
  }
  return false;
}

bool Value::isZero() const {
  switch (data_.index()) {
    case kNull: return true;
    case kBool: return !std::get<bool>(data_);
    case kInt: return std::get<std::int64_t>(data_) == 0;
    case kFloat: return std::get<double>(data_) == 0.0;
    case kString: return std::get<std::string>(data_).empty();
    case kList:
    case kSet:
    case kMap: return asList().empty() && asMap().empty();
    default: return false;
  }
}

bool Value::containsUnknown() const {
  if (isUnknown()) return true;
  for (const auto& item : asList()) {
    if (item.containsUnknown()) return true;
  }
  for (const auto& [key, entry] : asMap()) {
    if (entry.containsUnknown()) return true;
  }
  return false;
}

std::string_view Value::typeName() const {
  static constexpr std::string_view names[] = {"null",   "unknown", "bool", "int", "float",
                                               "string", "list",    "set",  "map"};
  return names[data_.index()];
}

const std::string& Value::asString() const {
  const auto* text = std::get_if<std::string>(&data_);
  return text != nullptr ? *text : kEmptyText;
}

std::int64_t Value::asInt() const {
  const auto* number = std::get_if<std::int64_t>(&data_);
  return number != nullptr ? *number : 0;
}

double Value::asFloat() const {
  const auto* number = std::get_if<double>(&data_);
  return number != nullptr ? *number : 0.0;
}

bool Value::asBool() const {
  const auto* flag = std::get_if<bool>(&data_);
  return flag != nullptr && *flag;
}

const Value::Items& Value::asList() const {
  if (const auto* list = std::get_if<List>(&data_)) return *list->items;
  if (const auto* set = std::get_if<Set>(&data_)) return *set->items;
  return kNoItems;
}

const Value::Entries& Value::asMap() const {
  const auto* map = std::get_if<Map>(&data_);
  return map != nullptr ? *map->entries : kNoEntries;
}

const Value& Value::get(std::string_view key) const {
  const auto& entries = asMap();
  auto found = entries.find(key);
  return found != entries.end() ? found->second : kNullValue;
}

std::string Value::text() const {
  switch (data_.index()) {
    case kNull:
    case kUnknown: return {};
    case kBool: return asBool() ? "true" : "false";
    case kInt: return std::to_string(asInt());
    case kFloat: return shortestFloat(asFloat());
    case kString: return asString();
    default: return toJson(*this).dump();
  }
}

std::weak_ordering compare(const Value& a, const Value& b) {
  if (a.data_.index() != b.data_.index()) return a.data_.index() <=> b.data_.index();
  switch (a.data_.index()) {
    case Value::kBool: return std::get<bool>(a.data_) <=> std::get<bool>(b.data_);
    case Value::kInt: return std::get<std::int64_t>(a.data_) <=> std::get<std::int64_t>(b.data_);
    case Value::kFloat: return compareFloats(std::get<double>(a.data_), std::get<double>(b.data_));
    case Value::kString: return std::get<std::string>(a.data_) <=> std::get<std::string>(b.data_);
    // Copies share their elements, and a shared tree equals itself.
    case Value::kList:
    case Value::kSet:
      return &a.asList() == &b.asList() ? std::weak_ordering::equivalent : compareItems(a.asList(), b.asList());
    case Value::kMap:
      return &a.asMap() == &b.asMap() ? std::weak_ordering::equivalent : compareEntries(a.asMap(), b.asMap());
    default: return std::weak_ordering::equivalent;
  }
}

}  // namespace plugin
