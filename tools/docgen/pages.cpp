#include "docgen/pages.hpp"

#include <set>
#include <system_error>
#include <vector>

#include "common/files.hpp"

namespace docgen {

namespace {

namespace fs = std::filesystem;

base::Status removeStalePages(const fs::path& folder, const std::set<fs::path>& written) {
  for (const char* generated : {kResourcePages, kDataSourcePages}) {
    std::error_code error;
    std::vector<fs::path> stale;
    for (fs::directory_iterator it(folder / generated, error), end; !error && it != end; it.increment(error)) {
      if (it->path().extension() == ".md" && !written.contains(it->path())) stale.push_back(it->path());
    }
    for (const auto& page : stale) {
      if (error) break;
      fs::remove(page, error);
    }
    if (error && error != std::errc::no_such_file_or_directory) {
      return base::failf("cannot remove the old pages in %s: %s", (folder / generated).string(), error.message());
    }
  }
  return {};
}

}  // namespace

base::Status writePages(const fs::path& folder, const std::vector<Page>& pages) {
  std::set<fs::path> written;
  for (const auto& page : pages) {
    fs::path path = folder / page.path;
    std::error_code error;
    fs::create_directories(path.parent_path(), error);
    if (error) return base::failf("cannot make the folder %s: %s", path.parent_path().string(), error.message());
    if (auto replaced = common::replaceFile(path, page.text, 0644); !replaced) return replaced;
    written.insert(path);
  }
  return removeStalePages(folder, written);
}

}  // namespace docgen
