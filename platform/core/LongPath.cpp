/*
 * Hands a path to the system whole when it can, and otherwise splits it into a folder from
 * ReachFolder and a last part looked up there.
 */
#include "platform/core/LongPath.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/core/PathInfo.h"
#include "platform/core/Paths.h"

namespace ombrell {

const int PathAt::kCurrentFolder = AT_FDCWD;

int OpenPath(const std::string& path, int flags) {
  if (path.empty()) {
    errno = ENOENT;
    return -1;
  }
  if (!GoesThroughKeptFolders(path)) {
    const int fd = open(path.c_str(), flags);
    // Any other error is final; only a too-long path goes on by parts.
    if (fd >= 0 || errno != ENAMETOOLONG) return fd;
  }
  if (path.back() == kPathDelimiterChar) {
    // "folder/" names the folder itself, a link to one followed.
    const SharedFolder folder = ReachFolder(path);
    return folder ? openat(folder->fd(), ".", flags & ~O_NOFOLLOW) : -1;
  }
  const SharedFolder parent = ReachFolder(ParentView(path));
  if (!parent) return -1;
  const std::string name(LastPathPart(path));
  return openat(parent->fd(), name.c_str(), flags);
}

int PathAt::Open(const std::string& path) {
  folder_.reset();
  // PATH_MAX counts the ending null, so a path of exactly that size is already split.
  if (path.size() < PATH_MAX && !GoesThroughKeptFolders(path)) {
    name_ = path;
    return 0;
  }
  name_ = LastPathPart(path);
  // The folder stays null here, so folder() gives the current one.
  if (path.find(kPathDelimiterChar) == std::string::npos) return 0;
  folder_ = ReachFolder(ParentView(path));
  return folder_ ? 0 : errno;
}

}  // namespace ombrell
