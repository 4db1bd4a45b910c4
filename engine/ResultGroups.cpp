/*
 * Sorts result rows into numbered groups by the value the search mode compares, and counts what
 * the groups amount to. GroupRows finds the first row with each row's value and turns those first
 * rows into numbers from 1, with 0 for a row outside any group. MembersOf turns that table round,
 * into the rows of each group, and the counting functions work on either form. Where hard links
 * matter, rows of one inode are taken as one file.
 */
#include "engine/ResultGroups.h"

#include <xxhash.h>

#include <algorithm>
#include <tuple>

#include "engine/EqualGroups.h"
#include "engine/SameEntry.h"

namespace ombrell {
namespace {

// The day of a creation time as its date text has it: year, month and day in one number.
int64_t DayKey(TDateTime value) {
  // The time of day is dropped, so two times on 7 March 2024 both give 20240307.
  const CalendarTime t = DecodeDateTime(value);
  return (static_cast<int64_t>(t.year) * 100 + t.month) * 100 + t.day;
}

// The mode's value of a row as an exact number, where it is one; false outside any group.
bool NumberKey(const TResultRows& rows, std::size_t row, int64_t& key) {
  switch (rows.RunMode) {
    case smNameMatch:
      key = rows.NameNo(row);
      return key != 0;
    case smSizeMatch:
      // A size of 0 is no key, so empty files never form a group.
      key = rows.FileSize(row);
      return key != 0;
    case smContentMatch:
      key = rows.DataNo(row);
      return key != 0;
    case smSimilarImage:
      key = rows.SimilarNo(row);
      return key != 0;
    case smDateMatch:
      // Asked separately, since a date has no value set aside here to mean none, as 0 does for the
      // numbers.
      if (!rows.HasFileDate(row)) return false;
      key = DayKey(rows.FileDate(row));
      return true;
    default:
      return false;
  }
}

uint64_t HashOfExtension(std::string_view text) {
  return XXH3_64bits(text.data(), text.size());
}

// first[k]: the first row of row k's group, kNoGroup outside any group.
bool FirstRows(const TResultRows& rows, const TRowCheckPoint& checkPoint, std::vector<uint32_t>& first) {
  const auto count = static_cast<uint32_t>(rows.Count());
  std::vector<uint8_t> shared;
  auto check = [&checkPoint](uint32_t k) { return !checkPoint || checkPoint(k); };
  if (rows.RunMode == smExtMatch) {
    // The key is only a hash of the extension, and two texts may share one, so the texts
    // themselves are compared as well. In the other modes the key is the exact value and equal
    // keys are enough.
    return FindFirstEqual<uint64_t>(
        count,
        [&rows](uint32_t k, uint64_t& key) {
          const std::string_view ext = rows.Extension(k);
          key = HashOfExtension(ext);
          return !ext.empty();
        },
        [](uint64_t key) { return key; },
        [&rows](uint32_t j, uint32_t k) { return rows.Extension(j) == rows.Extension(k); }, check, first,
        shared);
  }
  return FindFirstEqual<int64_t>(
      count, [&rows](uint32_t k, int64_t& key) { return NumberKey(rows, k, key); },
      [](int64_t key) { return MixBits(static_cast<uint64_t>(key)); },
      [](uint32_t, uint32_t) { return true; }, check, first, shared);
}

}  // namespace

// A counting sort: count the rows of each group, add the counts up to offsets, then place the
// rows. With groupOf 1, 2, 1, 0 the offsets become 0, 2, 3 and the rows 0, 2, 1: group g lies from
// start[g - 1] up to, but not including, start[g]. Rows stay in list order within a group.
TGroupMembers MembersOf(const TRowGroups& groups) {
  TGroupMembers members;
  members.start.assign(groups.count + 1, 0);
  for (uint32_t group : groups.groupOf)
    if (group != 0) ++members.start[group];
  for (uint32_t g = 1; g <= groups.count; ++g)
    members.start[g] += members.start[g - 1];
  members.rows.resize(members.start[groups.count]);
  // A copy that moves on as rows are placed; the offsets themselves must stay for the readers.
  std::vector<uint32_t> next(members.start.begin(), members.start.end() - 1);
  for (uint32_t row = 0; row < groups.groupOf.size(); ++row) {
    const uint32_t group = groups.groupOf[row];
    if (group != 0) members.rows[next[group - 1]++] = row;
  }
  return members;
}

uint32_t SharedGroupCount(const TRowGroups& groups) {
  // Slot 0 gathers the rows outside any group, and the count below starts at 1 to pass over it.
  std::vector<uint32_t> size(groups.count + 1, 0);
  for (uint32_t group : groups.groupOf)
    ++size[group];
  uint32_t shared = 0;
  for (uint32_t g = 1; g <= groups.count; ++g)
    if (size[g] >= 2) ++shared;
  return shared;
}

bool HasGroups(TSearchMode mode) {
  return mode != smNameGiven && mode != smDateGiven;
}

std::optional<TRowGroups> GroupRows(const TResultRows& rows, const TRowCheckPoint& checkPoint) {
  TRowGroups groups;
  groups.groupOf.assign(rows.Count(), 0);
  if (!HasGroups(rows.RunMode)) return groups;
  std::vector<uint32_t> first;
  if (!FirstRows(rows, checkPoint, first)) return std::nullopt;
  for (std::size_t row = 0; row < first.size(); ++row) {
    if (first[row] == kNoGroup) continue;
    // A group's first row comes before its others, so its number is set by the time they copy it:
    // first rows 0, 1, 0 give the groups 1, 2, 1.
    groups.groupOf[row] = first[row] == row ? ++groups.count : groups.groupOf[first[row]];
  }
  return groups;
}

// Answers for two rows without grouping the list, by the same keys as GroupRows. Two rows without
// an extension, or without a key, are not in one group.
bool SameGroup(const TResultRows& rows, std::size_t a, std::size_t b) {
  if (rows.RunMode == smExtMatch) {
    const std::string_view ext = rows.Extension(a);
    return !ext.empty() && ext == rows.Extension(b);
  }
  int64_t keyA = 0;
  int64_t keyB = 0;
  return NumberKey(rows, a, keyA) && NumberKey(rows, b, keyB) && keyA == keyB;
}

uint32_t SharedGroupCount(const TResultRows& rows, const TRowGroups& groups) {
  if (!rows.OneFilePerInode) return SharedGroupCount(groups);
  // A group counts once a row shows another file than the group's first row (OneInode: not a hard
  // link of it, nor it through a mirror).
  std::vector<int64_t> firstRow(groups.count + 1, -1);
  // Marks a group already counted, so that a third file in it does not count again.
  std::vector<bool> two(groups.count + 1, false);
  uint32_t shared = 0;
  for (std::size_t row = 0; row < groups.groupOf.size(); ++row) {
    const uint32_t g = groups.groupOf[row];
    if (g == 0) continue;
    if (firstRow[g] < 0) {
      firstRow[g] = static_cast<int64_t>(row);
    } else if (!two[g] &&
               !OneInode(rows.Identity(row), rows.Identity(static_cast<std::size_t>(firstRow[g])))) {
      two[g] = true;
      ++shared;
    }
  }
  return shared;
}

int64_t BytesFreedByKeepingOne(const TResultRows& rows, const TRowGroups& groups) {
  const TGroupMembers members = MembersOf(groups);
  int64_t freed = 0;
  for (uint32_t g = 1; g <= groups.count; ++g) {
    const std::span<const uint32_t> group = members.RowsOf(g);
    // Rows of one inode (hard links, a mirror) free nothing by one of them going.
    const std::vector<std::size_t> first =
        FirstOfEachInode(group.size(), [&](std::size_t i) { return rows.Identity(group[i]); });
    int64_t total = 0;
    int64_t keptSize = -1;
    int64_t keptFreeable = 0;
    for (std::size_t i = 0; i < group.size(); ++i) {
      // Only the first row of each inode enters the sums.
      if (first[i] != i) continue;
      const int64_t size = rows.Identity(group[i]).size;
      const int64_t freeable = size - rows.SharedBytes(group[i]);  // the bytes it holds alone
      total += freeable;
      // The largest file is taken as the one kept, and among equals the one that would free least.
      // With sizes 100, 100 and 80, of which the second shares 60 bytes, the files hold 100, 40
      // and 80 alone; the second is kept, and 220 - 40 = 180 bytes are freed.
      if (size > keptSize || (size == keptSize && freeable < keptFreeable)) {
        keptSize = size;
        keptFreeable = freeable;
      }
    }
    // A group with a single file adds 0, as its total is just what the kept file holds.
    if (keptSize >= 0) freed += total - keptFreeable;
  }
  return freed;
}

}  // namespace ombrell
