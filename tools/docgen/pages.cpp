/*
 * Writes the pages and then deletes those an earlier run left behind; it also splices tables into
 * a README's text, which it returns unwritten. writePages notes each path it wrote and
 * removeStalePages spares those, so the deletion comes last and is not reached when a write fails.
 */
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
    // Gathered before any removal, as a directory changed during iteration may or may not show the
    // change.
    std::vector<fs::path> stale;
    for (fs::directory_iterator it(folder / generated, error), end; !error && it != end; it.increment(error)) {
      // Paths are compared by their spelling, so both sides must start from the same folder. Any
      // other .md file directly in there is deleted, a handwritten one too.
      if (it->path().extension() == ".md" && !written.contains(it->path())) stale.push_back(it->path());
    }
    for (const auto& page : stale) {
      // Stops after a listing cut short as well as after a failed removal; another remove would
      // overwrite the error.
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

base::Result<std::string> readmeWithTables(const fs::path& path, const std::string& tables) {
  auto text = common::readFile(path);
  if (!text) return std::unexpected(text.error());
  if (!*text) return base::failf("cannot read %s: it does not exist", path.string());
  const std::string& readme = **text;
  std::string begin = std::string(kTablesBegin) + "\n";
  auto from = readme.find(begin);
  auto to = from == std::string::npos ? std::string::npos : readme.find(kTablesEnd, from + begin.size());
  // The search for the end marker starts past the opening line, so to is at least 1 here. With the
  // markers on adjacent lines, the character before it is the opening line's own break.
  if (to == std::string::npos || readme[to - 1] != '\n') {
    return base::failf("%s lacks the lines that enclose the generated tables:\n%s\n...\n%s", path.string(),
                       std::string_view(kTablesBegin), std::string_view(kTablesEnd));
  }
  // A blank line ends the last table before the marker.
  return readme.substr(0, from + begin.size()) + tables + "\n" + readme.substr(to);
}

}  // namespace docgen
