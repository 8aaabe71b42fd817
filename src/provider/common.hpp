#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "plugin/handle.hpp"
#include "plugin/value.hpp"

namespace provider {

// Diff suppressors: the two texts count as equal after both are put in lower case, or
// after both are trimmed of white space at their ends.
bool suppressCase(const std::string& name, const std::string& oldValue, const std::string& newValue,
                  const plugin::ResourceHandle& handle);
bool suppressSpaces(const std::string& name, const std::string& oldValue, const std::string& newValue,
                    const plugin::ResourceHandle& handle);

// State normaliser: a text trimmed; a value of any other kind becomes the empty text.
plugin::Value trimSpaces(const plugin::Value& value);

// A new map with each text value trimmed and each value of another kind made "".
std::map<std::string, std::string> trimSpacesMap(const plugin::Value::MapView& entries);

struct AccessLists {
  std::vector<std::string> canView;
  std::vector<std::string> canModify;
};

// The members of the sets `can_view` and `can_modify`, in the framework's order.
AccessLists decodeAccessControlList(const plugin::ResourceHandle& handle);

// The members of the set `tags`, in the framework's order.
std::vector<std::string> decodeTags(const plugin::ResourceHandle& handle);

// The same, or no list at all when the set is empty or unset, as records send it (null).
std::optional<std::vector<std::string>> decodeTagsOrNone(const plugin::ResourceHandle& handle);

// Each element of a list attribute in its text form, in list order.
std::vector<std::string> decodeTypeListToString(const plugin::ResourceHandle& handle, const std::string& name);

// Each entry of a map attribute with its value in text form; no entries when not set.
std::map<std::string, std::string> decodeTypeMapToStringMap(const plugin::ResourceHandle& handle,
                                                            const std::string& name);

// Texts as a list value for `store`; a set attribute takes it as a set.
plugin::Value textList(const std::vector<std::string>& texts);

// Texts as a map value for `store`.
plugin::Value textMap(const std::map<std::string, std::string>& texts);

}  // namespace provider
