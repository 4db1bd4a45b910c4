#pragma once
// What the file system says of the blocks of a content-mode result list's files: the bytes each
// file shares with others (kept in the rows, so that copies already sharing their blocks count as
// nothing to free), and which groups lie wholly on the very same blocks (nothing to gain from
// them at all). Only files on file systems that share blocks (Btrfs, XFS) are looked at.
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/ResultGroups.h"
#include "engine/ResultRows.h"

namespace ombrell {

class TSharedBlocks {
 public:
  // Reads the extents of the row's file and tells the rows the bytes it shares.
  void Read(TResultRows& rows, std::size_t row);
  // The rows of the groups whose every file shares all its blocks, and shares the same ones, as
  // read (rows not read count as not shared); and how many groups those are.
  std::vector<bool> GroupsOnSharedBlocks(const TResultRows& rows, const TRowGroups& groups,
                                         uint32_t& count) const;

 private:
  std::unordered_map<uint32_t, bool> mayShare_;  // by device
  std::vector<uint64_t> layouts_;                // by row: the layout of a wholly shared file, else 0
};

// Reads again what the file system says of the blocks of the rows whose files are at the given
// paths (after they were made shared copies), so that what keeping one would free counts them.
void ReadSharedBlocksAgain(TResultRows& rows, const std::vector<std::string>& paths);

}  // namespace ombrell
