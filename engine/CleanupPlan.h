#pragma once
// The decisions of the cleanup commands, made on the result rows and on what is at their paths
// now: which row of a group a keep rule or a check within folders keeps, which rows count as
// copies, which groups would lose their last copy, what a delete, a move to the trash or the
// replacement by hard links or shared copies is given, and what becomes of the rows afterwards.
// Protected rows (never checked: the rows refuse it) are never acted on and count as the copy
// their group keeps; rows marked changed (a saved list opened again) are never checked either. The window
// asks and shows the answers; the look-ups go through TFileLookup, so tests can script the disk.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/LastCopyGuard.h"
#include "engine/ResultGroups.h"
#include "engine/ResultRows.h"
#include "engine/SameEntry.h"
#include "platform/core/FileIdentity.h"
#include "platform/core/FileMetadata.h"

namespace ombrell {

// What is at a path now.
class TFileLookup : public TFolderLookup {
 public:
  // The file at path (a final symbolic link not followed); nothing when nothing is there.
  virtual std::optional<FileIdentity> FileAt(const std::string& path) = 0;
};

// The disk, each path and each folder looked up once for as long as it lives (one command): a
// plan made again after a question has the same answers as the one before it.
class TDiskLookup : public TFileLookup {
 public:
  std::optional<FileIdentity> FileAt(const std::string& path) override;
  std::optional<FolderIdentity> FolderOf(const std::string& folder) override;
  std::vector<FolderIdentity> FoldersAbove(const std::string& folder) override;

 private:
  std::unordered_map<std::string, std::optional<FileIdentity>> files_;
  TCachedFolderLookup folders_;
};

// The disk as it is at each question: for the looks right before an act.
class TLiveDiskLookup : public TFileLookup {
 public:
  std::optional<FileIdentity> FileAt(const std::string& path) override;
  std::optional<FolderIdentity> FolderOf(const std::string& folder) override;
  std::vector<FolderIdentity> FoldersAbove(const std::string& folder) override;
};

// A row's file now, against what the search recorded of it.
enum class TRowState : uint8_t {
  Unchanged,  // the regular file the search found, as it found it
  Changed,    // something else is there: other bytes or times, another file, a folder, a link
  Gone        // nothing is there
};

enum class TKeepRule {
  First,     // the first row in the list's order
  Oldest,    // the earliest creation time (birth time, else modification time), to the nanosecond
  Newest,    // the latest creation time
  Shortest,  // the fewest bytes of path
  Largest    // the most pixels, then the most bytes (the similar-picture mode)
};

// Whether a keep rule can choose among the groups of a run in this mode (the largest picture
// only where the rows know their pixels).
bool KeepRuleApplies(TKeepRule rule, TSearchMode mode);
// Whether the groups of a run in this mode have the same bytes (the content mode): only their
// files can be made one by a hard link or a shared copy.
bool GroupsShareBytes(TSearchMode mode);

// What a delete or a move to the trash is given, and what it leaves alone. Rows in list order.
struct TRemovalOrder {
  std::vector<std::string> paths;         // the checked files still as the search found them
  std::vector<FileIdentity> identities;   // what each must still be when the operation reaches it
  std::vector<std::size_t> rows;          // the row of each
  std::vector<std::string> changedPaths;  // checked, something else there now: held back, rows stay
  std::vector<std::string> gonePaths;     // checked, nothing there: their rows leave the list
  // Given, and left by the operation: their group kept no copy when it reached them. Rows stay.
  std::vector<std::string> heldBackPaths;
  // Checked, but in a protected folder now (reached by another path since the rows were marked):
  // held back, rows stay.
  std::vector<std::string> protectedPaths;
};

// A checked row to be made one with a kept row of its group (a hard link of it, or a shared copy).
struct TSameContentPair {
  std::size_t kept;
  std::size_t other;
};

// What the replacement by hard links or shared copies is given. Rows in list order.
struct TSameContentOrder {
  std::vector<TSameContentPair> pairs;
  // Checked rows of groups that keep no unchecked file still as the search found it, and why.
  std::vector<std::size_t> withoutKept;
  std::vector<TNoCopyReason> whyWithoutKept;
  // Checked rows whose files lie in a protected folder now: never replaced.
  std::vector<std::size_t> inProtected;
};

// What an act that made a checked file one with the kept file of its group left of the two.
struct TActOnCopy {
  std::string otherPath;    // the checked row's file
  FileIdentity keptBefore;  // both as the rows recorded them when the act was given them
  FileIdentity otherBefore;
  bool done = false;
  bool linked = false;  // done as a hard link: otherPath names the kept file now
  // What the act left of each inode where it changed it (a new name, shared blocks).
  std::optional<FileIdentity> keptAfter;
  std::optional<FileIdentity> otherAfter;
};

// What the whole comparison of a content search by leading block found (TWholeContentCheck), by
// row of the list it was made for.
struct TWholeContent {
  // The class of each row's bytes among the files compared (rows of one class hold the same
  // bytes, a row whose bytes no other holds is a class of its own); kNoGroup where the row was
  // not compared.
  std::vector<uint32_t> classOf;
  // The checked rows whose bytes no copy their group keeps holds, in list order.
  std::vector<std::size_t> lastCopies;
};

class TCleanupPlan {
 public:
  // rows and groups (GroupRows of rows) must stay as they are while the plan is used.
  TCleanupPlan(const TResultRows& rows, const TRowGroups& groups, TFileLookup& lookup);

  // Looked up once per row, and only when a decision needs it.
  TRowState StateOf(std::size_t row);

  // The row a keep rule keeps in group g (from 1): the first protected row whose file is
  // unchanged, whatever the rule; where there is none, the rule's choice among the unprotected
  // rows whose files are unchanged, ties going to the first in the list; among all unprotected
  // rows where none is unchanged.
  std::size_t KeptRow(uint32_t group, TKeepRule rule);
  // Every unprotected row of a group checked but its kept row and the other names of the kept
  // row's inode (hard links: removing them frees nothing); rows outside any group unchecked.
  std::vector<bool> KeepOneMarks(TKeepRule rule);
  // The marks after checking the unprotected rows whose files lie in one of the folders (given
  // with or without the final delimiter) or below; rows outside keep theirs. Where that would
  // check every row of a group, one of the rows it checks there stays unchecked: the first whose
  // file is unchanged, else the first.
  std::vector<bool> CheckInFolderMarks(const std::vector<std::string>& folders);

  // Whether the rows of a group are copies of one content (the content mode) or of one picture
  // (the similar-picture mode), so that deleting them all loses it; elsewhere nothing is a last
  // copy.
  bool GroupsAreCopies() const;
  // Whether the rows of a group have the same bytes (the content mode): only they can be made
  // one file by a hard link or a shared copy.
  bool GroupsShareBytes() const;
  // A copy that group g keeps when the checked files go: its first unchecked row (protected ones
  // included) whose file is unchanged and is another entry than every checked unchanged file
  // (hard links are other entries); nothing when it keeps none.
  std::optional<std::size_t> RemainingCopy(uint32_t group);
  // The groups that lose their last copy: some checked file of theirs would go, and no copy
  // remains. Empty where groups are no copies.
  std::vector<uint32_t> GroupsWithoutACopy();
  // To keep one copy of each such group: the rows to uncheck. In each, the first row in the list
  // whose file is unchanged, with any checked row that names the same entry.
  std::vector<std::size_t> RowsToKeepOneCopy();

  // Whether a row's group must be compared whole before its checked files go: its rows are alike
  // only in their first bytes (a content search by leading block), or the row's group was taken
  // from an earlier search's verdicts or from a saved list (TResultRows::NeedsWholeCompareBeforeAct).
  bool NeedsWholeCompare(std::size_t row) const;
  // For the whole comparison: each group that needs it, with a checked file still as found and a
  // copy it keeps (RemainingCopies), with those files.
  struct TWholeCompareGroup {
    uint32_t group;
    std::vector<std::size_t> checked;  // the checked rows whose files are still as found
    std::vector<std::size_t> copies;   // the copies the group keeps
  };
  std::vector<TWholeCompareGroup> WholeCompareGroups();

  // The checked rows sorted by what is at their paths now. A file in a protected folder now, by
  // whatever path, is held back.
  TRemovalOrder RemovalOrder();
  // Each checked row paired with a copy its group keeps (as RemainingCopy finds them: the first
  // on the row's own file system, else the first), which it is to be made one with; where groups
  // do not share their bytes, or a group keeps none, the row is without one; a row whose file lies
  // in a protected folder now is held back. Whether each pair may be acted on is for the act to
  // find out right before it acts.
  // With the whole comparison of a search by leading block (whole), a row of a group that needed
  // it is paired only with a copy of its very bytes.
  TSameContentOrder SameContentOrder(const TWholeContent* whole = nullptr);
  // Why group g keeps no copy (RemainingCopy is nothing): the first unchecked row is gone,
  // changed, or the file of a checked row itself; or every row is checked.
  TNoCopyReason WhyNoCopy(uint32_t group);

  // The guard of an act on the given rows (each checked), asked right before each of them: the
  // rows of a group that keeps a copy now (RemainingCopy) go only while one still stands. Groups
  // that keep none (the user let them go whole) and other modes are not guarded. lookup must look
  // afresh and outlive the guard.
  // With the whole comparison of a search by leading block (whole), a row of a group that needed
  // it goes only while a copy with its very bytes stands; the rows the user let go as last copies
  // (lettingGo: whole.lastCopies, or none) are not guarded.
  TLastCopyGuard LastCopyGuard(const std::vector<std::size_t>& itemRows, TFileLookup& lookup,
                               const TWholeContent* whole = nullptr, bool lettingGo = false);

 private:
  // Whether the row's file lies in a protected folder as the disk stands now, by any of its paths.
  bool InProtectedFolderNow(std::size_t row);
  std::optional<std::size_t> ProtectedCopy(uint32_t group);
  // The copies group g keeps, in list order (RemainingCopy is the first).
  std::vector<std::size_t> RemainingCopies(uint32_t group, bool firstOnly);
  // Of copies (not empty), the first on the file system of row, else the first.
  std::size_t NearestCopy(const std::vector<std::size_t>& copies, std::size_t row) const;
  bool SameEntryRows(std::size_t a, std::size_t b);
  template <class Pick>
  std::size_t FirstUnchangedBy(uint32_t group, Pick better);

  const TResultRows& rows_;
  const TRowGroups& groups_;
  TFileLookup& lookup_;
  TGroupMembers members_;
  std::vector<int8_t> states_;                     // -1 not looked up yet, else a TRowState
  std::optional<TProtectedFolders> protectedNow_;  // looked at again once, when first needed
};

// Of the pairs of a replacement by hard links, those whose checked file has another owner, other
// permissions or other extended attributes (an access control list among them) than the kept
// file: as a name of the kept file it takes the kept file's. A file whose metadata cannot be read
// counts as one that changes. metadataOf looks at a path.
std::vector<bool> PairsChangingMetadata(
    const TResultRows& rows, const std::vector<TSameContentPair>& pairs,
    const std::function<std::optional<FileMetadata>(const std::string&)>& metadataOf);
// How many of the kept files of the pairs are protected: they get new names (hard links) or links
// leading to them, and writing through those changes them.
std::size_t ProtectedKeptFiles(const TResultRows& rows, const std::vector<TSameContentPair>& pairs);

// Where a move into the folder `to` that keeps the tree puts a row's file: `to` and the file's
// path below the folder of the target list it came from; a file given by its own name (or one
// not below its folder) under its own name.
std::string MoveTargetOf(const TResultRows& rows, std::size_t row, std::string_view to);

// Moves the items the guard held back from the order's paths to its heldBackPaths.
void HoldBack(TRemovalOrder& order, const TLastCopyGuard& guard);

// The rows that leave the list after the operation: those of the files it was given when it
// succeeded, and when it did not, those of them that are gone now (lookup must look afresh); and
// the rows named as gone before it. By path: the list may have been sorted meanwhile.
std::vector<bool> RowsToRemoveAfter(const TResultRows& rows, const TRemovalOrder& order, bool succeeded,
                                    TFileLookup& lookup);

// Brings the rows up to date after acts on copies: every row that records a file an act changed,
// as it was before, records what the acts left of it (the latest act wins), so that the guard and
// the hard-link count see the file as it is; a linked row records the kept file. Returns the rows
// whose act was done, by path: the list may have been sorted meanwhile.
std::vector<bool> RecordActsOnCopies(TResultRows& rows, const std::vector<TActOnCopy>& acts);

}  // namespace ombrell
