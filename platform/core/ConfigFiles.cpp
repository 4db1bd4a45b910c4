#include "platform/core/ConfigFiles.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "platform/core/PathInfo.h"
#include "platform/core/WholeFileWriter.h"

namespace ombrell {

namespace {

constexpr const char* kFolderName = "ombrell";

// Makes folder and the folders above it where missing; the new ones are the user's alone.
bool MakeFolders(const std::string& folder, int& error) {
  if (folder.empty() || PathExists(folder)) return true;
  const std::string parent = ParentPath(folder);
  if (parent != folder && !MakeFolders(parent, error)) return false;
  if (::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) return true;
  error = errno;
  return false;
}

}  // namespace

std::string ConfigFolder() {
  const char* configHome = std::getenv("XDG_CONFIG_HOME");
  if (configHome && configHome[0] == '/') return JoinPath(configHome, kFolderName);
  const char* home = std::getenv("HOME");
  return JoinPath(JoinPath(home && home[0] ? home : "/", ".config"), kFolderName);
}

std::optional<std::string> ReadWholeFile(const std::string& path, int& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    error = errno;
    return std::nullopt;
  }
  // As few calls as the size allows (one more byte shows the end); a file that grows meanwhile is
  // read on to its end.
  struct stat st {};
  const std::size_t expected =
      ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? static_cast<std::size_t>(st.st_size) : 0;
  std::string bytes(expected + 1, '\0');
  std::size_t size = 0;
  for (;;) {
    if (size == bytes.size()) bytes.resize(bytes.size() + (1 << 16));
    const ssize_t got = ::read(fd, bytes.data() + size, bytes.size() - size);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = errno;
      ::close(fd);
      return std::nullopt;
    }
    if (got == 0) break;
    size += static_cast<std::size_t>(got);
  }
  ::close(fd);
  bytes.resize(size);
  return bytes;
}

bool WriteFileSafely(const std::string& path, std::string_view bytes, int& error) {
  if (!MakeFolders(ParentPath(path), error)) return false;
  // The program's files are the user's alone.
  error = WriteWholeFile(path, bytes, 0600);
  return error == 0;
}

// Renames without ever replacing what is at the new name.
bool RenameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL) return false;
  // A file system without that kind of rename: a new name that fails where one is there, then
  // the old name goes.
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  if (::unlink(from.c_str()) == 0) return true;
  const int error = errno;
  ::unlink(to.c_str());
  errno = error;
  return false;
}

std::optional<std::string> SetFileAside(const std::string& path, int& error) {
  for (int attempt = 1; attempt < 1000; ++attempt) {
    const std::string aside = path + ".broken" + (attempt == 1 ? "" : "-" + std::to_string(attempt));
    if (RenameNoReplace(path, aside)) return aside;
    if (errno != EEXIST) {
      error = errno;
      return std::nullopt;
    }
  }
  error = EEXIST;
  return std::nullopt;
}

}  // namespace ombrell
