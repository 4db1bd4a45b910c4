#pragma once
// Which file system holds a file, told by the file system's own identity (its UUID, or the f_fsid
// it derives from its UUID) rather than by the device number, which the kernel may give to
// another file system at the next mount.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ombrell {

// The kinds a cache of verdicts has to tell apart; every other kind is Other.
enum class FileSystemKind : uint8_t { Other, Ext, Xfs, Btrfs, F2fs, Tmpfs };

struct FileSystemFacts {
  FileSystemKind kind = FileSystemKind::Other;
  uint64_t type = 0;  // statfs's f_type
  // The file system's own identity, its kind's type number first; empty when it cannot be read:
  // ext2/3/4 and Btrfs give an f_fsid made of their UUID (Btrfs folds the subvolume in), tmpfs a
  // random one per mount; XFS and F2FS, whose f_fsid is their device number, their UUID where the
  // kernel tells it (FS_IOC_GETFSUUID, recent kernels only); every other kind none (nothing is
  // opened on a FUSE or network mount to ask).
  std::string key;
};

// The file system of the entry at path (a final symbolic link not followed), provided that the
// entry is still on device (numbered as FileIdentity numbers devices); nothing otherwise.
std::optional<FileSystemFacts> FileSystemAt(const std::string& path, uint32_t device);

// The identities of the file systems of the given kinds mounted now (the kinds that never hang
// on a look-up: local ones).
std::vector<std::string> MountedFileSystemKeys(const std::vector<FileSystemKind>& kinds);

}  // namespace ombrell
