/*
 * Turns attribute values into plain C++ containers and back. The set and list decoders all go
 * through one helper that takes each element's text form, while maps have a loop of their own that
 * first asks whether the attribute is set. The remaining functions compare or trim texts for diffs
 * and state.
 */
#include "provider/common.hpp"

#include "provider/text.hpp"

namespace provider {

namespace {

// Set members are used whether or not the set counts as set: an unset set has none.
std::vector<std::string> textsOf(const plugin::ResourceHandle& handle, const std::string& name) {
  std::vector<std::string> texts;
  // The value gets a local of its own, so that it outlives the walk over the items taken from it.
  auto members = handle.valueIfSet(name).value;
  for (const auto& item : members.asList()) texts.push_back(item.text());
  return texts;
}

}  // namespace

bool suppressCase(const std::string&, const std::string& oldValue, const std::string& newValue,
                  const plugin::ResourceHandle&) {
  return lowerText(oldValue) == lowerText(newValue);
}

bool suppressSpaces(const std::string&, const std::string& oldValue, const std::string& newValue,
                    const plugin::ResourceHandle&) {
  // White space inside the text still counts: " a b " equals "a b" but not "ab".
  return trimText(oldValue) == trimText(newValue);
}

plugin::Value trimSpaces(const plugin::Value& value) {
  if (!value.is(plugin::Kind::String)) return plugin::Value("");
  return plugin::Value(trimText(value.asString()));
}

std::map<std::string, std::string> trimSpacesMap(const plugin::Value::MapView& entries) {
  std::map<std::string, std::string> trimmed;
  // Keys are kept as given, white space included, so no two entries can merge into one.
  for (const auto& [key, value] : entries) trimmed.emplace(key, trimSpaces(value).asString());
  return trimmed;
}

AccessLists decodeAccessControlList(const plugin::ResourceHandle& handle) {
  return {textsOf(handle, "can_view"), textsOf(handle, "can_modify")};
}

std::vector<std::string> decodeTags(const plugin::ResourceHandle& handle) { return textsOf(handle, "tags"); }

std::optional<std::vector<std::string>> decodeTagsOrNone(const plugin::ResourceHandle& handle) {
  auto tags = decodeTags(handle);
  if (tags.empty()) return std::nullopt;
  return tags;
}

std::vector<std::string> decodeTypeListToString(const plugin::ResourceHandle& handle, const std::string& name) {
  return textsOf(handle, name);
}

std::map<std::string, std::string> decodeTypeMapToStringMap(const plugin::ResourceHandle& handle,
                                                            const std::string& name) {
  std::map<std::string, std::string> texts;
  // Unlike the set members above, the entries are dropped when the attribute does not count as
  // set, even if the returned value holds some.
  auto [value, set] = handle.valueIfSet(name);
  if (!set) return texts;
  for (const auto& [key, entry] : value.asMap()) texts.emplace(key, entry.text());
  return texts;
}

plugin::Value textList(const std::vector<std::string>& texts) {
  plugin::Value::Items items(texts.begin(), texts.end());
  return plugin::Value::list(std::move(items));
}

plugin::Value textMap(const std::map<std::string, std::string>& texts) {
  plugin::Value::Entries entries(texts.begin(), texts.end());
  return plugin::Value::map(std::move(entries));
}

}  // namespace provider
