#include "devhost/json_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "plugin/json_text.hpp"

namespace devhost {

namespace {

struct Position {
  std::size_t line = 1;
  std::size_t column = 1;
};

// nlohmann counts the byte it stopped at from 1.
Position positionOf(std::string_view text, std::size_t byte) {
  Position position;
  std::size_t end = std::min(byte == 0 ? 0 : byte - 1, text.size());
  for (std::size_t i = 0; i < end; ++i) {
    if (text[i] == '\n') {
      ++position.line;
      position.column = 1;
    } else {
      ++position.column;
    }
  }
  return position;
}

base::Status syncFolderOf(const std::string& path) {
  std::string folder = std::filesystem::path(path).parent_path().string();
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return base::failf("cannot open the folder of %s: %s", path, std::strerror(errno));
  int synced = ::fsync(fd);
  int failure = errno;
  ::close(fd);
  if (synced != 0) return base::failf("cannot sync the folder of %s: %s", path, std::strerror(failure));
  return {};
}

base::Status writeWhole(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return base::fail(std::strerror(errno));
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

// The bytes in a new file beside `path`, readable by the owner only and synced; its name.
base::Result<std::string> writeTemporaryBeside(const std::string& path, std::string_view bytes) {
  std::string temporary = path + ".tmp-XXXXXX";
  int fd = ::mkstemp(temporary.data());
  if (fd < 0) return base::failf("cannot write %s: %s", path, std::strerror(errno));
  auto fail = [&](const std::string& why) {
    ::close(fd);
    ::unlink(temporary.c_str());
    return base::failf("cannot write %s: %s", path, why);
  };
  if (::fchmod(fd, S_IRUSR | S_IWUSR) != 0) return fail(std::strerror(errno));
  if (auto written = writeWhole(fd, bytes); !written) return fail(written.error().message);
  if (::fsync(fd) != 0) return fail(std::strerror(errno));
  if (::close(fd) != 0) {
    int failure = errno;
    ::unlink(temporary.c_str());
    return base::failf("cannot write %s: %s", path, std::strerror(failure));
  }
  return temporary;
}

}  // namespace

base::Result<nlohmann::json> parseJsonText(std::string_view text, const std::string& file) {
  auto document = plugin::parseJsonText(text, kMaxJsonDepth);
  if (document) return std::move(*document);
  if (document.error().kind == plugin::JsonTextFault::Kind::TooDeep) {
    return base::failf("%s: the JSON nests deeper than %d levels", file, kMaxJsonDepth);
  }
  std::size_t byte = document.error().byte;
  Position at = positionOf(text, byte);
  if (document.error().kind == plugin::JsonTextFault::Kind::NumberOutOfRange) {
    return base::failf("%s: the number at line %d, column %d (byte %d) is beyond the range of a double", file,
                       at.line, at.column, byte);
  }
  return base::failf("%s is not valid JSON: error at line %d, column %d (byte %d)", file, at.line, at.column, byte);
}

base::Result<std::optional<std::string>> readTextFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (errno == ENOENT) return std::optional<std::string>();
    return base::failf("cannot read %s: %s", path, std::strerror(errno));
  }
  std::ostringstream contents;
  contents << in.rdbuf();
  if (in.bad()) return base::failf("cannot read %s", path);
  return std::optional<std::string>(contents.str());
}

base::Status replaceFileAtomically(const std::string& path, std::string_view bytes) {
  auto temporary = writeTemporaryBeside(path, bytes);
  if (!temporary) return std::unexpected(temporary.error());
  if (::rename(temporary->c_str(), path.c_str()) != 0) {
    int failure = errno;
    ::unlink(temporary->c_str());
    return base::failf("cannot write %s: %s", path, std::strerror(failure));
  }
  return syncFolderOf(path);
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
  auto written = writeWhole(fd, bytes);
  if (written && sync && ::fdatasync(fd) != 0) written = base::fail(std::strerror(errno));
  if (::close(fd) != 0 && written) written = base::fail(std::strerror(errno));
  if (!written) return base::failf("cannot write %s: %s", path, written.error().message);
  return created ? syncFolderOf(path) : base::Status();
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
  return syncFolderOf(path);
}

base::Status checkWritableBeside(const std::string& path, std::string_view bytes) {
  auto temporary = writeTemporaryBeside(path, bytes);
  if (!temporary) return std::unexpected(temporary.error());
  ::unlink(temporary->c_str());
  return {};
}

}  // namespace devhost
