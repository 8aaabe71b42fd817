#pragma once

#include <filesystem>
#include <optional>

#include "base/error.hpp"
#include "sandbox/answer.hpp"

namespace sandbox {

// The file that keeps the objects across restarts. Every write replaces the whole file
// atomically, so a crash leaves either the old contents or the new ones.
class DataFile {
 public:
  explicit DataFile(std::filesystem::path path);

  // The contents, or nothing when the file does not exist yet. A file that cannot be read
  // or is not JSON is an error, never taken for an empty one.
  base::Result<std::optional<Json>> read() const;

  base::Status write(const Json& contents) const;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace sandbox
