#pragma once
// Files for the tests of hard links and shared copies: bytes that no other file shares by chance,
// files written through to the disk, their inodes, the extents the file system maps for them, and
// whether it can share blocks at all.
#include <linux/magic.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/fileop/core/RecordedFile.h"

namespace ombrell::test {

// Bytes that differ from one position to the next, so that a shifted or short copy never matches;
// another seed gives other bytes.
std::string patterned(std::size_t size, unsigned seed = 1);

// The file as it is now, as a search would have recorded it.
fileop::RecordedFile recorded(const std::string& path);

// Writes the file and puts it on disk, so that its blocks are its own and mapped.
std::string writeToDisk(const std::string& path, const std::string& bytes);

// The inode of the entry at path, not following a link (0, with a failure, where there is none).
ino_t inodeOf(const std::string& path);

// The type of the file system that holds path, as <linux/magic.h> names it (0, with a failure,
// where it cannot be looked at).
long fileSystemType(const std::string& path);
inline constexpr long kBtrfsType = BTRFS_SUPER_MAGIC;
// Whether the file system that holds path can share blocks between files (Btrfs, XFS).
bool canShareBlocks(const std::string& path);

struct Extent {
  uint64_t logical = 0;
  uint64_t physical = 0;
  uint64_t length = 0;
  bool shared = false;
  bool operator==(const Extent& other) const {
    return logical == other.logical && physical == other.physical && length == other.length;
  }
};

// The file's extents as the file system maps them (FIEMAP, after writing back).
std::vector<Extent> extentsOf(const std::string& path);
// Whether the file has extents and every one is shared with another file.
bool allShared(const std::vector<Extent>& extents);
bool noneShared(const std::vector<Extent>& extents);

}  // namespace ombrell::test
