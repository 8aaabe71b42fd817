#include "devhost/render.hpp"

#include <set>

#include "devhost/references.hpp"

namespace devhost {

namespace {

using nlohmann::json;

constexpr std::string_view kArrow = " \u2192 ";
constexpr std::string_view kSensitive = "(sensitive)";
constexpr std::string_view kUnknown = "(known after apply)";
constexpr std::string_view kHeaderIndent = "  ";
constexpr std::string_view kAttributeIndent = "      ";

// What hides a value or a part of it.
struct Masks {
  const json* block;      // the type's schema, for its sensitive attributes
  const json& sensitive;  // further paths holding sensitive values
  const json& unknown;    // paths not known yet
};

const json kNoPaths = json::array();

json pathOf(const json& path, const json& step) {
  json longer = path;
  longer.push_back(step);
  return longer;
}

std::string shown(const json& value, const json& path, const Masks& masks) {
  // A value not known yet tells nothing, sensitive or not.
  if (liesWithin(masks.unknown, path)) return std::string(kUnknown);
  if ((masks.block != nullptr && isSensitive(*masks.block, path)) || liesWithin(masks.sensitive, path)) {
    return std::string(kSensitive);
  }
  std::string text;
  if (value.is_array()) {
    for (std::size_t i = 0; i < value.size(); ++i) {
      text += (i == 0 ? "" : ", ") + shown(value[i], pathOf(path, i), masks);
    }
    return "[" + text + "]";
  }
  if (value.is_object()) {
    for (const auto& [key, member] : value.items()) {
      text += (text.empty() ? "" : ", ") + json(key).dump() + ": " + shown(member, pathOf(path, key), masks);
    }
    return "{" + text + "}";
  }
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

json member(const json& object, const std::string& key) {
  auto found = object.is_object() ? object.find(key) : object.end();
  return object.is_object() && found != object.end() ? *found : json();
}

std::set<std::string> attributesOf(const json& prior, const json& planned) {
  std::set<std::string> names;
  for (const json* state : {&prior, &planned}) {
    if (state->is_object()) {
      for (const auto& [key, value] : state->items()) names.insert(key);
    }
  }
  return names;
}

bool forcesReplacement(const json& requiresReplace, const std::string& attribute) {
  for (const auto& path : requiresReplace) {
    if (path.is_array() && !path.empty() && path[0] == attribute) return true;
  }
  return false;
}

std::string attributeLine(const std::string& name, const std::string& value) {
  return std::string(kAttributeIndent) + name + ": " + value;
}

void describeCreate(const Change& change, const Masks& masks, std::vector<std::string>& lines) {
  if (!change.planned.is_object()) return;
  for (const auto& [name, value] : change.planned.items()) {
    json path = json::array({name});
    if (value.is_null() && !liesWithin(change.plannedUnknown, path)) continue;
    lines.push_back(attributeLine(name, shown(value, path, masks)));
  }
}

void describeDifferences(const Change& change, const Masks& before, const Masks& after,
                         std::vector<std::string>& lines) {
  for (const auto& name : attributesOf(change.prior, change.planned)) {
    json path = json::array({name});
    json old = member(change.prior, name);
    json planned = member(change.planned, name);
    if (old == planned && !touches(after.unknown, path)) continue;
    std::string line =
        attributeLine(name, shown(old, path, before) + std::string(kArrow) + shown(planned, path, after));
    if (change.action == Action::Replace && forcesReplacement(change.requiresReplace, name)) {
      line += " (forces replacement)";
    }
    lines.push_back(line);
  }
}

}  // namespace

std::vector<std::string> describeChange(const Change& change, const PluginSchema& schema) {
  const json* block = schema.blockOf(change.address);
  Masks before{block, change.priorSensitive, kNoPaths};
  Masks after{block, change.sensitive, change.plannedUnknown};
  std::string address = change.address.text();
  std::vector<std::string> lines;
  if (!change.importId.empty()) {
    lines.push_back(std::string(kHeaderIndent) + address + ": will be imported [id=" + change.importId + "]");
  }
  switch (change.action) {
    case Action::None:
      break;
    case Action::Create:
      lines.push_back(std::string(kHeaderIndent) + "+ " + address);
      describeCreate(change, after, lines);
      break;
    case Action::Update:
      lines.push_back(std::string(kHeaderIndent) + "~ " + address);
      describeDifferences(change, before, after, lines);
      break;
    case Action::Replace: {
      // The new object gets a new identifier.
      json unknown = change.plannedUnknown;
      unknown.push_back(json::array({"id"}));
      lines.push_back(std::string(kHeaderIndent) + "-/+ " + address);
      describeDifferences(change, before, Masks{block, change.sensitive, unknown}, lines);
      break;
    }
    case Action::Delete:
      lines.push_back(std::string(kHeaderIndent) + "- " + address);
      break;
    case Action::Read:
      lines.push_back(std::string(kHeaderIndent) + "<= " + address + " (read during apply)");
      break;
  }
  return lines;
}

std::string planSummary(const Counts& counts) {
  if (counts.import > 0) {
    return base::format("Plan: %d to import, %d to add, %d to change, %d to destroy.", counts.import, counts.add,
                        counts.change, counts.destroy);
  }
  if (counts.add + counts.change + counts.destroy == 0) return "No changes.";
  return base::format("Plan: %d to add, %d to change, %d to destroy.", counts.add, counts.change, counts.destroy);
}

std::vector<std::string> describeState(const StateFile& state, const PluginSchema& schema) {
  std::vector<std::string> lines;
  for (const auto& entry : state.entries()) {
    if (!lines.empty()) lines.emplace_back();
    lines.push_back(entry.address.text() + ":");
    Masks masks{schema.blockOf(entry.address), entry.sensitive, kNoPaths};
    if (!entry.state.is_object()) continue;
    for (const auto& [name, value] : entry.state.items()) {
      if (!value.is_null()) lines.push_back("  " + name + ": " + shown(value, json::array({name}), masks));
    }
  }
  return lines;
}

}  // namespace devhost
