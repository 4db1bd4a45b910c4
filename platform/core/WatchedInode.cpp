/*
 * Opens the path with O_PATH and later stats that same descriptor, so the answer follows the inode
 * and not the name.
 */
#include "platform/core/WatchedInode.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/core/DirectoryReader.h"
#include "platform/core/LongPath.h"

namespace ombrell {

WatchedInode::WatchedInode(const std::string& path) : fd_(OpenPath(path, O_PATH | O_NOFOLLOW | O_CLOEXEC)) {}

WatchedInode::~WatchedInode() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<FileIdentity> WatchedInode::IdentityNow() const {
  DirectoryEntry entry;
  // Zero links: only open descriptors still keep the inode.
  if (fd_ < 0 || !StatEntryAt(fd_, "", entry) || entry.links == 0) return std::nullopt;
  return IdentityOf(entry);
}

}  // namespace ombrell
