#pragma once
// Making two files with the same bytes share their blocks on disk (the kernel's deduplication):
// both stay files of their own, and writing to one never changes the other.
#include <cstdint>
#include <functional>

#include "platform/fileop/core/RecordedFile.h"
#include "platform/fileop/core/SameContentOutcome.h"

namespace ombrell::fileop {

// Right before acting, both files must still be as recorded and on one file system. The kernel
// then compares the bytes itself, with both files locked, piece by piece, and lets `other` share
// the blocks of `kept` where they are equal. Done carries the bytes shared; BytesDiffer stops at
// the first piece that differs (the pieces before it stay shared: their bytes are the same);
// NotSupported where the file system cannot share blocks (ext4, tmpfs), nothing changed then.
// Two names of one inode, and empty files, are Done with nothing shared.
SameContentResult ShareContent(const RecordedFile& kept, const RecordedFile& other);

// For tests: called after each piece the kernel shared, with where the piece began, how long it
// was asked to be and how much the kernel says it shared, which the hook may lower as a file
// system that shares less per call answers. Empty for none.
using SharedPieceHook = std::function<void(uint64_t offset, uint64_t asked, uint64_t& shared)>;
void SetSharedPieceHook(SharedPieceHook hook);

}  // namespace ombrell::fileop
