/*
 * Keeps folder texts with their final delimiter beside a sorted list of their distinct lengths, so
 * that Covers makes at most one hash lookup per length, however many folders there are.
 */
#include "engine/FolderSet.h"

#include <algorithm>

#include "platform/core/Paths.h"

namespace ombrell {

TFolderSet::TFolderSet(const std::vector<std::string>& folders) {
  for (const std::string& folder : folders)
    Add(folder);
}

void TFolderSet::Add(std::string folder) {
  if (folder.empty()) return;
  if (folder.back() != kPathDelimiterChar) folder.push_back(kPathDelimiterChar);
  const std::size_t length = folder.size();
  if (!folders_.insert(std::move(folder)).second) return;
  const auto at = std::lower_bound(lengths_.begin(), lengths_.end(), length);
  if (at == lengths_.end() || *at != length) lengths_.insert(at, length);
}

std::vector<std::string> TFolderSet::Folders() const {
  std::vector<std::string> folders(folders_.begin(), folders_.end());
  std::sort(folders.begin(), folders.end());
  return folders;
}

bool TFolderSet::Covers(std::string_view path) const {
  // A folder on the way down, its delimiter included, as long as one of the set's.
  for (const std::size_t length : lengths_) {
    // With "/a/b/" in the set the length is 5: "/a/b/x" is cut to "/a/b/" and found, "/a/bc/x" has
    // no delimiter at index 4, and "/a/b" is too short.
    if (length > path.size()) break;
    if (path[length - 1] == kPathDelimiterChar && folders_.contains(path.substr(0, length))) return true;
  }
  return false;
}

}  // namespace ombrell
