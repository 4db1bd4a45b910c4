#pragma once
// What tells one state of a file from another, and the one place that says what a look-up keeps
// of a file: the same device, inode, size, modification time and change time (to the
// nanosecond) of a regular file mean that nothing has changed or replaced it. The change time
// moves with every write, rename, new link or change of rights, and no call can set it back.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/core/DirectoryEntry.h"

namespace ombrell {

struct FileIdentity {
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t modified = 0;  // nanoseconds since 1970-01-01 UTC, held at the ends of that range
  int64_t changed = 0;   // the change time (ctime), the same way
  // The creation time, the same way: the birth time, or the modification time where the file
  // system records none. It never changes for one inode, so it adds nothing to the comparison.
  int64_t created = 0;
  uint32_t device = 0;
  // Names of the inode; a new or removed one moves the change time too. Beside it in one word, so
  // that a million identities take 48 bytes each.
  uint32_t links : 30 = 0;
  bool regular : 1 = false;
  bool hasBirthTime : 1 = false;  // `created` is a birth time the file system records

  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};
static_assert(sizeof(FileIdentity) == 48);

// Names the same inode (a hard link, or the same entry by another path).
inline bool SameInode(const FileIdentity& a, const FileIdentity& b) {
  return a.device == b.device && a.inode == b.inode;
}

// One regular file shown by two mounts of different devices, as a FUSE mirror (bindfs and the
// like) shows the files below it: the same inode number, size, modification and change times to
// the nanosecond, and birth time where both record one. No call sets a change time, so two files
// that are not one do not agree on all of these; where they might (a snapshot of a file system),
// taking them for one file only keeps them out of a group and away from a delete.
bool MirroredInode(const FileIdentity& a, const FileIdentity& b);

// One inode, by either rule above.
inline bool OneInode(const FileIdentity& a, const FileIdentity& b) {
  return SameInode(a, b) || MirroredInode(a, b);
}

// The time of a stamp in nanoseconds, held at the ends of the 64-bit range.
int64_t NanosecondsOf(const FileTimeStamp& stamp);
// The seconds and the nanoseconds within them of such a time (nanoseconds 0..999,999,999).
FileTimeStamp StampOfNanoseconds(int64_t nanoseconds);

FileIdentity IdentityOf(const DirectoryEntry& entry);

// The identity of whatever is at path now, a final symbolic link not followed (a link is not a
// regular file); nothing when nothing is there.
std::optional<FileIdentity> CurrentIdentity(const std::string& path);

// Which folder a path leads to, links on the way and at its end followed: two paths to one
// folder (a symbolic link, a bind mount) give the same.
struct FolderIdentity {
  uint32_t device = 0;
  uint64_t inode = 0;

  friend bool operator==(const FolderIdentity&, const FolderIdentity&) = default;
};

// Nothing when no folder is there.
std::optional<FolderIdentity> CurrentFolderIdentity(const std::string& folder);

}  // namespace ombrell
