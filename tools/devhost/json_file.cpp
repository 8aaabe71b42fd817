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

}  // namespace

base::Result<nlohmann::json> parseJsonText(std::string_view text, const std::string& file) {
  try {
    return nlohmann::json::parse(text);
  } catch (const nlohmann::json::parse_error& error) {
    Position at = positionOf(text, error.byte);
    return base::failf("%s is not valid JSON: error at line %d, column %d (byte %d)", file, at.line, at.column,
                       error.byte);
  }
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
    ::unlink(temporary.c_str());
    return base::failf("cannot write %s: %s", path, std::strerror(errno));
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    int failure = errno;
    ::unlink(temporary.c_str());
    return base::failf("cannot write %s: %s", path, std::strerror(failure));
  }
  return syncFolderOf(path);
}

}  // namespace devhost
