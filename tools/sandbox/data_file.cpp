#include "sandbox/data_file.hpp"

#include "sandbox/files.hpp"

namespace sandbox {

DataFile::DataFile(std::filesystem::path path) : path_(std::move(path)) {}

base::Result<std::optional<Json>> DataFile::read() const {
  auto text = readFile(path_);
  if (!text) return std::unexpected(text.error());
  if (!*text) return std::optional<Json>();
  Json contents = Json::parse(**text, nullptr, false);
  if (contents.is_discarded()) return base::failf("the data file %s is not valid JSON", path_.string());
  return std::optional<Json>(std::move(contents));
}

base::Status DataFile::write(const Json& contents) const {
  // Owner only: objects of later kinds carry credentials of cloud accounts.
  return replaceFile(path_, contents.dump(2, ' ', false, Json::error_handler_t::replace) + "\n", 0600);
}

}  // namespace sandbox
