#include "engine/FolderSet.h"

#include "platform/core/Paths.h"

namespace ombrell {

TFolderSet::TFolderSet(const std::vector<std::string>& folders) {
  for (const std::string& folder : folders)
    Add(folder);
}

void TFolderSet::Add(std::string folder) {
  if (folder.empty()) return;
  if (folder.back() != kPathDelimiterChar) folder.push_back(kPathDelimiterChar);
  folders_.insert(std::move(folder));
}

bool TFolderSet::Covers(std::string_view path) const {
  if (folders_.empty()) return false;
  // Each folder on the way down, its delimiter included, is looked for whole.
  for (std::size_t cut = path.find(kPathDelimiterChar); cut != std::string_view::npos;
       cut = path.find(kPathDelimiterChar, cut + 1)) {
    if (folders_.contains(path.substr(0, cut + 1))) return true;
  }
  return false;
}

}  // namespace ombrell
