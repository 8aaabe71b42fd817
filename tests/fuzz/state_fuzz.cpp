// The development host's state as a damaged disk leaves it: the input is a state file and,
// after a line "--journal--", the journal beside it. Reading must refuse or take them, never
// crash; what a load folds in must read back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "devhost/state.hpp"
#include "fuzz/state_files.hpp"

namespace {

using fuzz::entriesOf;
using fuzz::folder;
using fuzz::write;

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
