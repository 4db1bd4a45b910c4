/*
 * Decides what may happen to the checked rows by comparing what they recorded with what a
 * TFileLookup finds at their paths. TCleanupPlan asks for a row's state once and keeps the answer,
 * so its marks, remaining copies and orders agree with each other for as long as the plan lives.
 * Groups count from 1, and group 0 stands for rows outside any group. The free functions serve the
 * time around and after an act: HoldBack takes guarded items out of an order, RowsToRemoveAfter
 * picks the rows that leave the list, and RecordActsOnCopies writes new identities into the rows.
 */
#include "engine/CleanupPlan.h"

#include <algorithm>
#include <map>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "engine/EqualGroups.h"
#include "engine/FolderSet.h"
#include "platform/core/PathInfo.h"
#include "platform/core/Paths.h"

namespace ombrell {
namespace {

// Lies outside the values of TRowState, which start at 0, so one byte per row holds either.
constexpr int8_t kNotLookedUp = -1;

// Whether the rule keeps row a rather than row b (a strict order: equal rows are neither).
bool Better(const TResultRows& rows, TKeepRule rule, std::size_t a, std::size_t b) {
  switch (rule) {
    // No row beats another, so the stable sort in FirstUnchangedBy leaves the list order as it is.
    case TKeepRule::First:
      return false;
    case TKeepRule::Oldest:
      return rows.Identity(a).created < rows.Identity(b).created;
    case TKeepRule::Newest:
      return rows.Identity(a).created > rows.Identity(b).created;
    case TKeepRule::Shortest:
      return rows.Caption(a).size() < rows.Caption(b).size();
    case TKeepRule::Largest:
      // The size is compared only between pictures with equal pixel counts.
      if (rows.Pixels(a) != rows.Pixels(b)) return rows.Pixels(a) > rows.Pixels(b);
      return rows.Identity(a).size > rows.Identity(b).size;
  }
  return false;
}

using TInodeKey = std::pair<uint32_t, uint64_t>;

TInodeKey KeyOf(const FileIdentity& file) {
  return {file.device, file.inode};
}

}  // namespace

bool KeepRuleApplies(TKeepRule rule, TSearchMode mode) {
  if (!HasGroups(mode)) return false;
  return rule != TKeepRule::Largest || mode == smSimilarImage;
}

bool GroupsShareBytes(TSearchMode mode) {
  return mode == smContentMatch;
}

std::optional<FileIdentity> TDiskLookup::FileAt(const std::string& path) {
  if (const auto known = files_.find(path); known != files_.end()) return known->second;
  const std::optional<FileIdentity> identity = CurrentIdentity(path);
  // An empty answer is stored as well, so a path with nothing there is also looked up just once.
  files_.emplace(path, identity);
  return identity;
}

std::optional<FolderIdentity> TDiskLookup::FolderOf(const std::string& folder) {
  return folders_.FolderOf(folder);
}

std::vector<FolderIdentity> TDiskLookup::FoldersAbove(const std::string& folder) {
  return folders_.FoldersAbove(folder);
}

std::optional<FileIdentity> TLiveDiskLookup::FileAt(const std::string& path) {
  return CurrentIdentity(path);
}

std::optional<FolderIdentity> TLiveDiskLookup::FolderOf(const std::string& folder) {
  return CurrentFolderIdentity(folder);
}

std::vector<FolderIdentity> TLiveDiskLookup::FoldersAbove(const std::string& folder) {
  return FolderAncestry().Of(folder);
}

// states_ gets its length here and is indexed by row without a check, which is why the rows must
// not grow while the plan is used.
TCleanupPlan::TCleanupPlan(const TResultRows& rows, const TRowGroups& groups, TFileLookup& lookup)
    : rows_(rows),
      groups_(groups),
      lookup_(lookup),
      members_(MembersOf(groups)),
      states_(rows.Count(), kNotLookedUp) {}

TRowState TCleanupPlan::StateOf(std::size_t row) {
  if (states_[row] == kNotLookedUp) {
    const FileIdentity& recorded = rows_.Identity(row);
    const std::optional<FileIdentity> now = lookup_.FileAt(std::string(rows_.Caption(row)));
    TRowState state = TRowState::Gone;
    // A row whose recorded identity is not regular can never be Unchanged, even if the same thing
    // is still there; it counts as Changed and so is not put among the files to act on.
    if (now) state = recorded.regular && *now == recorded ? TRowState::Unchanged : TRowState::Changed;
    states_[row] = static_cast<int8_t>(state);
  }
  return static_cast<TRowState>(states_[row]);
}

// The unprotected rows of the group (all of them where every one is protected) ordered by better
// (a stable order: ties stay in list order), then the first whose file is unchanged; the first of
// that order where none is.
template <class Pick>
std::size_t TCleanupPlan::FirstUnchangedBy(uint32_t group, Pick better) {
  // The group must have at least one row, as the last line takes the front of the order. With
  // Oldest and creation times 30, 10, 20 for rows 0, 1, 2, the order is 1, 2, 0; if the file of
  // row 1 is gone, row 2 is returned and row 0 is never looked up.
  const std::span<const uint32_t> members = members_.RowsOf(group);
  std::vector<uint32_t> order;
  for (const uint32_t row : members)
    if (!rows_.Protected(row)) order.push_back(row);
  if (order.empty()) order.assign(members.begin(), members.end());
  std::stable_sort(order.begin(), order.end(), [&better](uint32_t a, uint32_t b) { return better(a, b); });
  for (uint32_t row : order)
    if (StateOf(row) == TRowState::Unchanged) return row;
  return order.front();
}

// A protected row whose file has changed or is gone does not count here, so KeptRow then falls
// back to the rule.
std::optional<std::size_t> TCleanupPlan::ProtectedCopy(uint32_t group) {
  for (const uint32_t row : members_.RowsOf(group))
    if (rows_.Protected(row) && StateOf(row) == TRowState::Unchanged) return row;
  return std::nullopt;
}

std::size_t TCleanupPlan::KeptRow(uint32_t group, TKeepRule rule) {
  if (const std::optional<std::size_t> kept = ProtectedCopy(group)) return *kept;
  return FirstUnchangedBy(group, [this, rule](uint32_t a, uint32_t b) { return Better(rows_, rule, a, b); });
}

std::vector<bool> TCleanupPlan::KeepOneMarks(TKeepRule rule) {
  std::vector<bool> marks(rows_.Count(), false);
  for (uint32_t g = 1; g <= groups_.count; ++g) {
    const std::size_t kept = KeptRow(g, rule);
    const FileIdentity& keptFile = rows_.Identity(kept);
    // In a group of rows 2, 5 and 7 where 5 is kept and 7 is a hard link of it, only row 2 is
    // marked. The inode test uses the recorded identities and is skipped when the kept one is not
    // regular, as its inode then identifies no file found by the search.
    for (const uint32_t row : members_.RowsOf(g))
      marks[row] = row != kept && !rows_.Protected(row) && !rows_.Changed(row) &&
                   !(keptFile.regular && OneInode(rows_.Identity(row), keptFile));
  }
  return marks;
}

std::vector<bool> TCleanupPlan::CheckInFolderMarks(const std::vector<std::string>& folders) {
  const TFolderSet folderSet(folders);
  std::vector<bool> marks(rows_.Count());
  std::vector<bool> inFolder(rows_.Count());
  for (std::size_t row = 0; row < rows_.Count(); ++row) {
    inFolder[row] = !rows_.Protected(row) && !rows_.Changed(row) && folderSet.Covers(rows_.Caption(row));
    // Starts from the present check marks, so that the group test below sees both the old and the
    // new ones.
    marks[row] = inFolder[row] || rows_.Checked(row);
  }
  for (uint32_t g = 1; g <= groups_.count; ++g) {
    const std::span<const uint32_t> members = members_.RowsOf(g);
    // Say row 3 was checked before and row 4 lies in a folder, and they form a group: both would
    // be marked, so row 4 loses its mark and row 3 keeps its own. A group checked completely with
    // no row in the folders stays as the user left it.
    if (!std::all_of(members.begin(), members.end(), [&marks](uint32_t row) { return marks[row]; })) continue;
    std::optional<uint32_t> first;
    for (const uint32_t row : members) {
      if (!inFolder[row]) continue;
      if (!first) first = row;
      if (StateOf(row) == TRowState::Unchanged) {
        first = row;
        break;
      }
    }
    if (first) marks[*first] = false;
  }
  return marks;
}

bool TCleanupPlan::GroupsAreCopies() const {
  return rows_.RunMode == smContentMatch || rows_.RunMode == smSimilarImage;
}

bool TCleanupPlan::GroupsShareBytes() const {
  // The qualified name is needed: inside the class the member of the same name hides the free
  // function.
  return ombrell::GroupsShareBytes(rows_.RunMode);
}

bool TCleanupPlan::SameEntryRows(std::size_t a, std::size_t b) {
  return OneFile(rows_.Caption(a), rows_.Identity(a), rows_.Caption(b), rows_.Identity(b), lookup_);
}

// An unchecked row is no copy if it leads to the same entry as a checked file that goes, because
// removing that file takes it away too. The files that go are therefore collected first, over the
// whole group, before any candidate is judged.
std::vector<std::size_t> TCleanupPlan::RemainingCopies(uint32_t group, bool firstOnly) {
  const std::span<const uint32_t> members = members_.RowsOf(group);
  std::vector<uint32_t> going;
  for (const uint32_t row : members)
    if (rows_.Checked(row) && StateOf(row) == TRowState::Unchanged) going.push_back(row);
  std::vector<std::size_t> copies;
  for (const uint32_t row : members) {
    if (rows_.Checked(row) || StateOf(row) != TRowState::Unchanged) continue;
    if (std::none_of(going.begin(), going.end(), [&](uint32_t gone) { return SameEntryRows(row, gone); })) {
      copies.push_back(row);
      if (firstOnly) break;
    }
  }
  return copies;
}

std::optional<std::size_t> TCleanupPlan::RemainingCopy(uint32_t group) {
  const std::vector<std::size_t> copies = RemainingCopies(group, true);
  if (copies.empty()) return std::nullopt;
  return copies.front();
}

std::size_t TCleanupPlan::NearestCopy(const std::vector<std::size_t>& copies, std::size_t row) const {
  // A hard link or a shared copy can only be made within one file system.
  const uint32_t device = rows_.Identity(row).device;
  // With the row on device 2 and copies on devices 1, 2 and 2, the second copy is taken. If none
  // matches, the first is returned all the same, so a pair may span two file systems.
  const auto near = std::find_if(copies.begin(), copies.end(),
                                 [&](std::size_t copy) { return rows_.Identity(copy).device == device; });
  return near != copies.end() ? *near : copies.front();
}
std::vector<uint32_t> TCleanupPlan::GroupsWithoutACopy() {
  std::vector<uint32_t> result;
  if (!GroupsAreCopies()) return result;
  // Only groups with a checked row can lose anything; the others cost no look-up.
  std::vector<bool> anyChecked(groups_.count + 1, false);
  // Rows outside any group set element 0, which the loop below never reads, as it starts at 1;
  // hence the one extra element.
  for (std::size_t row = 0; row < groups_.groupOf.size(); ++row)
    if (rows_.Checked(row)) anyChecked[groups_.groupOf[row]] = true;
  for (uint32_t g = 1; g <= groups_.count; ++g) {
    if (!anyChecked[g]) continue;
    const std::span<const uint32_t> members = members_.RowsOf(g);
    // A group whose checked files are all changed or gone loses nothing through the act, so it is
    // not reported.
    const bool anyGoes = std::any_of(members.begin(), members.end(), [this](uint32_t row) {
      return rows_.Checked(row) && StateOf(row) == TRowState::Unchanged;
    });
    if (anyGoes && !RemainingCopy(g)) result.push_back(g);
  }
  return result;
}

std::vector<std::size_t> TCleanupPlan::RowsToKeepOneCopy() {
  std::vector<std::size_t> keep;
  for (uint32_t g : GroupsWithoutACopy()) {
    const std::span<const uint32_t> members = members_.RowsOf(g);
    // The row found may itself be unchecked, when it is another path to a checked file. The loop
    // below then adds that checked row, without which the file would still go.
    const auto kept = std::find_if(members.begin(), members.end(),
                                   [this](uint32_t row) { return StateOf(row) == TRowState::Unchanged; });
    if (kept == members.end()) continue;
    keep.push_back(*kept);
    for (const uint32_t row : members)
      if (row != *kept && rows_.Checked(row) && SameEntryRows(row, *kept)) keep.push_back(row);
  }
  // The rows were gathered group by group, and groups can interleave in the list, so sorting
  // restores the list order.
  std::sort(keep.begin(), keep.end());
  return keep;
}

bool TCleanupPlan::NeedsWholeCompare(std::size_t row) const {
  // A row beyond the end of groupOf is treated like one outside any group.
  if (rows_.RunMode != smContentMatch || row >= groups_.groupOf.size() || groups_.groupOf[row] == 0)
    return false;
  // Alike in their first bytes only, or alike by an earlier search's or a file's word.
  return !rows_.RunWholeFile || rows_.NeedsWholeCompareBeforeAct(row);
}

std::vector<TCleanupPlan::TWholeCompareGroup> TCleanupPlan::WholeCompareGroups() {
  std::vector<TWholeCompareGroup> result;
  std::vector<bool> seen(groups_.count + 1, false);
  for (std::size_t row = 0; row < rows_.Count(); ++row) {
    if (!rows_.Checked(row) || !NeedsWholeCompare(row)) continue;
    const uint32_t group = groups_.groupOf[row];
    if (seen[group]) continue;
    // Set before the copies are known, so a group that is passed over for having none is not
    // examined again at its next checked row.
    seen[group] = true;
    TWholeCompareGroup entry{group, {}, RemainingCopies(group, false)};
    // A group that keeps no copy is the other question's: its rows go whole, or one stays.
    if (entry.copies.empty()) continue;
    // One checked row that needs the comparison brings in its whole group: the other checked rows
    // with unchanged files are listed without being asked whether they need it.
    for (const uint32_t member : members_.RowsOf(group))
      if (rows_.Checked(member) && StateOf(member) == TRowState::Unchanged) entry.checked.push_back(member);
    if (!entry.checked.empty()) result.push_back(std::move(entry));
  }
  return result;
}

bool TCleanupPlan::InProtectedFolderNow(std::size_t row) {
  if (rows_.ProtectedFolders().Empty()) return false;
  if (!protectedNow_) {
    // A copy of the protected folders is refreshed, once per plan, and the list held by the rows
    // stays as it was. Later calls on the same plan reuse this copy.
    protectedNow_ = rows_.ProtectedFolders();
    protectedNow_->Refresh(lookup_);
  }
  if (protectedNow_->Covers(rows_.Caption(row), lookup_)) return true;
  const std::span<const std::string> others = rows_.OtherPaths(row);
  return std::any_of(others.begin(), others.end(),
                     [this](const std::string& other) { return protectedNow_->Covers(other, lookup_); });
}

TRemovalOrder TCleanupPlan::RemovalOrder() {
  TRemovalOrder order;
  for (std::size_t row = 0; row < rows_.Count(); ++row) {
    if (!rows_.Checked(row)) continue;
    std::string path(rows_.Caption(row));
    // Asked before the state, so a checked file that lies in a protected folder is reported as
    // protected even when it is changed or gone, and its row is not among those named as gone.
    if (InProtectedFolderNow(row)) {
      order.protectedPaths.push_back(std::move(path));
      continue;
    }
    switch (StateOf(row)) {
      case TRowState::Unchanged:
        // The paths, identities and rows grow together: HoldBack relies on one index meaning the
        // same file in all three.
        order.paths.push_back(std::move(path));
        order.identities.push_back(rows_.Identity(row));
        order.rows.push_back(row);
        break;
      case TRowState::Changed:
        order.changedPaths.push_back(std::move(path));
        break;
      case TRowState::Gone:
        order.gonePaths.push_back(std::move(path));
        break;
    }
  }
  return order;
}

TSameContentOrder TCleanupPlan::SameContentOrder(const TWholeContent* whole) {
  // An empty optional means the group has not been asked yet, while an empty vector means that it
  // keeps no copy.
  TSameContentOrder order;
  // The copies of each group, found once.
  std::vector<std::optional<std::vector<std::size_t>>> copiesOf(groups_.count + 1);
  for (std::size_t row = 0; row < rows_.Count(); ++row) {
    if (!rows_.Checked(row)) continue;
    if (InProtectedFolderNow(row)) {
      order.inProtected.push_back(row);
      continue;
    }
    const uint32_t group = row < groups_.groupOf.size() ? groups_.groupOf[row] : 0;
    if (group == 0 || !GroupsShareBytes()) {
      // Each push here goes with one to whyWithoutKept, so the reason at an index belongs to the
      // row at that index.
      order.withoutKept.push_back(row);
      order.whyWithoutKept.push_back(TNoCopyReason::AllChecked);
      continue;
    }
    if (!copiesOf[group]) copiesOf[group] = RemainingCopies(group, false);
    // Works on a copy of the list, since the filter below narrows it to this row's bytes and other
    // rows of the group may need the copies dropped here.
    std::vector<std::size_t> copies = *copiesOf[group];
    if (copies.empty()) {
      order.withoutKept.push_back(row);
      order.whyWithoutKept.push_back(WhyNoCopy(group));
      continue;
    }
    if (whole && NeedsWholeCompare(row) && row < whole->classOf.size()) {
      const uint32_t bytes = whole->classOf[row];
      // For a row of class 7 with copies of classes 7 and 8, only the first copy is left. A row
      // that was not compared loses all its copies and ends up with OtherBytes, so it is never
      // paired on its leading bytes alone.
      std::erase_if(copies,
                    [&](std::size_t copy) { return bytes == kNoGroup || whole->classOf[copy] != bytes; });
      if (copies.empty()) {
        order.withoutKept.push_back(row);
        order.whyWithoutKept.push_back(TNoCopyReason::OtherBytes);
        continue;
      }
    }
    order.pairs.push_back({NearestCopy(copies, row), row});
  }
  return order;
}

std::vector<bool> PairsChangingMetadata(
    const TResultRows& rows, const std::vector<TSameContentPair>& pairs,
    const std::function<std::optional<FileMetadata>(const std::string&)>& metadataOf) {
  std::vector<bool> changing(pairs.size(), false);
  std::unordered_map<std::size_t, std::optional<FileMetadata>> keptMetadata;  // a kept file serves many
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    // The kept file's metadata is read when its row first turns up, and a failed read is
    // remembered like a good one.
    auto [kept, added] = keptMetadata.try_emplace(pairs[i].kept);
    if (added) kept->second = metadataOf(std::string(rows.Caption(pairs[i].kept)));
    const std::optional<FileMetadata> other = metadataOf(std::string(rows.Caption(pairs[i].other)));
    // Both reads must have succeeded before the values are compared; a pair where neither file
    // could be read counts as changing.
    changing[i] = !kept->second || !other || *kept->second != *other;
  }
  return changing;
}

std::size_t ProtectedKeptFiles(const TResultRows& rows, const std::vector<TSameContentPair>& pairs) {
  // Pairs that share a kept row count it once: kept rows 4, 4 and 9, all protected, give 2.
  std::unordered_set<std::size_t> kept;
  for (const TSameContentPair& pair : pairs)
    if (rows.Protected(pair.kept)) kept.insert(pair.kept);
  return kept.size();
}

// The first unchecked row in list order decides, and the ones after it are not looked at. Call
// this only when RemainingCopies found nothing: then an unchecked row with an unchanged file must
// be the entry of a checked one, which is why Unchanged maps to SameFile.
TNoCopyReason TCleanupPlan::WhyNoCopy(uint32_t group) {
  for (const uint32_t row : members_.RowsOf(group)) {
    if (rows_.Checked(row)) continue;
    switch (StateOf(row)) {
      case TRowState::Unchanged:
        return TNoCopyReason::SameFile;
      case TRowState::Gone:
        return TNoCopyReason::Gone;
      case TRowState::Changed:
        // The path is asked for again because states_ keeps only the verdict, while ChangeOf
        // compares the two identities.
        return ChangeOf(rows_.Identity(row), lookup_.FileAt(std::string(rows_.Caption(row))));
    }
  }
  return TNoCopyReason::AllChecked;
}

TLastCopyGuard TCleanupPlan::LastCopyGuard(const std::vector<std::size_t>& itemRows, TFileLookup& lookup,
                                           const TWholeContent* whole, bool lettingGo) {
  const auto fileOf = [this](std::size_t row) {
    return TGuardedFile{std::string(rows_.Caption(row)), rows_.Identity(row)};
  };
  // Where the whole comparison found a row's bytes, only the copies of those bytes keep it.
  const auto classOf = [&](std::size_t row) {
    // kNoGroup means that the row's bytes are not told apart from the rest of its group, and the
    // unchecked rows of the group then all count as its copies.
    return whole && NeedsWholeCompare(row) && row < whole->classOf.size() ? whole->classOf[row] : kNoGroup;
  };
  const std::unordered_set<std::size_t> letGo =
      whole && lettingGo ? std::unordered_set<std::size_t>(whole->lastCopies.begin(), whole->lastCopies.end())
                         : std::unordered_set<std::size_t>();
  std::vector<TLastCopyGuard::TItem> items;
  std::vector<std::vector<TGuardedFile>> kept;
  // Rows of one group and one class share a list in kept, and the value is its index there. If
  // group 3 has checked rows of classes 1 and 2, they get two separate lists. An empty value marks
  // a group that keeps no copy, and its items stay unguarded.
  std::map<std::pair<uint32_t, uint32_t>, std::optional<std::size_t>> slotOf;  // by group and bytes
  for (const std::size_t row : itemRows) {
    TLastCopyGuard::TItem item{fileOf(row), std::nullopt};
    const uint32_t group = row < groups_.groupOf.size() ? groups_.groupOf[row] : 0;
    if (GroupsAreCopies() && group != 0 && !letGo.contains(row)) {
      const uint32_t bytes = classOf(row);
      auto [slot, added] = slotOf.try_emplace({group, bytes});
      // Uses the plan's own lookup to settle which groups are guarded, while the guard is given
      // the lookup passed in for its later looks. The question is put for the group as a whole,
      // not for each class of bytes.
      if (added && RemainingCopy(group)) {
        slot->second = kept.size();
        std::vector<TGuardedFile>& files = kept.emplace_back();
        // Unchecked rows are listed whatever their state, since it is the guard that looks at them
        // when the act reaches an item.
        for (const uint32_t member : members_.RowsOf(group))
          if (!rows_.Checked(member) && (bytes == kNoGroup || classOf(member) == bytes))
            files.push_back(fileOf(member));
      }
      item.group = slot->second;
    }
    items.push_back(std::move(item));
  }
  return TLastCopyGuard(std::move(items), std::move(kept), lookup);
}

// The guard must have been built from order.rows as it stands, because its item numbers are used
// as indices here. The rest closes up in place and keeps its order: with b held back out of a, b,
// c, c moves to index 1 and the three lists are cut to two.
void HoldBack(TRemovalOrder& order, const TLastCopyGuard& guard) {
  std::vector<bool> held(order.paths.size(), false);
  for (const TLastCopyGuard::THeldBack& item : guard.HeldBack())
    if (item.item < held.size()) held[item.item] = true;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < order.paths.size(); ++i) {
    if (held[i]) {
      order.heldBackPaths.push_back(std::move(order.paths[i]));
      continue;
    }
    // Skips moving a string onto itself, which could lose its text.
    if (kept != i) {
      order.paths[kept] = std::move(order.paths[i]);
      order.identities[kept] = order.identities[i];
      order.rows[kept] = order.rows[i];
    }
    ++kept;
  }
  order.paths.resize(kept);
  order.identities.resize(kept);
  order.rows.resize(kept);
}

std::string MoveTargetOf(const TResultRows& rows, std::size_t row, std::string_view to) {
  const std::string_view path = rows.Caption(row);
  const std::string_view root = WithoutTrailingDelimiters(rows.Root(row));
  // The delimiter after the root is tested so that a sibling with a longer name does not pass.
  // With root /a/b and target /t, /a/b/c/d.txt goes to /t/c/d.txt, but /a/bc/d.txt goes to
  // /t/d.txt.
  const bool below = !root.empty() && path.size() > root.size() + 1 && path.substr(0, root.size()) == root &&
                     path[root.size()] == kPathDelimiterChar;
  return JoinPath(to, below ? path.substr(root.size() + 1) : LastPathPart(path));
}

std::vector<bool> RowsToRemoveAfter(const TResultRows& rows, const TRemovalOrder& order, bool succeeded,
                                    TFileLookup& lookup) {
  // HoldBack must have run before this: a held-back path still in order.paths would lose its row
  // after a successful run. Changed and protected paths are in neither set, so their rows stay.
  const std::unordered_set<std::string_view> given(order.paths.begin(), order.paths.end());
  const std::unordered_set<std::string_view> gone(order.gonePaths.begin(), order.gonePaths.end());
  std::vector<bool> remove(rows.Count(), false);
  for (std::size_t row = 0; row < rows.Count(); ++row) {
    const std::string_view path = rows.Caption(row);
    if (gone.contains(path)) {
      remove[row] = true;
    } else if (given.contains(path)) {
      // A failed or cancelled run may still have removed some of them.
      remove[row] = succeeded || !lookup.FileAt(std::string(path));
    }
  }
  return remove;
}

std::vector<bool> RecordActsOnCopies(TResultRows& rows, const std::vector<TActOnCopy>& acts) {
  // Each inode the acts changed: as the rows recorded it, and as the latest act left it.
  std::map<TInodeKey, std::pair<FileIdentity, FileIdentity>> changed;
  const auto note = [&changed](const FileIdentity& before, const std::optional<FileIdentity>& after) {
    if (!after) return;
    // The first identity before the acts is kept and only the later one is replaced. If a kept
    // file goes from A to B in one act and from B to C in the next, the entry is A and C, and rows
    // that recorded A receive C.
    const auto [it, added] = changed.try_emplace(KeyOf(before), before, *after);
    if (!added) it->second.second = *after;
  };
  std::unordered_map<std::string_view, const TActOnCopy*> doneAt;
  for (const TActOnCopy& act : acts) {
    note(act.keptBefore, act.keptAfter);
    note(act.otherBefore, act.otherAfter);
    if (act.done) doneAt[act.otherPath] = &act;
  }
  std::vector<bool> done(rows.Count(), false);
  std::vector<std::pair<std::size_t, FileIdentity>> identities;
  for (std::size_t row = 0; row < rows.Count(); ++row) {
    const FileIdentity& recorded = rows.Identity(row);
    const auto act = doneAt.find(rows.Caption(row));
    // The path alone is not enough: a row that now records another identity than the act was given
    // is not reported as done.
    if (act != doneAt.end() && act->second->otherBefore == recorded) {
      done[row] = true;
      if (act->second->linked) {
        // The path names the kept file now, as the last act on that file left it.
        const auto kept = changed.find(KeyOf(act->second->keptBefore));
        if (kept != changed.end()) identities.emplace_back(row, kept->second.second);
        // Without this the row could also match the entry of its former inode below and be given
        // that identity instead of the kept file's.
        continue;
      }
    }
    const auto change = changed.find(KeyOf(recorded));
    if (change != changed.end() && change->second.first == recorded)
      identities.emplace_back(row, change->second.second);
  }
  // Applied after the loop, so that each row is matched by the identity it had before the acts.
  rows.SetIdentities(identities);
  return done;
}

}  // namespace ombrell
