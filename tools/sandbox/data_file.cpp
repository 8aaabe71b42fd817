/*
 * Loads and saves one JSON document at a fixed path, keeping a missing file apart from a broken
 * one.
 */
#include "sandbox/data_file.hpp"

#include "common/files.hpp"
#include "sandbox/json_text.hpp"

namespace sandbox {

DataFile::DataFile(std::filesystem::path path) : path_(std::move(path)) {}

base::Result<std::optional<Json>> DataFile::read() const {
  auto text = common::readFile(path_);
  if (!text) return std::unexpected(text.error());
  if (!*text) return std::optional<Json>();
  std::optional<Json> contents = parseJson(**text);
  if (!contents) {
    return base::failf("the data file %s is not valid JSON nested at most %d deep", path_.string(), maxJsonDepth);
  }
  return contents;
}

// Invalid UTF-8 inside a stored text is replaced rather than thrown on, so one bad string cannot
// stop the whole document from being saved.
base::Status DataFile::write(const Json& contents) const {
  // Owner only: objects of later kinds carry credentials of cloud accounts.
  return common::replaceFile(path_, contents.dump(2, ' ', false, Json::error_handler_t::replace) + "\n", 0600);
}

}  // namespace sandbox
