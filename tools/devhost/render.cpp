#include "devhost/render.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <set>

#include "devhost/references.hpp"
#include "jsontext/read.hpp"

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
  // Null when the schema has no such type; then only the two path lists hide values.
  const json* block;      // the type's schema, for its sensitive attributes
  const json& sensitive;  // further paths holding sensitive values
  const json& unknown;    // paths not known yet
};

// For masks with no path to hide. Masks keeps references, so the array it is given must outlive
// it.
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
  // A float attribute written 10 reads back as 10, not 10.0.
  if (value.is_number_float()) {
    double number = value.get<double>();
    if (std::trunc(number) == number && std::fabs(number) < 1e15)
      return std::to_string(static_cast<std::int64_t>(number));
  }
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// An absent key gives null, so describeDifferences treats a missing attribute and a null one as
// equal.
json member(const json& object, const std::string& key) {
  auto found = object.is_object() ? object.find(key) : object.end();
  return object.is_object() && found != object.end() ? *found : json();
}

std::string attributeLine(const std::string& name, const std::string& value) {
  return std::string(kAttributeIndent) + name + ": " + value;
}

const json* schemaMember(const json* block, const char* kind, const std::string& name) {
  if (block == nullptr || !block->is_object()) return nullptr;
  auto members = block->find(kind);
  if (members == block->end() || !members->is_object()) return nullptr;
  auto found = members->find(name);
  return found == members->end() ? nullptr : &*found;
}

// The schema of the blocks an attribute of `block` holds; null when it is a plain attribute.
const json* nestedBlockOf(const json* block, const std::string& name) {
  const json* nested = schemaMember(block, "blocks", name);
  if (nested == nullptr || !nested->is_object()) return nullptr;
  auto inner = nested->find("block");
  return inner == nested->end() ? nullptr : &*inner;
}

// A text that holds a JSON object or array, pretty-printed with its keys in its own order;
// nothing for any other text, or one nested too deep to print safely.
std::optional<std::vector<std::string>> jsonTextLines(const json& value) {
  constexpr int kDeepest = 256;
  if (!value.is_string()) return std::nullopt;
  const std::string& text = value.get_ref<const std::string&>();
  std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos || (text[first] != '{' && text[first] != '[')) return std::nullopt;
  auto parsed = jsontext::readOrdered(text, {.maxDepth = kDeepest});
  if (!parsed || !(parsed->is_object() || parsed->is_array())) return std::nullopt;
  std::vector<std::string> lines;
  std::string pretty = parsed->dump(2, ' ', false, json::error_handler_t::replace);
  for (std::size_t start = 0; start <= pretty.size();) {
    std::size_t end = std::min(pretty.find('\n', start), pretty.size());
    lines.push_back(pretty.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

bool holdsOnlyScalars(const json& list) {
  return std::ranges::none_of(list, [](const json& element) { return element.is_structured(); });
}

// A value as a person reads it: a plain value or a list of them on the attribute's line;
// blocks, maps and lists of them one member per line beneath it, unset members left out; a
// text holding JSON pretty-printed beneath it. `marker` ("+ ", "- " or "") leads the line.
// `blocks`: the schema of the blocks the value holds; null for a plain attribute.
void writeValue(std::vector<std::string>& lines, const std::string& indent, const std::string& marker,
                const std::string& label, const json& value, const json& path, const Masks& masks, const json* blocks) {
  std::string head = indent + marker + label + ":";
  if (liesWithin(masks.unknown, path)) return lines.push_back(head + " " + std::string(kUnknown));
  if ((masks.block != nullptr && isSensitive(*masks.block, path)) || liesWithin(masks.sensitive, path)) {
    return lines.push_back(head + " " + std::string(kSensitive));
  }
  std::string inner = indent + std::string(marker.size() + 2, ' ');
  auto members = [&](const json& object, const json* block) {
    for (const auto& [key, member] : object.items()) {
      json at = pathOf(path, key);
      if (member.is_null() && !liesWithin(masks.unknown, at)) continue;
      // Members of a block are attributes; those of a map are its keys.
      writeValue(lines, inner, "", block != nullptr ? key : json(key).dump(), member, at, masks,
                 nestedBlockOf(block, key));
    }
  };
  if (value.is_object() && !value.empty()) {
    lines.push_back(head);
    return members(value, blocks);
  }
  if (value.is_array() && !value.empty() && (blocks != nullptr || !holdsOnlyScalars(value))) {
    // Each block or structured item under its own "label[i]:", so that it reads by its path.
    for (std::size_t i = 0; i < value.size(); ++i) {
      writeValue(lines, indent, marker, label + "[" + std::to_string(i) + "]", value[i], pathOf(path, i), masks,
                 blocks);
    }
    return;
  }
  if (auto pretty = jsonTextLines(value)) {
    lines.push_back(head + " (JSON text)");
    for (const auto& line : *pretty) lines.push_back(inner + "  " + line);
    return;
  }
  lines.push_back(head + " " + shown(value, path, masks));
}

void describeCreate(const Change& change, const Masks& masks, std::vector<std::string>& lines) {
  if (!change.planned.is_object()) return;
  for (const auto& [name, value] : change.planned.items()) {
    json path = json::array({name});
    if (value.is_null() && !liesWithin(change.plannedUnknown, path)) continue;
    writeValue(lines, std::string(kAttributeIndent), "", name, value, path, masks, nestedBlockOf(masks.block, name));
  }
}

// A line diff of two texts: ' ' kept, '-' only in the old one, '+' only in the new one.
std::vector<std::pair<char, std::string>> lineDiff(const std::vector<std::string>& old,
                                                   const std::vector<std::string>& now) {
  constexpr std::size_t kLargestTable = 4'000'000;
  std::vector<std::pair<char, std::string>> ops;
  std::size_t n = old.size();
  std::size_t m = now.size();
  if ((n + 1) * (m + 1) > kLargestTable) {
    // Too large to match line by line: both whole.
    for (const auto& line : old) ops.emplace_back('-', line);
    for (const auto& line : now) ops.emplace_back('+', line);
    return ops;
  }
  // common[i][j]: the longest common run of old[i..] and now[j..].
  std::vector<std::uint32_t> common((n + 1) * (m + 1), 0);
  auto at = [&](std::size_t i, std::size_t j) -> std::uint32_t& { return common[i * (m + 1) + j]; };
  for (std::size_t i = n; i-- > 0;) {
    for (std::size_t j = m; j-- > 0;) {
      at(i, j) = old[i] == now[j] ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));
    }
  }
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < n || j < m) {
    if (i < n && j < m && old[i] == now[j]) {
      ops.emplace_back(' ', old[i++]);
      ++j;
    } else if (i < n && (j == m || at(i + 1, j) >= at(i, j + 1))) {
      ops.emplace_back('-', old[i++]);
    } else {
      ops.emplace_back('+', now[j++]);
    }
  }
  return ops;
}

// Shows what changed, attribute path by attribute path, and counts what did not.
class Differences {
 public:
  Differences(const Change& change, const Masks& before, const Masks& after, std::vector<std::string>& lines)
      : change_(change), before_(before), after_(after), lines_(lines) {}

  // `block`: the schema of the object when it is a block, whose members are attributes;
  // null for a map, whose members are its keys.
  void object(const json& old, const json& now, const json& path, const std::string& text, const json* block,
              bool isBlock) {
    std::set<std::string> names;
    for (const json* side : {&old, &now}) {
      if (side->is_object()) {
        for (const auto& [key, value] : side->items()) names.insert(key);
      }
    }
    for (const auto& name : names) {
      // Members of a block are attributes; those of a map attribute are its keys.
      std::string inner = !isBlock ? text + "[" + json(name).dump() + "]" : text.empty() ? name : text + "." + name;
      value(member(old, name), member(now, name), pathOf(path, name), inner, nestedBlockOf(block, name));
    }
  }

  // How many attributes holding a value were left out as unchanged.
  int hidden() const { return hidden_; }

 private:
  void value(const json& old, const json& now, const json& path, const std::string& text, const json* blocks) {
    if (old == now && !touches(after_.unknown, path)) {
      if (!old.is_null()) ++hidden_;
      return;
    }
    if (!masked(path)) {
      // Blocks first written or all taken out count as added or removed one by one; unset
      // against none at all is left to the line below, which shows it.
      bool listsOrUnset = (old.is_array() || old.is_null()) && (now.is_array() || now.is_null());
      if (blocks != nullptr && listsOrUnset && !(old.empty() && now.empty())) {
        return elements(old.is_null() ? json::array() : old, now.is_null() ? json::array() : now, path, text, blocks);
      }
      if (old.is_object() && now.is_object()) return object(old, now, path, text, blocks, blocks != nullptr);
      if (auto oldLines = jsonTextLines(old)) {
        if (auto nowLines = jsonTextLines(now)) return jsonText(*oldLines, *nowLines, path, text);
      }
    }
    const json& oldShown = blocks != nullptr ? withoutNulls(old) : old;
    const json& nowShown = blocks != nullptr ? withoutNulls(now) : now;
    line(text, shown(oldShown, path, before_) + std::string(kArrow) + shown(nowShown, path, after_), path);
  }

  // Blocks compared by position; one only on one side is shown whole.
  void elements(const json& old, const json& now, const json& path, const std::string& text, const json* block) {
    for (std::size_t i = 0; i < std::max(old.size(), now.size()); ++i) {
      std::string inner = text + "[" + std::to_string(i) + "]";
      json at = pathOf(path, i);
      if (i < old.size() && i < now.size()) {
        value(old[i], now[i], at, inner, block);
      } else if (i < old.size()) {
        writeValue(lines_, std::string(kAttributeIndent), "- ", inner, old[i], at, before_, block);
      } else {
        writeValue(lines_, std::string(kAttributeIndent), "+ ", inner, now[i], at, after_, block);
      }
    }
  }

  void jsonText(const std::vector<std::string>& old, const std::vector<std::string>& now, const json& path,
                const std::string& text) {
    constexpr std::size_t kContext = 2;
    line(text, "(JSON text)", path);
    auto ops = lineDiff(old, now);
    std::string indent = std::string(kAttributeIndent) + "    ";
    for (std::size_t i = 0; i < ops.size();) {
      if (ops[i].first != ' ') {
        lines_.push_back(indent + ops[i].first + " " + ops[i].second);
        ++i;
        continue;
      }
      std::size_t end = i;
      while (end < ops.size() && ops[end].first == ' ') ++end;
      // Kept lines near a change are shown, the rest of the run folded.
      std::size_t lead = i == 0 ? 0 : kContext;
      std::size_t tail = end == ops.size() ? 0 : kContext;
      if (end - i <= lead + tail + 1) {
        lead = end - i;
        tail = 0;
      }
      for (std::size_t k = i; k < i + lead; ++k) lines_.push_back(indent + "  " + ops[k].second);
      if (std::size_t folded = end - i - lead - tail; folded > 0) {
        lines_.push_back(indent + "  # " + std::to_string(folded) + " unchanged lines hidden");
      }
      for (std::size_t k = end - tail; k < end; ++k) lines_.push_back(indent + "  " + ops[k].second);
      i = end;
    }
  }

  bool masked(const json& path) const {
    for (const Masks* masks : {&before_, &after_}) {
      if (liesWithin(masks->unknown, path) || liesWithin(masks->sensitive, path) ||
          (masks->block != nullptr && isSensitive(*masks->block, path))) {
        return true;
      }
    }
    return false;
  }

  void line(const std::string& text, const std::string& shownChange, const json& path) {
    std::string whole = attributeLine(text, shownChange);
    if (change_.action == Action::Replace && forcesReplacement(path)) whole += " (forces replacement)";
    lines_.push_back(std::move(whole));
  }

  bool forcesReplacement(const json& path) const {
    return std::ranges::any_of(change_.requiresReplace, [&](const json& forced) {
      return forced.is_array() && !forced.empty() && touches(json::array({forced}), path);
    });
  }

  // A block as written: attributes not set are left out.
  static json withoutNulls(const json& value) {
    if (value.is_object()) {
      json kept = json::object();
      for (const auto& [key, member] : value.items()) {
        if (!member.is_null()) kept[key] = withoutNulls(member);
      }
      return kept;
    }
    if (value.is_array()) {
      json kept = json::array();
      for (const auto& element : value) kept.push_back(withoutNulls(element));
      return kept;
    }
    return value;
  }

  const Change& change_;
  const Masks& before_;
  const Masks& after_;
  std::vector<std::string>& lines_;
  int hidden_ = 0;
};

void describeDifferences(const Change& change, const Masks& before, const Masks& after,
                         std::vector<std::string>& lines) {
  Differences differences(change, before, after, lines);
  differences.object(change.prior, change.planned, json::array(), "", after.block, true);
  if (int hidden = differences.hidden(); hidden > 0) {
    lines.push_back(std::string(kAttributeIndent) + "# " + std::to_string(hidden) +
                    (hidden == 1 ? " unchanged attribute hidden" : " unchanged attributes hidden"));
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
  if (change.movedFrom) {
    lines.push_back(std::string(kHeaderIndent) + movedLine({.from = *change.movedFrom, .to = change.address}));
  }
  switch (change.action) {
    case Action::None: break;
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
    case Action::Delete: lines.push_back(std::string(kHeaderIndent) + "- " + address); break;
    case Action::Read: lines.push_back(std::string(kHeaderIndent) + "<= " + address + " (read during apply)"); break;
  }
  return lines;
}

std::vector<std::string> describeDrift(const Change& change, const PluginSchema& schema) {
  std::string address = change.address.text();
  if (change.address.mode != Mode::Managed || !change.recorded.is_object()) return {};
  if (change.prior.is_null()) {
    std::string line = std::string(kHeaderIndent) + "- " + address + " was deleted outside the configuration";
    std::vector<std::string> lines{change.goneBecause.empty() ? line : line + ": " + change.goneBecause};
    for (const auto& detail : change.goneDetail) {
      for (std::size_t start = 0; start <= detail.size();) {
        std::size_t end = std::min(detail.find('\n', start), detail.size());
        lines.push_back(std::string(kAttributeIndent) + detail.substr(start, end - start));
        start = end + 1;
      }
    }
    return lines;
  }
  if ((change.action != Action::Update && change.action != Action::Replace) || !change.prior.is_object()) return {};
  // Only what the plan then acts on: what a refresh merely spells the service's way (a
  // trimmed text, a level in capitals, a value the service filled in) changes nothing.
  json recorded = json::object();
  json refreshed = json::object();
  for (const auto& [name, now] : change.prior.items()) {
    json old = member(change.recorded, name);
    bool planned = change.planned.is_object() && member(change.planned, name) == now &&
                   !touches(change.plannedUnknown, json::array({name}));
    if (old == now || planned) continue;
    recorded[name] = std::move(old);
    refreshed[name] = now;
  }
  if (refreshed.empty()) return {};
  const json* block = schema.blockOf(change.address);
  Masks masks{block, change.priorSensitive, kNoPaths};
  std::vector<std::string> lines{std::string(kHeaderIndent) + "~ " + address};
  Change drift{.address = change.address, .action = Action::Update};
  Differences(drift, masks, masks, lines).object(recorded, refreshed, json::array(), "", block, true);
  return lines;
}

std::string planSummary(const Counts& counts) {
  // Imports and moves are named only when there are any, so that most plans read as before.
  std::string leading;
  if (counts.import > 0) leading += base::format("%d to import, ", counts.import);
  if (counts.move > 0) leading += base::format("%d to move, ", counts.move);
  if (leading.empty() && counts.add + counts.change + counts.destroy == 0) return "No changes.";
  return base::format("Plan: %s%d to add, %d to change, %d to destroy.", leading, counts.add, counts.change,
                      counts.destroy);
}

std::vector<std::string> describeEntry(const StateEntry& entry, const PluginSchema& schema) {
  std::vector<std::string> lines{entry.address.text() + ":"};
  Masks masks{schema.blockOf(entry.address), entry.sensitive, kNoPaths};
  if (!entry.state.is_object()) return lines;
  for (const auto& [name, value] : entry.state.items()) {
    if (!value.is_null()) lines.push_back("  " + name + ": " + shown(value, json::array({name}), masks));
  }
  return lines;
}

std::vector<std::string> describeState(const StateFile& state, const PluginSchema& schema) {
  std::vector<std::string> lines;
  for (const auto& entry : state.entries()) {
    if (!lines.empty()) lines.emplace_back();
    auto described = describeEntry(entry, schema);
    lines.insert(lines.end(), described.begin(), described.end());
  }
  return lines;
}

}  // namespace devhost
