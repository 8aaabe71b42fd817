#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.hpp"

namespace devhost {

// The JSON document in `text`; a syntax error names the line, column and byte where it
// was found, but never the text there, which may be a secret. `file` leads the message.
base::Result<nlohmann::json> parseJsonText(std::string_view text, const std::string& file);

// The whole file, or nothing when it does not exist.
base::Result<std::optional<std::string>> readTextFile(const std::string& path);

// Replaces the file so that it holds the old contents or the new ones, never a part: the
// bytes go to a temporary file in the same folder, readable by the owner only, which is
// synced and renamed over the old one.
base::Status replaceFileAtomically(const std::string& path, std::string_view bytes);

}  // namespace devhost
