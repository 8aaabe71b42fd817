// What the fuzz targets of the development host's state share: a scratch folder for the
// whole run, a file written whole, and a state file's entries and intents as one text to
// compare two reads by.
//
//   write(folder() / "state.json", bytes);
//   auto first = devhost::StateFile::read(...);   // then entriesOf(*first) == entriesOf(*second)
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "devhost/state.hpp"

namespace fuzz {

// One folder for the whole run, emptied before each input and removed at the end.
struct Folder {
  Folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "state-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path = pattern;
  }
  ~Folder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::filesystem::path path;
};

inline const std::filesystem::path& folder() {
  static const Folder made;
  return made.path;
}

inline void write(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string entriesOf(const devhost::StateFile& file) {
  std::string text;
  for (const auto& entry : file.entries()) text += entry.address.text() + "=" + entry.state.dump() + "\n";
  for (const auto& intent : file.intents()) text += "intent " + intent.address.text() + "=" + intent.plannedName + "\n";
  return text;
}

}  // namespace fuzz
