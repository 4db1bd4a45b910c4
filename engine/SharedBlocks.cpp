/*
 * Gathers what the file system says of shared blocks into two results: byte counts stored in the
 * rows, and a layout value per row kept in layouts_. GroupsOnSharedBlocks only compares those kept
 * values, so Read has to run on the rows first. ReadSharedBlocksAgain refreshes the byte counts
 * through a reader of its own, whose layouts are dropped.
 */
#include "engine/SharedBlocks.h"

#include <string>
#include <string_view>
#include <unordered_set>

#include "platform/core/ExtentMap.h"

namespace ombrell {

void TSharedBlocks::Read(TResultRows& rows, std::size_t row) {
  if (layouts_.size() <= row) layouts_.resize(rows.Count(), 0);
  const FileIdentity& file = rows.Identity(row);
  if (!file.regular) return;
  const std::string path(rows.Caption(row));
  // MayShareBlocks is asked once per device, with the first regular file met there; its answer
  // serves the device's other files.
  auto known = mayShare_.find(file.device);
  if (known == mayShare_.end()) known = mayShare_.emplace(file.device, MayShareBlocks(path)).first;
  if (!known->second) return;
  const std::optional<ExtentSummary> extents = SummariseExtents(path, file);
  if (!extents || extents->sharedBytes <= 0) return;
  rows.SetSharedBytes(file, extents->sharedBytes);
  // A file sharing 4096 of its 8192 bytes gets no layout here, nor does an empty one, and a single
  // layout of 0 keeps the whole group from counting.
  if (file.size > 0 && extents->sharedBytes >= file.size) layouts_[row] = extents->layout;
}

std::vector<bool> TSharedBlocks::GroupsOnSharedBlocks(const TResultRows& rows, const TRowGroups& groups,
                                                      uint32_t& count) const {
  std::vector<bool> shared(rows.Count(), false);
  count = 0;
  const TGroupMembers members = MembersOf(groups);
  const auto layoutOf = [this](uint32_t row) { return row < layouts_.size() ? layouts_[row] : 0; };
  for (uint32_t g = 1; g <= groups.count; ++g) {
    const std::span<const uint32_t> group = members.RowsOf(g);
    const uint64_t layout = layoutOf(group.front());
    if (layout == 0 || group.size() < 2) continue;
    bool same = true;
    for (const uint32_t row : group)
      same = same && layoutOf(row) == layout;
    if (!same) continue;
    ++count;
    for (const uint32_t row : group)
      shared[row] = true;
  }
  return shared;
}

void ReadSharedBlocksAgain(TResultRows& rows, const std::vector<std::string>& paths) {
  if (paths.empty()) return;
  // The views point into paths, which outlives the set.
  const std::unordered_set<std::string_view> wanted(paths.begin(), paths.end());
  TSharedBlocks blocks;
  for (std::size_t row = 0; row < rows.Count(); ++row)
    if (wanted.contains(rows.Caption(row))) blocks.Read(rows, row);
}

}  // namespace ombrell
