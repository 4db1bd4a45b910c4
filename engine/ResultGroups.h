#pragma once
// The groups of a result list and the check marks built on them. A group is the set of rows that
// share the run's mode value: the name number, the size, the content number, the creation-date
// text or the extension. The two modes that look for a given name or date have no groups.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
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

enum class TKeepRule {
  First,    // the first row in the list's order
  Oldest,   // the earliest creation time
  Newest,   // the latest creation time
  Shortest  // the fewest bytes of path
};

// A check mark for every row: the kept row of each group unchecked (ties go to the first in the
// list), the other rows of a group checked, rows outside any group unchecked.
std::vector<bool> KeepOneMarks(const TResultRows& rows, const TRowGroups& groups, TKeepRule rule);

// The check marks after checking every row whose path begins with folder (which ends with the
// delimiter): the files in that folder or below it. Where that would check every row of a group,
// the first of the rows it checks there, in the list's order, stays unchecked. Rows outside the
// folder keep their marks.
std::vector<bool> CheckInFolderMarks(const TResultRows& rows, const TRowGroups& groups,
                                     std::string_view folder);

// Whether a row's file still is as the search found it.
using TRowUnchanged = std::function<bool(std::size_t row)>;

// The first row, in the list's order, of every group whose rows are all checked. With unchanged
// given, only the rows whose files are still as the search found them count as copies: a group is
// taken when it has such rows and all of them are checked, and its first such row is returned
// (the first row of a group may no longer hold what the others do).
std::vector<std::size_t> FirstRowsOfWholeCheckedGroups(const TResultRows& rows, const TRowGroups& groups,
                                                       const TRowUnchanged& unchanged = {});

// The bytes that keeping one file of each group would free: in every group, the sizes of its
// distinct files (rows naming the same inode count once) but the largest.
int64_t BytesFreedByKeepingOne(const TResultRows& rows, const TRowGroups& groups);

}  // namespace ombrell
