#pragma once
// A file held open, without reading it, while an act removes or moves one of its names: what the
// act left of the inode can then be looked at, whatever names it has left.
#include <optional>
#include <string>

#include "platform/core/FileIdentity.h"

namespace ombrell {

class WatchedInode {
 public:
  // Holds whatever path names now, a final symbolic link not followed; nothing when that fails.
  explicit WatchedInode(const std::string& path);
  ~WatchedInode();
  WatchedInode(const WatchedInode&) = delete;
  WatchedInode& operator=(const WatchedInode&) = delete;

  // The held inode as it is now; nothing when none is held or no name of it is left.
  std::optional<FileIdentity> IdentityNow() const;

 private:
  int fd_ = -1;
};

}  // namespace ombrell
