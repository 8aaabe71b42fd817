#include "query/export_config.hpp"

#include <algorithm>
#include <array>

namespace query {

namespace {

using nlohmann::json;

// Words a configuration gives a meaning of their own where an object's name may stand.
constexpr std::array<std::string_view, 11> kReserved{"count", "data",     "depends_on", "each", "for_each", "import",
                                                     "local", "provider", "resource",   "self", "var"};

bool flag(const json& declared, const char* key) {
  auto found = declared.find(key);
  return found != declared.end() && found->is_boolean() && found->get<bool>();
}

// Unset and zero are the same to the planner, but for an attribute whose zero is distinct.
bool isZero(const json& value) {
  if (value.is_null()) return true;
  if (value.is_string()) return value.get_ref<const std::string&>().empty();
  if (value.is_boolean()) return !value.get<bool>();
  if (value.is_number()) return value == 0;
  return value.empty();
}

// Whether leaving the attribute out plans the same value: its default, or without a
// default its zero value (none, where the zero is distinct). A zero value differing from a
// default must be written.
bool isLeftOut(const json& declared, const json& value) {
  auto fixed = declared.find("default");
  if (fixed != declared.end()) return *fixed == value;
  return flag(declared, "distinct_zero") ? value.is_null() : isZero(value);
}

std::string joined(const std::vector<std::string>& steps, std::string_view separator) {
  std::string text;
  for (const auto& step : steps) text += (text.empty() ? "" : std::string(separator)) + step;
  return text;
}

const json kNone = json::object();

// The configuration reads "${" as the start of a reference: a literal one is written "$${".
json escaped(const json& value) {
  if (value.is_string()) {
    std::string text = value;
    for (auto at = text.find("${"); at != std::string::npos; at = text.find("${", at + 3)) text.insert(at, 1, '$');
    return text;
  }
  if (!value.is_array() && !value.is_object()) return value;
  json copy = value;
  for (auto& member : copy) member = escaped(member);
  return copy;
}

const json& membersOf(const json& block, const char* key) {
  auto found = block.find(key);
  return found == block.end() || !found->is_object() ? kNone : *found;
}

json bodyAt(const json& block, const json& state, const ObjectAddress& address, std::vector<std::string>& path,
            std::vector<Variable>& variables) {
  json body = json::object();
  if (!state.is_object()) return body;
  for (const auto& [name, declared] : membersOf(block, "attributes").items()) {
    if (name == "id" && path.empty()) continue;
    bool settable = flag(declared, "required") || flag(declared, "optional");
    if (!settable) continue;
    auto found = state.find(name);
    json value = found == state.end() ? json() : *found;
    if (flag(declared, "sensitive")) {
      if (!flag(declared, "required") && isZero(value)) continue;
      path.push_back(name);
      Variable variable{.name = typeWord(address.type) + "_" + address.name + "_" + joined(path, "_"),
                        .attribute = joined(path, "."),
                        .owner = address.text()};
      path.pop_back();
      body[name] = "${var." + variable.name + "}";
      variables.push_back(std::move(variable));
      continue;
    }
    if (value.is_null() || (!flag(declared, "required") && isLeftOut(declared, value))) continue;
    body[name] = escaped(value);
  }
  for (const auto& [name, declared] : membersOf(block, "blocks").items()) {
    auto found = state.find(name);
    if (found == state.end() || !found->is_array() || found->empty()) continue;
    json elements = json::array();
    for (std::size_t i = 0; i < found->size(); ++i) {
      path.push_back(name);
      path.push_back(std::to_string(i));
      elements.push_back(bodyAt(declared["block"], (*found)[i], address, path, variables));
      path.resize(path.size() - 2);
    }
    body[name] = std::move(elements);
  }
  return body;
}

// Which attributes name other objects, and of which types.
struct Naming {
  std::string_view attribute;
  std::array<std::string_view, 2> types;
};
constexpr std::array kNamings{
    Naming{"target", {"orvant_alert_target"}},
    Naming{"threshold_targets", {"orvant_alert_target"}},
    Naming{"can_view", {"orvant_user_group", "orvant_user"}},
    Naming{"can_modify", {"orvant_user_group", "orvant_user"}},
    Naming{"user_groups", {"orvant_user_group"}},
    Naming{"assignees", {"orvant_user_group", "orvant_user"}},
};

// An alert target is named by its identifier, or as "target:" and its identifier.
constexpr std::string_view kTargetPrefix = "target:";

void replaceIn(json& value, const Naming& naming, const Exported& exported) {
  if (value.is_array() || value.is_object()) {
    for (auto& member : value) replaceIn(member, naming, exported);
    return;
  }
  if (!value.is_string()) return;
  std::string text = value;
  std::string prefix;
  if (naming.types[0] == "orvant_alert_target" && text.starts_with(kTargetPrefix)) {
    prefix = kTargetPrefix;
    text.erase(0, prefix.size());
  }
  for (std::string_view type : naming.types) {
    if (type.empty()) continue;
    auto objects = exported.find(std::string(type));
    if (objects == exported.end()) continue;
    if (auto found = objects->second.find(text); found != objects->second.end()) {
      value = prefix + found->second;
      return;
    }
  }
}

}  // namespace

std::string typeWord(std::string_view type) {
  constexpr std::string_view prefix = "orvant_";
  return std::string(type.starts_with(prefix) ? type.substr(prefix.size()) : type);
}

json configurableBody(const json& block, const json& state, const ObjectAddress& address,
                      std::vector<Variable>& variables) {
  std::vector<std::string> path;
  return bodyAt(block, state, address, path, variables);
}

std::string Namer::take(const std::string& type, std::string_view serviceName) {
  std::string base;
  bool gap = false;
  for (unsigned char c : serviceName) {
    bool kept = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<unsigned char>(c - 'A' + 'a');
      kept = true;
    }
    if (!kept) {
      gap = !base.empty();
      continue;
    }
    if (gap) base += '_';
    gap = false;
    base += static_cast<char>(c);
  }
  // A name must not be empty, start with a digit or mean something else to the configuration.
  if (base.empty()) {
    base = typeWord(type);
  } else if ((base[0] >= '0' && base[0] <= '9') || std::ranges::find(kReserved, base) != kReserved.end()) {
    base = typeWord(type) + "_" + base;
  }
  auto& taken = taken_[type];
  std::string name = base;
  for (int suffix = 2; taken.contains(name); ++suffix) name = base + "_" + std::to_string(suffix);
  taken.insert(name);
  return name;
}

void referToExported(json& body, const Exported& exported) {
  for (const auto& naming : kNamings) {
    auto found = body.find(std::string(naming.attribute));
    if (found == body.end()) continue;
    replaceIn(*found, naming, exported);
    // Those that are lists are sets, held in the order of the identifiers: in the order of
    // what is written instead they read better.
    if (found->is_array()) std::sort(found->begin(), found->end());
  }
}

}  // namespace query
