/*
 * Reduces directory entries to plain numbers that can be compared field by field. Stamps become
 * signed nanosecond counts, held at the range's ends instead of overflowing, and a fresh look-up
 * of a path goes through the same conversion as an entry already at hand, so the two results are
 * comparable.
 */
#include "platform/core/FileIdentity.h"

#include <algorithm>
#include <limits>

#include "platform/core/PathInfo.h"

namespace ombrell {

namespace {

constexpr int64_t kPerSecond = 1'000'000'000;
constexpr uint32_t kMaxLinks = (1u << 30) - 1;  // what FileIdentity::links holds

}  // namespace

int64_t NanosecondsOf(const FileTimeStamp& stamp) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  // An absent stamp reads the same as 1970 itself, so presence has to be kept apart, as
  // hasBirthTime does.
  if (!stamp.present) return 0;
  if (stamp.seconds > (kMax - stamp.nanoseconds) / kPerSecond) return kMax;
  // The division truncates toward zero, which makes the lowest second converted -9,223,372,035;
  // the product below cannot overflow.
  if (stamp.seconds < kMin / kPerSecond + 1) return kMin;
  return stamp.seconds * kPerSecond + stamp.nanoseconds;
}

FileTimeStamp StampOfNanoseconds(int64_t nanoseconds) {
  int64_t seconds = nanoseconds / kPerSecond;
  int64_t rest = nanoseconds % kPerSecond;
  // For -1 the division gives 0 seconds and a rest of -1, which becomes second -1 with 999,999,999
  // nanoseconds.
  if (rest < 0) {
    rest += kPerSecond;
    --seconds;
  }
  return FileTimeStamp{true, seconds, static_cast<int32_t>(rest)};
}

FileIdentity IdentityOf(const DirectoryEntry& entry) {
  FileIdentity identity;
  identity.inode = entry.inode;
  identity.size = entry.size;
  identity.modified = NanosecondsOf(entry.lastWriteTime);
  identity.changed = NanosecondsOf(entry.changeTime);
  identity.created = NanosecondsOf(CreationTimeOf(entry));
  identity.device = entry.device;
  // Unclamped, a count of 1 << 30 would be stored in the 30 bits as 0.
  identity.links = std::min<uint32_t>(entry.links, kMaxLinks);
  identity.regular = entry.kind == EntryKind::Regular;
  identity.hasBirthTime = entry.birthTime.present;
  return identity;
}

bool MirroredInode(const FileIdentity& a, const FileIdentity& b) {
  if (!a.regular || !b.regular || a.device == b.device) return false;
  if (a.hasBirthTime && b.hasBirthTime && a.created != b.created) return false;
  return a.inode == b.inode && a.size == b.size && a.modified == b.modified && a.changed == b.changed;
}

std::optional<FileIdentity> CurrentIdentity(const std::string& path) {
  DirectoryEntry entry;
  if (!LookupPath(path, entry, false)) return std::nullopt;
  return IdentityOf(entry);
}

std::optional<FolderIdentity> CurrentFolderIdentity(const std::string& folder) {
  DirectoryEntry entry;
  if (!LookupPath(folder, entry, true) || entry.kind != EntryKind::Directory) return std::nullopt;
  return FolderIdentity{entry.device, entry.inode};
}

}  // namespace ombrell
