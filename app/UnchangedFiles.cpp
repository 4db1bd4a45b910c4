/*
 * Compares the identity recorded for a result row with the file's current one and caches the
 * verdict by path, so later changes on disk go unseen.
 */
#include "app/UnchangedFiles.h"

#include <optional>

#include "platform/core/FileIdentity.h"

namespace ombrell {

bool UnchangedFiles::operator()(std::size_t row) {
  std::string path(rows_.Caption(row));
  if (const auto known = known_.find(path); known != known_.end()) return known->second;
  const FileIdentity recorded = rows_.Identity(row);
  const std::optional<FileIdentity> now = CurrentIdentity(path);
  const bool same = recorded.regular && now && *now == recorded;
  known_.emplace(std::move(path), same);
  return same;
}

}  // namespace ombrell
