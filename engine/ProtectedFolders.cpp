/*
 * Keeps a list of folders and, beside it, the set of identities of those that are found at
 * present. Adding, restoring, refreshing and removing change the list first and then rebuild the
 * set through CollectFound; the two cover questions read the set alone. A path is covered when one
 * of the folders above it, as the lookup reports them, has an identity in the set.
 */
#include "engine/ProtectedFolders.h"

#include <algorithm>

#include "platform/core/FileSystemKey.h"
#include "platform/core/PathInfo.h"

namespace ombrell {

bool TProtectedFolders::Add(const std::string& given, TFolderLookup& lookup) {
  const std::string folder(WithoutTrailingDelimiters(given));
  const std::optional<FolderIdentity> identity = lookup.FolderOf(folder);
  if (!identity) return false;
  std::string fileSystem = lookup.FileSystemOf(folder, identity->device);
  const auto same = [&](const TProtectedFolder& entry) {
    return IsEntrysFolder(entry, *identity, fileSystem);
  };
  const auto known = std::find_if(entries_.begin(), entries_.end(), same);
  if (known != entries_.end()) {
    // A missing entry of the same folder is found again, under the path it has now.
    if (!known->found) *known = {folder, *identity, std::move(fileSystem), true};
  } else {
    entries_.push_back({folder, *identity, std::move(fileSystem), true});
  }
  CollectFound();
  return true;
}

void TProtectedFolders::Restore(std::vector<TProtectedFolder> entries, TFolderLookup& lookup) {
  entries_ = std::move(entries);
  Refresh(lookup);
}

// A folder found takes the device it is on now, and the key of its file system as it is told now
// (where only its device was recorded before).
void TProtectedFolders::Refresh(TFolderLookup& lookup) {
  for (TProtectedFolder& entry : entries_) {
    const std::optional<FolderIdentity> now = lookup.FolderOf(entry.path);
    // Cleared first: both early exits below leave the entry missing, with its recorded identity
    // untouched for a later refresh.
    entry.found = false;
    // The inode is compared before the file system's key is asked for, which spares that lookup
    // when another folder stands at the path.
    if (!now || now->inode != entry.identity.inode) continue;
    std::string fileSystem = lookup.FileSystemOf(entry.path, now->device);
    if (!IsEntrysFolder(entry, *now, fileSystem)) continue;
    entry.found = true;
    // A folder recorded as inode 77 on device 5 that is now on device 9, with its file system
    // recognized, gets device 9 here; the set is matched by device and inode, so the old number
    // would cover nothing.
    entry.identity.device = now->device;
    entry.fileSystem = std::move(fileSystem);
  }
  CollectFound();
}

bool TProtectedFolders::IsEntrysFolder(const TProtectedFolder& entry, const FolderIdentity& identity,
                                       std::string_view fileSystem) {
  // An inode number is unique only within its file system, so both have to agree.
  return entry.identity.inode == identity.inode &&
         SameFileSystem(entry.fileSystem, identity.device, fileSystem);
}

void TProtectedFolders::Remove(std::size_t index) {
  if (index >= entries_.size()) return;
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(index));
  CollectFound();
}

void TProtectedFolders::Clear() {
  entries_.clear();
  found_.clear();
}

void TProtectedFolders::CollectFound() {
  found_.clear();
  for (const TProtectedFolder& entry : entries_)
    if (entry.found) found_.insert(entry.identity);
}

bool TProtectedFolders::Covers(std::string_view path, TFolderLookup& lookup) const {
  if (found_.empty()) return false;
  // The search starts at the file's parent, while CoversFolder starts at the folder itself, which
  // may be the protected one.
  const std::vector<FolderIdentity> above = lookup.FoldersAbove(ParentPath(path));
  return std::any_of(above.begin(), above.end(),
                     [this](const FolderIdentity& folder) { return found_.contains(folder); });
}

bool TProtectedFolders::CoversFolder(std::string_view folder, TFolderLookup& lookup) const {
  if (found_.empty()) return false;
  const std::vector<FolderIdentity> above = lookup.FoldersAbove(std::string(folder));
  return std::any_of(above.begin(), above.end(),
                     [this](const FolderIdentity& found) { return found_.contains(found); });
}

}  // namespace ombrell
