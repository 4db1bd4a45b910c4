#include "platform/fileop/core/ContentComparison.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace ombrell::fileop {

namespace {

constexpr std::size_t kChunk = 1 << 20;

// Reads up to size bytes at offset; fewer only at the end of the file. -1 on a read error.
ssize_t ReadAt(int fd, char* buffer, std::size_t size, int64_t offset) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = ::pread(fd, buffer + done, size - done, static_cast<off_t>(offset) + done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return static_cast<ssize_t>(done);
}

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
    const auto want =
        static_cast<std::size_t>(std::min<int64_t>(static_cast<int64_t>(kChunk), size - offset));
    const ssize_t gotLeft = ReadAt(a, left.get(), want, offset);
    if (gotLeft < 0) return ResultOf(ContentMatch::ReadFailed, errno);
    const ssize_t gotRight = ReadAt(b, right.get(), want, offset);
    if (gotRight < 0) return ResultOf(ContentMatch::ReadFailed, errno);
    if (static_cast<std::size_t>(gotLeft) != want || static_cast<std::size_t>(gotRight) != want)
      return ResultOf(ContentMatch::SizeChanged);
    if (std::memcmp(left.get(), right.get(), want) != 0) return ResultOf(ContentMatch::Differ);
    offset += static_cast<int64_t>(want);
  }
  // Nothing past the end: a file that grew meanwhile is not the one compared.
  char extra = 0;
  for (const int fd : {a, b}) {
    const ssize_t got = ReadAt(fd, &extra, 1, size);
    if (got < 0) return ResultOf(ContentMatch::ReadFailed, errno);
    if (got > 0) return ResultOf(ContentMatch::SizeChanged);
  }
  return ResultOf(ContentMatch::Same);
}

}  // namespace ombrell::fileop
