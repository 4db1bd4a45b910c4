#pragma once
// One directory entry as this system reports it, without following symbolic links.
#include <cstdint>
#include <string>

namespace ombrell {

enum class EntryKind : uint8_t { Regular, Directory, SymbolicLink, Other };

struct FileTimeStamp {
  bool present = false;  // the file system records this time
  int64_t seconds = 0;   // UTC, since 1970-01-01
  int32_t nanoseconds = 0;
};

struct DirectoryEntry {
  std::string name;  // raw bytes as stored on disk
  EntryKind kind = EntryKind::Other;
  int64_t size = 0;
  FileTimeStamp birthTime;  // creation; absent on file systems that do not record it
  FileTimeStamp lastWriteTime;
  FileTimeStamp lastAccessTime;
  FileTimeStamp changeTime;  // of the inode (contents, names, rights); no call sets it back
  bool readOnly = false;     // no write bit for the owner
  bool hidden = false;       // name begins with "."
  uint32_t device = 0;  // the file system's device, as the kernel numbers it (12-bit major, 20-bit minor)
  uint64_t inode = 0;
  uint32_t links = 0;  // names of the inode (hard links)
};

// A device as every look-up numbers it: the kernel's own numbers have a 12-bit major and a 20-bit
// minor part, so 32 bits hold both.
constexpr uint32_t PackedDevice(uint32_t major, uint32_t minor) {
  return (major << 20) | (minor & 0xFFFFFu);
}

// The creation time: the birth time, or the last-write time where the file system records none.
inline const FileTimeStamp& CreationTimeOf(const DirectoryEntry& entry) {
  return entry.birthTime.present ? entry.birthTime : entry.lastWriteTime;
}

// Only regular files and folders take part in walks and searches.
inline bool IsFileOrFolder(const DirectoryEntry& entry) {
  return entry.kind == EntryKind::Regular || entry.kind == EntryKind::Directory;
}

}  // namespace ombrell
