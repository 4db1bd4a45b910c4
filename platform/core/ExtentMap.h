#pragma once
// What the file system's extent map (FIEMAP) tells of a file's blocks: how many of its bytes lie
// in blocks that other files share (copies that share their blocks free nothing by going), and
// where the blocks lie, so that two files on the very same blocks can be told apart from two that
// each share theirs with others.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/core/FileIdentity.h"

namespace ombrell {

struct ExtentSummary {
  int64_t sharedBytes = 0;  // of the file's bytes, those in blocks other files share too
  // The extents' places (offset in the file, place on the device, length), hashed: two files of
  // one layout lie on the same blocks. 0 for a file without extents.
  uint64_t layout = 0;
};

// The extents of the regular file at path, opened only where it is still the file recorded (the
// same device and inode); nothing when it cannot be opened or mapped, or is another file now.
std::optional<ExtentSummary> SummariseExtents(const std::string& path, const FileIdentity& recorded);

// Whether the file system that holds path can share blocks between files (Btrfs, XFS); false
// when it cannot be told.
bool MayShareBlocks(const std::string& path);

}  // namespace ombrell
