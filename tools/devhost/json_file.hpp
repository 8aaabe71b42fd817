#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.hpp"

namespace devhost {

// How deep a configuration or state may nest: as deep as the project's JSON reader takes.
inline constexpr int kMaxJsonDepth = 512;

// The JSON document in `text`; a syntax error, or a number beyond the range of a double,
// names the line, column and byte where it was found, but never the text there, which may
// be a secret; nesting deeper than kMaxJsonDepth is refused. `file` leads the message.
base::Result<nlohmann::json> parseJsonText(std::string_view text, const std::string& file);

// Appends the bytes to the file and syncs them; a file it creates is readable by the owner
// only, and its folder is synced too, so that the file is found after a crash.
base::Status appendSynced(const std::string& path, std::string_view bytes);

// The same without syncing the bytes, which then survive the process but not the machine
// until `syncFile`; a file it creates is still found after a crash.
base::Status appendUnsynced(const std::string& path, std::string_view bytes);
base::Status syncFile(const std::string& path);

// Removes the file, if it is there, for good.
base::Status removeSynced(const std::string& path);

}  // namespace devhost
