#include "platform/core/FileSystemIdentity.h"

#include <fcntl.h>
#include <linux/types.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/core/LongPath.h"
#include "platform/core/PathInfo.h"

namespace ombrell {
namespace {

constexpr uint64_t kExtMagic = 0xEF53;
constexpr uint64_t kXfsMagic = 0x58465342;
constexpr uint64_t kBtrfsMagic = 0x9123683E;
constexpr uint64_t kF2fsMagic = 0xF2F52010;
constexpr uint64_t kTmpfsMagic = 0x01021994;

// The kernel's generic question for a file system's UUID (not in every system's headers yet).
struct FsUuid {
  __u8 len;
  __u8 uuid[16];
};
constexpr unsigned long kGetFsUuid = _IOR(0x15, 0, FsUuid);

// A descriptor closed on every way out.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int fd() const { return fd_; }
  bool open() const { return fd_ >= 0; }

 private:
  int fd_;
};

FileSystemKind KindOf(uint64_t type) {
  switch (type) {
    case kExtMagic:
      return FileSystemKind::Ext;
    case kXfsMagic:
      return FileSystemKind::Xfs;
    case kBtrfsMagic:
      return FileSystemKind::Btrfs;
    case kF2fsMagic:
      return FileSystemKind::F2fs;
    case kTmpfsMagic:
      return FileSystemKind::Tmpfs;
    default:
      return FileSystemKind::Other;
  }
}

uint32_t DeviceNumber(dev_t device) {
  return (static_cast<uint32_t>(major(device)) << 20) | (static_cast<uint32_t>(minor(device)) & 0xFFFFFu);
}

std::string TypeBytes(uint64_t type) {
  std::string key(sizeof type, '\0');
  std::memcpy(key.data(), &type, sizeof type);
  return key;
}

// Whether the kind's f_fsid is made of its UUID (or, for tmpfs, drawn anew for every mount).
bool FsidIsItsOwn(FileSystemKind kind) {
  return kind == FileSystemKind::Ext || kind == FileSystemKind::Btrfs || kind == FileSystemKind::Tmpfs;
}

std::string FsidKey(uint64_t type, const struct statfs& facts) {
  unsigned char bytes[sizeof facts.f_fsid];
  std::memcpy(bytes, &facts.f_fsid, sizeof bytes);
  if (std::all_of(std::begin(bytes), std::end(bytes), [](unsigned char b) { return b == 0; })) return {};
  return TypeBytes(type) + std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

std::string UuidKey(uint64_t type, int fd) {
  FsUuid uuid{};
  if (::ioctl(fd, kGetFsUuid, &uuid) != 0 || uuid.len == 0 || uuid.len > sizeof uuid.uuid) return {};
  return TypeBytes(type) + std::string(reinterpret_cast<const char*>(uuid.uuid), uuid.len);
}

// Whether the kind's UUID is to be asked for with a descriptor that reads (an O_PATH one cannot
// be asked): only where the f_fsid is no identity of its own and the kernel can tell the UUID. An
// open elsewhere (a FUSE or network mount) may wait on a server that does not answer.
bool AsksForItsUuid(FileSystemKind kind) {
  return kind == FileSystemKind::Xfs || kind == FileSystemKind::F2fs;
}

// A descriptor that can be asked for the UUID (an O_PATH one cannot): the entry itself, or its
// folder, on the same device.
std::string UuidKeyAt(const std::string& path, uint64_t type, dev_t device) {
  for (const bool folder : {false, true}) {
    const std::string at = folder ? ParentPath(path) : path;
    const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (folder ? O_DIRECTORY : O_NOFOLLOW);
    const Descriptor fd(OpenPath(at, flags));
    struct stat info {};
    if (!fd.open() || ::fstat(fd.fd(), &info) != 0 || info.st_dev != device) continue;
    return UuidKey(type, fd.fd());
  }
  return {};
}

FileSystemFacts FactsOf(const struct statfs& facts) {
  FileSystemFacts result;
  result.type = static_cast<uint64_t>(facts.f_type);
  result.kind = KindOf(result.type);
  if (FsidIsItsOwn(result.kind)) result.key = FsidKey(result.type, facts);
  return result;
}

// The fields of a mountinfo line spell a space, a tab, a line break and a backslash as octal.
std::string Unescaped(const std::string& field) {
  const auto octal = [](char c) { return c >= '0' && c <= '7'; };
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() && octal(field[i + 1]) && octal(field[i + 2]) &&
        octal(field[i + 3])) {
      out.push_back(
          static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0')));
      i += 3;
      continue;
    }
    out.push_back(field[i]);
  }
  return out;
}

bool WantedType(const std::string& name, const std::vector<FileSystemKind>& kinds) {
  static const std::pair<const char*, FileSystemKind> kNames[] = {
      {"ext2", FileSystemKind::Ext},   {"ext3", FileSystemKind::Ext},    {"ext4", FileSystemKind::Ext},
      {"xfs", FileSystemKind::Xfs},    {"btrfs", FileSystemKind::Btrfs}, {"f2fs", FileSystemKind::F2fs},
      {"tmpfs", FileSystemKind::Tmpfs}};
  for (const auto& [type, kind] : kNames)
    if (name == type) return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
  return false;
}

}  // namespace

std::optional<FileSystemFacts> FileSystemAt(const std::string& path, uint32_t device) {
  const Descriptor fd(OpenPath(path, O_PATH | O_NOFOLLOW | O_CLOEXEC));
  struct stat info {};
  struct statfs facts {};
  if (!fd.open() || ::fstat(fd.fd(), &info) != 0 || DeviceNumber(info.st_dev) != device) return std::nullopt;
  if (::fstatfs(fd.fd(), &facts) != 0) return std::nullopt;
  FileSystemFacts result = FactsOf(facts);
  if (AsksForItsUuid(result.kind)) result.key = UuidKeyAt(path, result.type, info.st_dev);
  return result;
}

std::vector<std::string> MountedFileSystemKeys(const std::vector<FileSystemKind>& kinds) {
  std::vector<std::string> keys;
  std::ifstream mounts("/proc/self/mountinfo");
  std::string line;
  while (std::getline(mounts, line)) {
    // id parent major:minor root mount-point options [optional fields] - type source options
    std::istringstream fields(line);
    std::string id, parent, numbers, root, point, field;
    fields >> id >> parent >> numbers >> root >> point;
    while (fields >> field && field != "-") {
    }
    std::string type;
    fields >> type;
    if (!WantedType(type, kinds)) continue;
    const std::string at = Unescaped(point);
    const Descriptor fd(OpenPath(at, O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC));
    struct statfs facts {};
    if (!fd.open() || ::fstatfs(fd.fd(), &facts) != 0) continue;
    FileSystemFacts found = FactsOf(facts);
    if (AsksForItsUuid(found.kind)) found.key = UuidKey(found.type, fd.fd());
    if (!found.key.empty()) keys.push_back(std::move(found.key));
  }
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return keys;
}

}  // namespace ombrell
