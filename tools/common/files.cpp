/*
 * Reads whole files, and replaces them so that a failure midway leaves the old contents in place.
 * replaceFile and checkWritable share their first half: a temporary file beside the target is
 * given its mode, filled and synced. The one then renames it over the target and syncs the folder,
 * the other deletes it. Failures travel as text made from errno, which has to be read before
 * another system call can change it.
 */
#include "common/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace common {
namespace {

std::string lastSystemError() { return std::strerror(errno); }

base::Result<std::string> readAll(int fd) {
  std::string text;
  char buffer[1 << 16];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    // A signal that arrives before any byte was read is no failure; the same read is tried again.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return base::fail(lastSystemError());
    if (got == 0) return text;
    text.append(buffer, static_cast<std::size_t>(got));
  }
}

// A bare name such as "state.json" has an empty parent path, which stands for the current folder.
std::filesystem::path folderOf(const std::filesystem::path& file) {
  std::filesystem::path folder = file.parent_path();
  return folder.empty() ? std::filesystem::path(".") : folder;
}

// mkostemp creates the file with mode 0600, and fchmod sets `mode` exactly, without the umask. The
// sync comes before the caller's rename, so that the name cannot reach the disk ahead of the
// bytes.
base::Status fillTemporary(int fd, std::string_view bytes, mode_t mode) {
  if (::fchmod(fd, mode) != 0) return base::fail(lastSystemError());
  if (auto written = writeAll(fd, bytes); !written) return written;
  if (::fsync(fd) != 0) return base::fail(lastSystemError());
  return {};
}

// The bytes in a new file beside `path`, synced, with `mode`; its name.
base::Result<std::string> writeTemporaryBeside(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
  // Beside the real file: a rename is atomic only within one file system.
  std::string pattern = (folderOf(path) / (path.filename().string() + ".XXXXXX")).string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return base::failf("cannot write %s: %s", path.string(), lastSystemError());
  base::Status filled = fillTemporary(fd, bytes, mode);
  // Closing can report a late write error; it counts only when nothing failed earlier, so the
  // first cause is the one reported.
  if (::close(fd) != 0 && filled) filled = base::fail(lastSystemError());
  if (!filled) {
    ::unlink(name.data());
    return base::failf("cannot write %s: %s", path.string(), filled.error().message);
  }
  return std::string(name.data());
}

}  // namespace

base::Status writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return base::fail(lastSystemError());
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

base::Status syncFolderOf(const std::filesystem::path& file) {
  std::filesystem::path folder = folderOf(file);
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return base::failf("cannot open the folder of %s: %s", file.string(), lastSystemError());
  int synced = ::fsync(fd);
  // Taken before close, which may change errno; the text is used only when the sync failed.
  std::string failure = lastSystemError();
  ::close(fd);
  if (synced != 0) return base::failf("cannot sync the folder of %s: %s", file.string(), failure);
  return {};
}

base::Result<std::optional<std::string>> readFile(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // A missing file is a success with nothing in it, while an empty file gives an empty string;
    // callers can tell the two apart.
    if (errno == ENOENT) return std::optional<std::string>();
    return base::failf("cannot open %s: %s", path.string(), lastSystemError());
  }
  auto text = readAll(fd);
  ::close(fd);
  if (!text) return base::failf("cannot read %s: %s", path.string(), text.error().message);
  return std::optional<std::string>(std::move(*text));
}

// An error from the final folder sync comes after the rename, so `path` then already holds the new
// bytes. Up to the rename, every failure leaves the old file as it was.
base::Status replaceFile(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
  auto temporary = writeTemporaryBeside(path, bytes, mode);
  if (!temporary) return std::unexpected(temporary.error());
  if (::rename(temporary->c_str(), path.c_str()) != 0) {
    std::string failure = lastSystemError();
    ::unlink(temporary->c_str());
    return base::failf("cannot write %s: %s", path.string(), failure);
  }
  // The rename is durable only once the folder that holds the name is on disk too.
  return syncFolderOf(path);
}

// Writes and syncs the full contents, so a full disk shows up here as well as a folder that takes
// no new files. The rename itself is not tried.
base::Status checkWritable(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
  auto temporary = writeTemporaryBeside(path, bytes, mode);
  if (!temporary) return std::unexpected(temporary.error());
  ::unlink(temporary->c_str());
  return {};
}

}  // namespace common
