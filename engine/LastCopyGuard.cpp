/*
 * Decides, item by item, whether a group still holds a copy that would survive the act. Each
 * question looks at the kept rows on disk again and compares them with the recorded identity,
 * adjusted for the act's own changes. Granted items are remembered per group and bear on later
 * answers, so ask once per item, right before acting on it.
 */
#include "engine/LastCopyGuard.h"

#include <utility>

#include "engine/CleanupPlan.h"
#include "engine/SameEntry.h"

namespace ombrell {

// The order matters: writing to a file or changing its links moves its change time too, so the
// more telling differences are tested before the full comparison.
TNoCopyReason ChangeOf(const FileIdentity& expected, const std::optional<FileIdentity>& now) {
  if (!now) return TNoCopyReason::Gone;
  if (!now->regular || !SameInode(*now, expected)) return TNoCopyReason::Replaced;
  if (now->size != expected.size || now->modified != expected.modified) return TNoCopyReason::Rewritten;
  if (now->links != expected.links) return TNoCopyReason::Names;
  if (*now != expected) return TNoCopyReason::Attributes;
  return TNoCopyReason::SameFile;
}

TLastCopyGuard::TLastCopyGuard(std::vector<TItem> items, std::vector<std::vector<TGuardedFile>> groups,
                               TFileLookup& lookup)
    : items_(std::move(items)), lookup_(lookup) {
  // A group without kept rows still gets its entry, since items refer to groups by index.
  groups_.reserve(groups.size());
  for (std::vector<TGuardedFile>& kept : groups)
    groups_.push_back(TGroup{std::move(kept), {}});
}

bool TLastCopyGuard::MayActOn(std::size_t item, const OwnChanges& changes) {
  const TItem& given = items_[item];
  if (!given.group) return true;
  TGroup& group = groups_[*given.group];
  for (const TGuardedFile& kept : group.kept) {
    if (!Keeps(group, kept, given.file, changes)) continue;
    // Recorded before the act takes place, so the item counts as acted on even if the act then
    // fails.
    group.actedOn[given.file.identity.inode].push_back(given.file);
    return true;
  }
  heldBack_.push_back(THeldBack{item, WhyNot(group, changes)});
  return false;
}

// Whether `kept` is a copy that stays when `item` goes.
bool TLastCopyGuard::Keeps(const TGroup& group, const TGuardedFile& kept, const TGuardedFile& item,
                           const OwnChanges& changes) {
  if (!kept.identity.regular) return false;
  const std::optional<FileIdentity> now = lookup_.FileAt(kept.path);
  if (!now || *now != changes.Expected(kept.identity)) return false;
  return !OneFile(kept.path, kept.identity, item.path, item.identity, lookup_) && !ActedOn(group, kept);
}

bool TLastCopyGuard::ActedOn(const TGroup& group, const TGuardedFile& file) {
  // The inode number only narrows the search, as two file systems can use the same one; OneFile
  // decides.
  const auto same = group.actedOn.find(file.identity.inode);
  if (same == group.actedOn.end()) return false;
  for (const TGuardedFile& acted : same->second)
    if (OneFile(file.path, file.identity, acted.path, acted.identity, lookup_)) return true;
  return false;
}

// Explains the first kept row only, even if others failed for different reasons.
TNoCopyReason TLastCopyGuard::WhyNot(const TGroup& group, const OwnChanges& changes) {
  if (group.kept.empty()) return TNoCopyReason::AllChecked;
  const TGuardedFile& first = group.kept.front();
  return ChangeOf(changes.Expected(first.identity), lookup_.FileAt(first.path));
}

std::vector<std::string> TLastCopyGuard::HeldBackPaths() const {
  std::vector<std::string> paths;
  paths.reserve(heldBack_.size());
  for (const THeldBack& held : heldBack_)
    paths.push_back(items_[held.item].file.path);
  return paths;
}

}  // namespace ombrell
