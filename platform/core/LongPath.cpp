#include "platform/core/LongPath.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/core/PathInfo.h"
#include "platform/core/Paths.h"

namespace ombrell {

namespace {

constexpr int kFolderStep = O_PATH | O_DIRECTORY | O_CLOEXEC;

// Keeps errno across the close of a descriptor that is no longer needed.
void CloseKeepingErrno(int fd) {
  const int saved = errno;
  close(fd);
  errno = saved;
}

// Opens a too-long path one part at a time, holding at most two descriptors at once.
int OpenByParts(const std::string& path, int finalFlags) {
  int fd = open(path[0] == kPathDelimiterChar ? "/" : ".", kFolderStep);
  std::size_t pos = 0;
  while (fd >= 0) {
    while (pos < path.size() && path[pos] == kPathDelimiterChar)
      ++pos;
    if (pos >= path.size()) {
      // The path has been walked to its end: reopen the last part for reading.
      const int readable = openat(fd, ".", finalFlags & ~O_NOFOLLOW);
      CloseKeepingErrno(fd);
      return readable;
    }
    const std::size_t end = path.find(kPathDelimiterChar, pos);
    const std::string part = path.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    pos = end == std::string::npos ? path.size() : end;
    const bool last = path.find_first_not_of(kPathDelimiterChar, pos) == std::string::npos;
    const int next = openat(fd, part.c_str(), last ? finalFlags : kFolderStep);
    CloseKeepingErrno(fd);
    if (last) return next;
    fd = next;
  }
  return -1;
}

}  // namespace

const int PathAt::kCurrentFolder = AT_FDCWD;

int OpenPath(const std::string& path, int flags) {
  if (path.empty()) {
    errno = ENOENT;
    return -1;
  }
  const int fd = open(path.c_str(), flags);
  if (fd >= 0 || errno != ENAMETOOLONG) return fd;
  return OpenByParts(path, flags);
}

int PathAt::Open(const std::string& path) {
  folder_.Reset();
  if (path.size() < PATH_MAX) {
    name_ = path;
    return 0;
  }
  name_ = LastPathPart(path);
  if (path.find(kPathDelimiterChar) == std::string::npos) return 0;
  folder_.Reset(OpenPath(ParentPath(path), kFolderStep));
  return folder_ ? 0 : errno;
}

}  // namespace ombrell
