#include "platform/core/ConfigFiles.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "platform/core/PathInfo.h"
#include "platform/core/RenameNoReplace.h"
#include "platform/core/WholeFileWriter.h"

namespace ombrell {

namespace {

constexpr const char* kFolderName = "ombrell";

}  // namespace

bool MakeFolders(const std::string& folder, int& error) {
  if (folder.empty() || PathExists(folder)) return true;
  const std::string parent = ParentPath(folder);
  if (parent != folder && !MakeFolders(parent, error)) return false;
  if (::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) return true;
  error = errno;
  return false;
}

std::string ConfigFolder() {
  const char* configHome = std::getenv("XDG_CONFIG_HOME");
  if (configHome && configHome[0] == '/') return JoinPath(configHome, kFolderName);
  const char* home = std::getenv("HOME");
  return JoinPath(JoinPath(home && home[0] ? home : "/", ".config"), kFolderName);
}

std::optional<std::string> ReadWholeFile(const std::string& path, int& error, std::size_t mostBytes) {
  // Not blocking: a named pipe without a writer would keep the open waiting for one.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    error = errno;
    return std::nullopt;
  }
  const auto fail = [fd, &error](int why) -> std::optional<std::string> {
    error = why;
    ::close(fd);
    return std::nullopt;
  };
  // What is open is looked at, not the path: a device or a pipe never ends, and is no file of ours.
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(errno);
  if (!S_ISREG(st.st_mode)) return fail(EINVAL);
  const auto expected = static_cast<std::size_t>(st.st_size);
  if (expected > mostBytes) return fail(EFBIG);
  // As few calls as the size allows (one more byte shows the end); a file that grows meanwhile is
  // read on to its end, or to the most it may hold.
  std::string bytes(expected + 1, '\0');
  std::size_t size = 0;
  for (;;) {
    if (size == bytes.size()) {
      if (size > mostBytes) return fail(EFBIG);
      bytes.resize(std::min(bytes.size() + (1 << 16), mostBytes + 1));
    }
    const ssize_t got = ::read(fd, bytes.data() + size, bytes.size() - size);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail(errno);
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

std::optional<std::string> SetFileAside(const std::string& path, int& error) {
  for (int attempt = 1; attempt < 1000; ++attempt) {
    const std::string aside = path + ".broken" + (attempt == 1 ? "" : "-" + std::to_string(attempt));
    const int refused = RenameNoReplace(path, aside);
    if (refused == 0) return aside;
    if (refused != EEXIST) {
      error = refused;
      return std::nullopt;
    }
  }
  error = EEXIST;
  return std::nullopt;
}

}  // namespace ombrell
