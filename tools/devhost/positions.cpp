/*
 * Turns a JSON text into a table that gives the line and column of a value from its path. One pass
 * notes where lines begin, then the scanner descends through the text and stores the byte offset
 * of each value under its dumped path. A lookup dumps the path it is given, shortens it until an
 * entry matches, and converts that offset to a line and column.
 */
#include "devhost/positions.hpp"

#include <algorithm>

namespace devhost {

namespace {

using nlohmann::json;

// Walks a text already known to be valid JSON, noting where each value begins.
class Scanner {
 public:
  Scanner(std::string_view text, std::map<std::string, std::size_t>& offsets) : text_(text), offsets_(offsets) {}

  void value(json& path) {
    skipSpace();
    // With a duplicate key the first position stays, since emplace does not overwrite.
    offsets_.emplace(path.dump(), at_);
    if (at_ >= text_.size()) return;
    char first = text_[at_];
    if (first == '{') {
      ++at_;
      for (skipSpace(); at_ < text_.size() && text_[at_] != '}'; skipSpace()) {
        if (text_[at_] == ',') {
          ++at_;
          continue;
        }
        std::string key = string();
        skipSpace();
        ++at_;  // ':'
        path.push_back(key);
        value(path);
        // One path array serves the whole descent, so each step pushed must be removed before the
        // next sibling.
        path.erase(path.size() - 1);
      }
      ++at_;
    } else if (first == '[') {
      ++at_;
      std::size_t index = 0;
      for (skipSpace(); at_ < text_.size() && text_[at_] != ']'; skipSpace()) {
        if (text_[at_] == ',') {
          ++at_;
          continue;
        }
        path.push_back(index++);
        value(path);
        path.erase(path.size() - 1);
      }
      ++at_;
    } else if (first == '"') {
      string();
    } else {
      while (at_ < text_.size() && std::string_view(",]} \t\r\n").find(text_[at_]) == std::string_view::npos) ++at_;
    }
  }

 private:
  void skipSpace() {
    while (at_ < text_.size() && std::string_view(" \t\r\n").find(text_[at_]) != std::string_view::npos) ++at_;
  }

  // A string token, decoded as the parser decoded it.
  std::string string() {
    std::size_t start = at_++;
    while (at_ < text_.size() && text_[at_] != '"') at_ += text_[at_] == '\\' ? 2 : 1;
    ++at_;
    auto decoded = json::parse(text_.substr(start, at_ - start), nullptr, false);
    return decoded.is_string() ? decoded.get<std::string>() : std::string();
  }

  std::string_view text_;
  std::map<std::string, std::size_t>& offsets_;
  std::size_t at_ = 0;
};

}  // namespace

Positions Positions::of(std::string_view text) {
  Positions positions;
  positions.lineStarts_.push_back(0);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') positions.lineStarts_.push_back(i + 1);
  }
  json path = json::array();
  Scanner(text, positions.offsets_).value(path);
  return positions;
}

std::optional<Positions::LineColumn> Positions::at(const json& path) const {
  json nearest = path;
  while (true) {
    if (auto found = offsets_.find(nearest.dump()); found != offsets_.end()) {
      auto line = std::upper_bound(lineStarts_.begin(), lineStarts_.end(), found->second) - 1;
      return LineColumn{static_cast<std::size_t>(line - lineStarts_.begin()) + 1, found->second - *line + 1};
    }
    if (nearest.empty()) return std::nullopt;
    nearest.erase(nearest.size() - 1);
  }
}

}  // namespace devhost
