#include "platform/core/FileIdentity.h"

#include <limits>

#include "platform/core/PathInfo.h"

namespace ombrell {

int64_t NanosecondsOf(const FileTimeStamp& stamp) {
  constexpr int64_t kPerSecond = 1'000'000'000;
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  if (!stamp.present) return 0;
  if (stamp.seconds > (kMax - stamp.nanoseconds) / kPerSecond) return kMax;
  if (stamp.seconds < kMin / kPerSecond + 1) return kMin;
  return stamp.seconds * kPerSecond + stamp.nanoseconds;
}

FileIdentity IdentityOf(const DirectoryEntry& entry) {
  FileIdentity identity;
  identity.inode = entry.inode;
  identity.size = entry.size;
  identity.modified = NanosecondsOf(entry.lastWriteTime);
  identity.device = entry.device;
  identity.regular = entry.kind == EntryKind::Regular;
  return identity;
}

std::optional<FileIdentity> CurrentIdentity(const std::string& path) {
  DirectoryEntry entry;
  if (!LookupPath(path, entry, false)) return std::nullopt;
  return IdentityOf(entry);
}

}  // namespace ombrell
