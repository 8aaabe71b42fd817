// The main of the fuzz targets, so that they build with GCC alone: it runs the target's
// LLVMFuzzerTestOneInput once per file named on the command line (every file of a folder
// named there), or once over standard input when none is named. The test suite replays the
// corpus through it; AFL++ drives it with one input file per run (scripts/fuzz).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

void run(const std::string& bytes) {
  LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

bool runFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::cerr << "cannot read " << path.string() << '\n';
    return false;
  }
  run(std::string(std::istreambuf_iterator<char>(in), {}));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    run(std::string(std::istreambuf_iterator<char>(std::cin), {}));
    return 0;
  }
  std::size_t inputs = 0;
  for (int i = 1; i < argc; ++i) {
    std::filesystem::path named = argv[i];
    std::vector<std::filesystem::path> files;
    if (std::filesystem::is_directory(named)) {
      for (const auto& entry : std::filesystem::directory_iterator(named)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
      }
    } else {
      files.push_back(named);
    }
    for (const auto& file : files) {
      if (!runFile(file)) return 1;
      ++inputs;
    }
  }
  if (inputs == 0) {
    std::cerr << "no inputs found\n";
    return 1;
  }
  std::cerr << inputs << " inputs ran\n";
  return 0;
}
