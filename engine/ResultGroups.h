#pragma once
// The groups of a result list and the check marks built on them. A group is the set of rows that
// share the run's mode value: the name number, the size, the content number, the creation-date
// text, the extension or the similar-picture number. The two modes that look for a given name or date have no
// groups.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "engine/ResultRows.h"
#include "engine/SearchMode.h"

namespace ombrell {

bool HasGroups(TSearchMode mode);

struct TRowGroups {
  // Each row's group, numbered from 1 in the order in which the groups' first rows come in the
  // list; 0 for a row outside any group.
  std::vector<uint32_t> groupOf;
  uint32_t count = 0;
};

// Called with a row index before that row is looked at; false stops the work.
using TRowCheckPoint = std::function<bool(std::size_t row)>;

// The groups of the rows in the list's current order, by rows.RunMode; nothing when stopped.
std::optional<TRowGroups> GroupRows(const TResultRows& rows, const TRowCheckPoint& checkPoint = {});

// Whether two rows share a group (a row outside any group shares none).
bool SameGroup(const TResultRows& rows, std::size_t a, std::size_t b);

// The rows of each group in list order, flattened: group g's rows (g from 1) are
// rows[start[g - 1] .. start[g]).
struct TGroupMembers {
  std::vector<uint32_t> start;
  std::vector<uint32_t> rows;
  // The rows of group g (from 1), in list order.
  std::span<const uint32_t> RowsOf(uint32_t g) const {
    return std::span<const uint32_t>(rows).subspan(start[g - 1], start[g] - start[g - 1]);
  }
};

TGroupMembers MembersOf(const TRowGroups& groups);

// The groups of two rows or more: a row alone in the list is no longer one of duplicates.
uint32_t SharedGroupCount(const TRowGroups& groups);
// The same, where the rows count the names of one file as one member (OneFilePerInode): the
// groups of two files or more.
uint32_t SharedGroupCount(const TResultRows& rows, const TRowGroups& groups);

// The bytes that keeping one file of each group would free: in every group, the bytes of its
// distinct files (rows naming the same inode count once) but those of the one kept, the largest.
// The bytes a file shares with other files (SharedBytes) free nothing and count as none; of files
// of one size, the one kept is one that frees the least.
int64_t BytesFreedByKeepingOne(const TResultRows& rows, const TRowGroups& groups);

}  // namespace ombrell
