/*
 * Makes files with known bytes and asks the kernel how they are stored: inode, file system type
 * and extents. A failed lookup is recorded as a gtest failure but does not stop the test, and a
 * zero, empty or default value is returned. Extents mean something only once the data has blocks,
 * hence the syncing both on writing and on mapping.
 */
#include "tests/support/SameContentFiles.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <optional>

#include "platform/core/FileIdentity.h"

namespace ombrell::test {

std::string patterned(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  unsigned value = seed;
  for (char& byte : bytes) {
    // Unsigned arithmetic wraps at 32 bits by definition. Bits 16 to 23 are taken because the low
    // bits of such a generator repeat after a few steps; seed 1 gives 0x41C67EA6 and so the byte
    // 0xC6.
    value = value * 1103515245u + 12345u;
    byte = static_cast<char>(value >> 16);
  }
  return bytes;
}

fileop::RecordedFile recorded(const std::string& path) {
  const std::optional<FileIdentity> identity = CurrentIdentity(path);
  EXPECT_TRUE(identity.has_value()) << path;
  return fileop::RecordedFile{path, identity.value_or(FileIdentity{})};
}

std::string writeToDisk(const std::string& path, const std::string& bytes) {
  {
    // The inner block closes the stream, which hands its buffer to the kernel; fsync below could
    // not reach bytes still held in the stream.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(::fsync(fd), 0);
  ::close(fd);
  return path;
}

ino_t inodeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_ino;
}

long fileSystemType(const std::string& path) {
  struct statfs info {};
  EXPECT_EQ(::statfs(path.c_str(), &info), 0) << path;
  return static_cast<long>(info.f_type);
}

bool canShareBlocks(const std::string& path) {
  const long type = fileSystemType(path);
  return type == kBtrfsType || type == XFS_SUPER_MAGIC;
}

std::vector<Extent> extentsOf(const std::string& path) {
  constexpr unsigned kMaxExtents = 256;
  const std::size_t size = sizeof(fiemap) + kMaxExtents * sizeof(fiemap_extent);
  // Units of uint64_t give the alignment fiemap needs, the added one covers a remainder, and the
  // trailing parentheses zero it all, reserved fields included.
  const std::unique_ptr<uint64_t[]> storage(new uint64_t[size / sizeof(uint64_t) + 1]());
  auto* map = reinterpret_cast<fiemap*>(storage.get());
  map->fm_start = 0;
  map->fm_length = FIEMAP_MAX_OFFSET;
  map->fm_flags = FIEMAP_FLAG_SYNC;
  map->fm_extent_count = kMaxExtents;
  std::vector<Extent> extents;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  const bool mapped = fd >= 0 && ::ioctl(fd, FS_IOC_FIEMAP, map) == 0;
  if (fd >= 0) ::close(fd);
  EXPECT_TRUE(mapped) << path;
  if (!mapped) return extents;
  // The kernel sets the count, at most kMaxExtents; extents past that are not returned.
  for (unsigned i = 0; i < map->fm_mapped_extents; ++i) {
    const fiemap_extent& e = map->fm_extents[i];
    extents.push_back({e.fe_logical, e.fe_physical, e.fe_length, (e.fe_flags & FIEMAP_EXTENT_SHARED) != 0});
  }
  return extents;
}

bool allShared(const std::vector<Extent>& extents) {
  if (extents.empty()) return false;
  for (const Extent& e : extents)
    if (!e.shared) return false;
  return true;
}

// Not the opposite of allShared: an empty list passes here and fails there, and a mix of shared
// and unshared extents fails both.
bool noneShared(const std::vector<Extent>& extents) {
  for (const Extent& e : extents)
    if (e.shared) return false;
  return true;
}

}  // namespace ombrell::test
