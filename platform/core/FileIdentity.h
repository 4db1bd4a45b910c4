#pragma once
// What tells one state of a file from another: the same device, inode, size and modification
// time (to the nanosecond) of a regular file mean that nothing has changed or replaced it.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/core/DirectoryEntry.h"

namespace ombrell {

struct FileIdentity {
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t modified = 0;  // nanoseconds since 1970-01-01 UTC, held at the ends of that range
  uint32_t device = 0;
  bool regular = false;

  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The modification time of a stamp in nanoseconds, held at the ends of the 64-bit range.
int64_t NanosecondsOf(const FileTimeStamp& stamp);

FileIdentity IdentityOf(const DirectoryEntry& entry);

// The identity of whatever is at path now, a final symbolic link not followed (a link is not a
// regular file); nothing when nothing is there.
std::optional<FileIdentity> CurrentIdentity(const std::string& path);

}  // namespace ombrell
