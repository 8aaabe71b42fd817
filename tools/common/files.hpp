#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace common {

// The whole contents of a file, or nothing when it does not exist.
base::Result<std::optional<std::string>> readFile(const std::filesystem::path& path);

// Replaces the file atomically: the bytes go to a temporary file in the same folder, which
// is synced and then renamed over the old one, so that readers see the old contents or the
// new ones, never a part. The file gets `mode` before anything is written into it.
base::Status replaceFile(const std::filesystem::path& path, std::string_view bytes, mode_t mode);

}  // namespace common
