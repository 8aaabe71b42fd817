#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace common {

// The texts one after the other, `separator` between each two: joined({"a", "b"}, ", ")
// is "a, b".
inline std::string joined(const std::vector<std::string>& texts, std::string_view separator) {
  std::string text;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) text += separator;
    text += texts[i];
  }
  return text;
}

}  // namespace common
