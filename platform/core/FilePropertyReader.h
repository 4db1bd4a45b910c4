#pragma once
// The facts of one path for a property window: kind, size, times, owner, group and access
// rights. A final symbolic link is described, never followed.
#include <cstdint>
#include <string>

#include "platform/core/DirectoryEntry.h"

namespace ombrell {

enum class FileKind : uint8_t {
  Regular,
  Directory,
  SymbolicLink,
  Fifo,
  Socket,
  CharacterDevice,
  BlockDevice,
  Unknown
};

// Why a path could not be read.
enum class FileReadFailure : uint8_t { None, NotFound, AccessDenied, Other };

struct FileProperties {
  std::string path;  // raw bytes, as asked for
  FileReadFailure failure = FileReadFailure::None;
  int errorNumber = 0;  // the system's code when failure is Other

  FileKind kind = FileKind::Unknown;
  std::string linkTarget;  // raw bytes; only for a symbolic link
  uint64_t size = 0;
  FileTimeStamp birthTime;  // absent where the file system records none
  FileTimeStamp modificationTime;
  FileTimeStamp accessTime;
  uint32_t ownerId = 0;
  uint32_t groupId = 0;
  std::string ownerName;  // empty when the id has no name on this system
  std::string groupName;
  uint32_t mode = 0;  // permission bits with set-id and sticky bits (07777)

  bool Readable() const { return failure == FileReadFailure::None; }
};

// Reads the facts of path (which may be longer than the system's single-lookup limit).
FileProperties ReadFileProperties(const std::string& path);

// "rwxr-xr-x" with s/S and t/T for the set-id and sticky bits.
std::string PermissionText(uint32_t mode);

// The permission bits as four octal digits: "0755", "4755".
std::string OctalPermissionText(uint32_t mode);

}  // namespace ombrell
