/*
 * Does all its work on one open descriptor, so the identity check, the size and the extents
 * concern the same inode even if the path is renamed meanwhile. The extent list comes in batches,
 * each continuing where the one before ended, while the hash and the shared byte count carry over.
 * A failure at any step, even in a later batch, gives no summary rather than a partial one. The
 * file system test needs only the descriptor and walks no extents.
 */
#include "platform/core/ExtentMap.h"

#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include "platform/core/DirectoryEntry.h"
#include "platform/core/LongPath.h"

namespace ombrell {

namespace {

constexpr unsigned kExtentsPerCall = 256;

// Only regular files, never waited on (a FIFO put in the file's place meanwhile), never through a
// final link.
class OpenForMap {
 public:
  explicit OpenForMap(const std::string& path)
      : fd_(OpenPath(path, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC)) {}
  ~OpenForMap() {
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same descriptor twice.
  OpenForMap(const OpenForMap&) = delete;
  OpenForMap& operator=(const OpenForMap&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// The device as the look-ups number it (FileIdentity).
uint32_t DeviceOf(const struct stat& st) {
  return PackedDevice(major(st.st_dev), minor(st.st_dev));
}

uint64_t Mix(uint64_t hash, uint64_t value) {
  // FNV-1a over the value's bytes.
  for (int i = 0; i < 8; ++i) {
    hash ^= (value >> (8 * i)) & 0xFF;
    hash *= 0x100000001B3ULL;
  }
  return hash;
}

}  // namespace

std::optional<ExtentSummary> SummariseExtents(const std::string& path, const FileIdentity& recorded) {
  const OpenForMap file(path);
  struct stat st {};
  if (file.fd() < 0 || ::fstat(file.fd(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  if (st.st_ino != recorded.inode || DeviceOf(st) != recorded.device) return std::nullopt;
  const std::size_t bytes = sizeof(fiemap) + kExtentsPerCall * sizeof(fiemap_extent);
  // Elements of uint64_t give the buffer the alignment the fiemap structures need; the extra one
  // covers the division's remainder.
  const std::unique_ptr<uint64_t[]> storage(new uint64_t[bytes / sizeof(uint64_t) + 1]);
  auto* map = reinterpret_cast<fiemap*>(storage.get());
  ExtentSummary summary;
  uint64_t layout = 0xCBF29CE484222325ULL;
  bool any = false;
  const auto size = static_cast<uint64_t>(std::max<int64_t>(st.st_size, 0));
  uint64_t start = 0;
  for (;;) {
    // The header's flags and reserved fields are input too, so every round starts from zeros.
    std::fill_n(storage.get(), bytes / sizeof(uint64_t) + 1, 0);
    map->fm_start = start;
    map->fm_length = FIEMAP_MAX_OFFSET - start;
    map->fm_extent_count = kExtentsPerCall;
    if (::ioctl(file.fd(), FS_IOC_FIEMAP, map) != 0) return std::nullopt;
    if (map->fm_mapped_extents == 0) break;
    bool last = false;
    for (unsigned i = 0; i < map->fm_mapped_extents; ++i) {
      const fiemap_extent& e = map->fm_extents[i];
      any = true;
      // The flags stay out of the hash, so a change of the shared mark alone keeps the layout. In
      // a file of 5000 bytes, a shared extent at 4096 with length 4096 counts min(4096, 904) = 904
      // bytes.
      layout = Mix(Mix(Mix(layout, e.fe_logical), e.fe_physical), e.fe_length);
      // The last extent may reach past the end of the file, to the end of its block.
      if ((e.fe_flags & FIEMAP_EXTENT_SHARED) && e.fe_logical < size)
        summary.sharedBytes += static_cast<int64_t>(std::min(e.fe_length, size - e.fe_logical));
      start = e.fe_logical + e.fe_length;
      last = last || (e.fe_flags & FIEMAP_EXTENT_LAST);
    }
    if (last || map->fm_mapped_extents < kExtentsPerCall) break;
  }
  summary.layout = any ? layout : 0;
  return summary;
}

bool MayShareBlocks(const std::string& path) {
  // A folder can be opened this way too; a path that ends in a symbolic link cannot, and gives
  // false.
  const OpenForMap file(path);
  struct statfs info {};
  if (file.fd() < 0 || ::fstatfs(file.fd(), &info) != 0) return false;
  const auto type = static_cast<unsigned long>(info.f_type);
  return type == BTRFS_SUPER_MAGIC || type == XFS_SUPER_MAGIC;
}

}  // namespace ombrell
