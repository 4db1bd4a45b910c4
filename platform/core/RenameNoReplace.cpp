/*
 * Tries a rename that refuses to replace, then link and unlink, then a look-up and a plain rename.
 */
#include "platform/core/RenameNoReplace.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace ombrell {

int RenameNoReplace(const PathAt& from, const PathAt& to) {
  if (::renameat2(from.folder(), from.name(), to.folder(), to.name(), RENAME_NOREPLACE) == 0) return 0;
  // These two errors say that the flag or the call is not supported; others, such as EEXIST, are
  // final.
  if (errno != EINVAL && errno != ENOSYS) return errno;
  if (::linkat(from.folder(), from.name(), to.folder(), to.name(), 0) == 0) {
    if (::unlinkat(from.folder(), from.name(), 0) == 0) return 0;
    // Saved first, as the next call may overwrite errno.
    const int error = errno;
    ::unlinkat(to.folder(), to.name(), 0);  // the file keeps its one old name
    return error;
  }
  if (errno != EPERM) return errno;
  struct stat st {};
  // The link itself is looked at, so a dangling one counts as present.
  if (::fstatat(to.folder(), to.name(), &st, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
  return ::renameat(from.folder(), from.name(), to.folder(), to.name()) == 0 ? 0 : errno;
}

int RenameNoReplace(const std::string& from, const std::string& to) {
  PathAt source, target;
  if (const int error = source.Open(from)) return error;
  if (const int error = target.Open(to)) return error;
  return RenameNoReplace(source, target);
}

}  // namespace ombrell
