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

// The whole file, or nothing when it does not exist.
base::Result<std::optional<std::string>> readTextFile(const std::string& path);

// Replaces the file so that it holds the old contents or the new ones, never a part: the
// bytes go to a temporary file in the same folder, readable by the owner only, which is
// synced and renamed over the old one.
base::Status replaceFileAtomically(const std::string& path, std::string_view bytes);

// Appends the bytes to the file and syncs them; a file it creates is readable by the owner
// only, and its folder is synced too, so that the file is found after a crash.
base::Status appendSynced(const std::string& path, std::string_view bytes);

// The same without syncing the bytes, which then survive the process but not the machine
// until `syncFile`; a file it creates is still found after a crash.
base::Status appendUnsynced(const std::string& path, std::string_view bytes);
base::Status syncFile(const std::string& path);

// Removes the file, if it is there, for good.
base::Status removeSynced(const std::string& path);

// Whether the bytes could be written there: they go to a temporary file as above, which is
// then removed.
base::Status checkWritableBeside(const std::string& path, std::string_view bytes);

}  // namespace devhost
