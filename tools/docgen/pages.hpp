#pragma once

#include <filesystem>
#include <vector>

#include "base/error.hpp"
#include "docgen/reference.hpp"

namespace docgen {

// Writes the pages under `folder`, each replaced atomically (a reader sees the old page or
// the new one, never a part), then removes the pages in the generated folders that no
// type has any more. Other files of `folder` are left alone.
base::Status writePages(const std::filesystem::path& folder, const std::vector<Page>& pages);

}  // namespace docgen
