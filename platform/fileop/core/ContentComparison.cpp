/*
 * Reads both files in step, a chunk at a time at explicit offsets, and stops at the first chunk
 * that fails, comes up short or differs. Only when all `size` bytes match does it probe one byte
 * past the end of each, so Same also vouches for the length.
 */
#include "platform/fileop/core/ContentComparison.h"

#include <fcntl.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/core/ContentReader.h"

namespace ombrell::fileop {

namespace {

constexpr std::size_t kChunk = 1 << 20;

ContentComparison ResultOf(ContentMatch match, int error = 0) {
  return ContentComparison{match, error};
}

}  // namespace

ContentComparison CompareWholeContent(int a, int b, int64_t size) {
  ::posix_fadvise(a, 0, 0, POSIX_FADV_SEQUENTIAL);
  ::posix_fadvise(b, 0, 0, POSIX_FADV_SEQUENTIAL);
  const std::unique_ptr<char[]> left(new char[kChunk]);
  const std::unique_ptr<char[]> right(new char[kChunk]);
  for (int64_t offset = 0; offset < size;) {
    // The last round takes the remainder: a size of 2.5 MiB gives 1 MiB, 1 MiB and 0.5 MiB.
    const auto want =
        static_cast<std::size_t>(std::min<int64_t>(static_cast<int64_t>(kChunk), size - offset));
    int error = 0;
    const std::size_t gotLeft = ReadAt(a, static_cast<uint64_t>(offset), left.get(), want, error);
    if (error != 0) return ResultOf(ContentMatch::ReadFailed, error);
    const std::size_t gotRight = ReadAt(b, static_cast<uint64_t>(offset), right.get(), want, error);
    if (error != 0) return ResultOf(ContentMatch::ReadFailed, error);
    // Must come before memcmp: a short read leaves the rest of the buffer stale or uninitialised.
    if (gotLeft != want || gotRight != want) return ResultOf(ContentMatch::SizeChanged);
    if (std::memcmp(left.get(), right.get(), want) != 0) return ResultOf(ContentMatch::Differ);
    offset += static_cast<int64_t>(want);
  }
  // Nothing past the end: a file that grew meanwhile is not the one compared.
  char extra = 0;
  for (const int fd : {a, b}) {
    int error = 0;
    const std::size_t got = ReadAt(fd, static_cast<uint64_t>(size), &extra, 1, error);
    if (error != 0) return ResultOf(ContentMatch::ReadFailed, error);
    if (got > 0) return ResultOf(ContentMatch::SizeChanged);
  }
  return ResultOf(ContentMatch::Same);
}

}  // namespace ombrell::fileop
