#include "devhost/json_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/files.hpp"
#include "jsontext/read.hpp"

namespace devhost {

base::Result<nlohmann::json> parseJsonText(std::string_view text, const std::string& file) {
  auto document = jsontext::read(text, {.maxDepth = kMaxJsonDepth});
  if (document) return std::move(*document);
  if (document.error().kind == jsontext::Fault::Kind::TooDeep) {
    return base::failf("%s: the JSON nests deeper than %d levels", file, kMaxJsonDepth);
  }
  std::size_t byte = document.error().byte;
  jsontext::Position at = jsontext::positionOf(text, byte);
  if (document.error().kind == jsontext::Fault::Kind::NumberOutOfRange) {
    return base::failf("%s: the number at line %d, column %d (byte %d) is beyond the range of a double", file, at.line,
                       at.column, byte);
  }
  return base::failf("%s is not valid JSON: error at line %d, column %d (byte %d)", file, at.line, at.column, byte);
}

namespace {

base::Status append(const std::string& path, std::string_view bytes, bool sync) {
  constexpr int kFlags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC;
  bool created = true;
  int fd = ::open(path.c_str(), kFlags | O_EXCL, S_IRUSR | S_IWUSR);
  if (fd < 0 && errno == EEXIST) {
    created = false;
    fd = ::open(path.c_str(), kFlags, S_IRUSR | S_IWUSR);
  }
  if (fd < 0) return base::failf("cannot write %s: %s", path, std::strerror(errno));
  auto written = common::writeAll(fd, bytes);
  if (written && sync && ::fdatasync(fd) != 0) written = base::fail(std::strerror(errno));
  if (::close(fd) != 0 && written) written = base::fail(std::strerror(errno));
  if (!written) return base::failf("cannot write %s: %s", path, written.error().message);
  return created ? common::syncFolderOf(path) : base::Status();
}

}  // namespace

base::Status appendSynced(const std::string& path, std::string_view bytes) { return append(path, bytes, true); }

base::Status appendUnsynced(const std::string& path, std::string_view bytes) { return append(path, bytes, false); }

base::Status syncFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return base::failf("cannot write %s: %s", path, std::strerror(errno));
  base::Status synced;
  if (::fdatasync(fd) != 0) synced = base::failf("cannot write %s: %s", path, std::strerror(errno));
  ::close(fd);
  return synced;
}

base::Status removeSynced(const std::string& path) {
  if (::unlink(path.c_str()) != 0) {
    if (errno == ENOENT) return {};
    return base::failf("cannot remove %s: %s", path, std::strerror(errno));
  }
  return common::syncFolderOf(path);
}

}  // namespace devhost
