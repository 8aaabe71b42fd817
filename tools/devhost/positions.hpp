#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace devhost {

// Where each value of a JSON text begins, by its path from the top ("resource",
// "orvant_alert", "cpu", "severity"; array elements by index), so that a message about a
// value can point at it in the file.
class Positions {
 public:
  struct LineColumn {
    std::size_t line = 0;    // from 1
    std::size_t column = 0;  // from 1, in bytes
  };

  Positions() = default;
  // `text` must be valid JSON (it was parsed already) nested no deeper than the parser took.
  static Positions of(std::string_view text);

  // The value at the path, or the nearest enclosing one that is known.
  std::optional<LineColumn> at(const nlohmann::json& path) const;

 private:
  std::map<std::string, std::size_t> offsets_;  // by path.dump()
  std::vector<std::size_t> lineStarts_;
};

}  // namespace devhost
