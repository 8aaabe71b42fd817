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

// Whether replaceFile could write the bytes there: they go to a temporary file as it does,
// which is then removed.
base::Status checkWritable(const std::filesystem::path& path, std::string_view bytes, mode_t mode);

// Writes all the bytes to `fd`, across short writes and interrupts.
base::Status writeAll(int fd, std::string_view bytes);

// Syncs the folder that holds `file`, so that a name made or removed there survives a crash.
base::Status syncFolderOf(const std::filesystem::path& file);

}  // namespace common
