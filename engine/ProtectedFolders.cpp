#include "engine/ProtectedFolders.h"

#include <algorithm>

#include "platform/core/PathInfo.h"

namespace ombrell {

bool TProtectedFolders::Add(const std::string& given, TFolderLookup& lookup) {
  const std::string folder(WithoutTrailingDelimiters(given));
  const std::optional<FolderIdentity> identity = lookup.FolderOf(folder);
  if (!identity) return false;
  const auto same = [&identity](const TProtectedFolder& entry) { return entry.identity == *identity; };
  const auto known = std::find_if(entries_.begin(), entries_.end(), same);
  if (known != entries_.end()) {
    // A missing entry of the same folder is found again, under the path it has now.
    if (!known->found) *known = {folder, *identity, true};
  } else {
    entries_.push_back({folder, *identity, true});
  }
  CollectFound();
  return true;
}

void TProtectedFolders::Restore(std::vector<TProtectedFolder> entries, TFolderLookup& lookup) {
  entries_ = std::move(entries);
  Refresh(lookup);
}

void TProtectedFolders::Refresh(TFolderLookup& lookup) {
  for (TProtectedFolder& entry : entries_) {
    const std::optional<FolderIdentity> now = lookup.FolderOf(entry.path);
    entry.found = now && *now == entry.identity;
  }
  CollectFound();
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
