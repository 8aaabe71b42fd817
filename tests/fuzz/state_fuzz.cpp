// The development host's state as a damaged disk leaves it: the input is a state file and,
// after a line "--journal--", the journal beside it. Reading must refuse or take them, never
// crash; what a load folds in must read back the same.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "devhost/state.hpp"

namespace {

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

const std::filesystem::path& folder() {
  static const Folder made;
  return made.path;
}

void write(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string entriesOf(const devhost::StateFile& file) {
  std::string text;
  for (const auto& entry : file.entries()) text += entry.address.text() + "=" + entry.state.dump() + "\n";
  for (const auto& intent : file.intents()) text += "intent " + intent.address.text() + "=" + intent.plannedName + "\n";
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  constexpr std::string_view kMark = "\n--journal--\n";
  std::filesystem::path state = folder() / "state.json";
  std::filesystem::remove_all(folder() / "state.json");
  std::filesystem::remove_all(folder() / "state.json.journal");
  auto mark = input.find(kMark);
  write(state, input.substr(0, mark));
  if (mark != std::string_view::npos) write(folder() / "state.json.journal", input.substr(mark + kMark.size()));

  auto read = devhost::StateFile::read(state.string());
  auto loaded = devhost::StateFile::load(state.string());
  if (read.has_value() != loaded.has_value()) std::abort();
  if (!loaded) return 0;
  if (entriesOf(*read) != entriesOf(*loaded)) std::abort();
  auto again = devhost::StateFile::read(state.string());
  if (!again || entriesOf(*again) != entriesOf(*loaded)) std::abort();
  return 0;
}
