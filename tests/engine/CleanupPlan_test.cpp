/*
 * Tests which rows of a result list a clean-up marks, keeps, deletes, links or holds back once
 * files on the disk have changed since the search. Most tests hand a table of rows to fill(),
 * which adds them to the list with the identity the search recorded and puts the file as it is now
 * into a scripted disk. plan() then builds a plan over the rows, their groups and that disk, and
 * its marks, orders and reasons are compared with those in the table. The list, groups and disk
 * belong to the fixture: a second fill() replaces rows, files and look-up counts, but folder
 * aliases stay until a test changes them.
 */
#include "engine/CleanupPlan.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace ombrell {
namespace {

// Times here are whole nanoseconds, so a table can set files a single nanosecond apart. The base
// time comes to 1.7e18, which still fits int64_t with its limit of about 9.2e18.
constexpr int64_t kSecond = 1'000'000'000;
constexpr int64_t kT = 1'700'000'000 * kSecond;

// What is at a row's path now, against what the search recorded.
enum class Now { Same, Rewritten, Resized, Linked, Replaced, Folder, Gone };

// The tables fill this by position, so the order of the fields is part of each table: {"/m/a", 1,
// false, Now::Same, 50, 0, 44} is group 1, unchecked, unchanged, inode 50, created at kT, device
// 44. A new field belongs at the end, with a default.
struct GivenRow {
  std::string path;
  int32_t group = 0;  // content group, 0 for none
  bool checked = false;
  Now now = Now::Same;
  uint64_t inode = 0;   // 0: one of its own
  int64_t created = 0;  // nanoseconds after kT
  uint32_t device = 1;  // another, with the inode and times of a row on device 1: a mirror of it
  uint32_t width = 0;   // the similar-picture mode: the picture's size
  uint32_t height = 0;
  // Recorded as the file's size. The tables for the largest picture set it, to break a tie between
  // equal pixel counts; elsewhere the rows share the default.
  int64_t bytes = 4;
};

// The disk as a script: each row's file as the table says, folders by their path unless a test
// says two paths lead to one folder. Counts the look-ups.
class ScriptedLookup : public TFileLookup {
 public:
  // The count goes up before the search, so a look-up that finds nothing is counted as well. A
  // path without an entry reads as no file, which is how fill() leaves a row that is Gone.
  std::optional<FileIdentity> FileAt(const std::string& path) override {
    ++fileLookups[path];
    const auto found = files.find(path);
    if (found == files.end()) return std::nullopt;
    return found->second;
  }
  // Two folders are the same where their names hash alike, so with /link set to /real the paths
  // /link/a and /real/a lead to one directory entry. The alias is matched on the whole folder name
  // and followed once: a folder below /link would not be covered.
  std::optional<FolderIdentity> FolderOf(const std::string& folder) override {
    const auto alias = sameFolderAs.find(folder);
    const std::string& real = alias == sameFolderAs.end() ? folder : alias->second;
    return FolderIdentity{7, std::hash<std::string>{}(real)};
  }

  std::map<std::string, std::optional<FileIdentity>> files;
  std::map<std::string, std::string> sameFolderAs;
  std::map<std::string, int> fileLookups;
};

// The rows look their folders up in the script too.
class FoldersOf final : public TFolderLookup {
 public:
  explicit FoldersOf(TFolderLookup& disk) : disk_(disk) {}
  std::optional<FolderIdentity> FolderOf(const std::string& folder) override {
    return disk_.FolderOf(folder);
  }

 private:
  // A reference, because the rows receive an object of their own from the factory while the script
  // stays in the fixture, where tests go on changing it.
  TFolderLookup& disk_;
};

class CleanupPlanTest : public ::testing::Test {
 protected:
  CleanupPlanTest() {
    // The lambda captures the fixture and not a copy of the disk, so an alias that a test sets
    // after fill() is seen by look-ups made later.
    rows.UseFolderLookups([this] { return std::make_unique<FoldersOf>(disk); });
  }

  // The mode chooses the field that takes the group number: DataNo for equal contents, SimilarNo
  // together with the pixel size for pictures, NameNo for the rest. A group in the wrong field
  // would leave the rows ungrouped in the mode under test.
  void fill(const std::vector<GivenRow>& given, TSearchMode mode = smContentMatch) {
    rows.Clear();
    rows.RunMode = mode;
    disk.files.clear();
    disk.fileLookups.clear();
    // Starts far above the inodes written in the tables (50, 60, 70), so a row without one of its
    // own cannot become a hard link of another by chance. Replaced files draw from the same
    // counter for the same reason.
    uint64_t nextInode = 1000;
    for (const GivenRow& g : given) {
      TResultRow row;
      row.FilePath = g.path;
      if (mode == smContentMatch) {
        row.DataNo = g.group;
      } else if (mode == smSimilarImage) {
        row.SimilarNo = g.group;
        row.PixelWidth = g.width;
        row.PixelHeight = g.height;
      } else {
        row.NameNo = g.group;
      }
      FileIdentity& recorded = row.Identity;
      recorded.inode = g.inode != 0 ? g.inode : nextInode++;
      recorded.device = g.device;
      recorded.size = g.bytes;
      // All three times get the same offset, so the order a table gives its files holds whichever
      // of the times a rule compares.
      recorded.modified = kT + g.created;
      recorded.changed = kT + g.created;
      recorded.created = kT + g.created;
      recorded.links = 1;
      recorded.regular = true;
      rows.Add(row);
      rows.SetChecked(rows.Count() - 1, g.checked);
      // The present file starts as a copy of the recorded one, and the switch moves just the
      // fields that its kind of change would move. A row left at Same is therefore equal in every
      // field.
      FileIdentity now = recorded;
      switch (g.now) {
        case Now::Same:
          break;
        case Now::Rewritten:  // the same size and modification time: only the change time moved
          now.changed += kSecond;
          break;
        case Now::Resized:
          // A write that changes the size moves the modification time and the change time too.
          // This differs from Rewritten above, where the change time is the one sign.
          now.size += 1;
          now.modified += kSecond;
          now.changed += kSecond;
          break;
        case Now::Linked:  // another name made for it
          // Making a hard link raises the link count and moves the change time but leaves the size
          // and modification time alone. That is what lets a plan tell a new name from new bytes.
          now.links += 1;
          now.changed += kSecond;
          break;
        case Now::Replaced:
          // Size and times stay equal on purpose: the inode alone shows that another file now has
          // this path.
          now.inode = nextInode++;
          break;
        case Now::Folder:
          now.regular = false;
          break;
        case Now::Gone:
          // Goes on with the next row of the loop, past the line that stores the file. The row
          // stays in the list while the disk has nothing at its path.
          continue;
      }
      disk.files[g.path] = now;
    }
    // Grouping comes last, when the whole table is in the list, and a test that changes the list's
    // order afterwards should not rely on it.
    groups = *GroupRows(rows);
  }
  // Each call makes a new plan, which knows nothing of what an earlier one looked up. Tests that
  // count look-ups therefore keep one plan and put their questions to it.
  TCleanupPlan plan() { return TCleanupPlan(rows, groups, disk); }

  TResultRows rows;
  TRowGroups groups;
  ScriptedLookup disk;
};

TEST_F(CleanupPlanTest, EveryKeepRuleKeepsTheRowItSaysAmongFilesStillAsFoundTiesToTheFirst) {
  struct Case {
    const char* name;
    TKeepRule rule;
    std::vector<GivenRow> rows;
    // True is a row checked to go, false the one kept or left alone. A changed or missing file in
    // a group is marked as well, since it cannot be the copy that stays; the removal order later
    // sorts it out instead of deleting it.
    std::vector<bool> marks;
  };
  // One million nanoseconds. The files at 600, 300 and 0 ms all lie within one second, so a
  // comparison in whole seconds would see a tie and keep /a; the expected marks keep /c, the
  // oldest.
  const int64_t ms = kSecond / 1000;
  const Case cases[] = {
      {"first", TKeepRule::First, {{"/a", 1}, {"/b", 1}, {"/c", 1}}, {false, true, true}},
      {"first, its file rewritten",
       TKeepRule::First,
       {{"/a", 1, false, Now::Rewritten}, {"/b", 1}, {"/c", 1}},
       {true, false, true}},
      {"first, the first two gone and replaced",
       TKeepRule::First,
       {{"/a", 1, false, Now::Gone}, {"/b", 1, false, Now::Replaced}, {"/c", 1}},
       {true, true, false}},
      {"first, the last one now a folder: the first stays",
       TKeepRule::First,
       {{"/a", 1}, {"/b", 1}, {"/c", 1, false, Now::Folder}},
       {false, true, true}},
      {"oldest at 300 ms apart",
       TKeepRule::Oldest,
       {{"/a", 1, false, Now::Same, 0, 600 * ms}, {"/b", 1, false, Now::Same, 0, 300 * ms}, {"/c", 1}},
       {true, true, false}},
      {"oldest at one nanosecond apart",
       TKeepRule::Oldest,
       {{"/a", 1, false, Now::Same, 0, 1}, {"/b", 1, false, Now::Same, 0, 0}},
       {true, false}},
      {"oldest tied to the nanosecond: the first",
       TKeepRule::Oldest,
       {{"/a", 1, false, Now::Same, 0, 500},
        {"/b", 1, false, Now::Same, 0, 500},
        {"/c", 1, false, Now::Same, 0, 501}},
       {false, true, true}},
      {"oldest changed: the next oldest",
       TKeepRule::Oldest,
       {{"/a", 1, false, Now::Same, 0, 900},
        {"/b", 1, false, Now::Rewritten, 0, 100},
        {"/c", 1, false, Now::Same, 0, 500}},
       {true, true, false}},
      {"newest, tie at 200 ms: the first of the two",
       TKeepRule::Newest,
       {{"/a", 1}, {"/b", 1, false, Now::Same, 0, 200 * ms}, {"/c", 1, false, Now::Same, 0, 200 * ms}},
       {true, false, true}},
      {"newest gone: the next newest",
       TKeepRule::Newest,
       {{"/a", 1}, {"/b", 1, false, Now::Gone, 0, 200 * ms}, {"/c", 1, false, Now::Same, 0, 100 * ms}},
       {true, true, false}},
      {"shortest, tie: the first",
       TKeepRule::Shortest,
       {{"/long/a", 1}, {"/bb", 1}, {"/cc", 1}},
       {true, false, true}},
      {"shortest replaced: the next shortest",
       TKeepRule::Shortest,
       {{"/long/a", 1}, {"/bb", 1, false, Now::Replaced}, {"/ccc", 1}},
       {true, true, false}},
      {"none unchanged: the rule's choice among all",
       TKeepRule::Oldest,
       {{"/a", 1, false, Now::Gone, 0, 9}, {"/b", 1, false, Now::Rewritten, 0, 3}},
       {true, false}},
      {"outside any group: unchecked, even if checked before",
       TKeepRule::First,
       {{"/x", 0, true}, {"/a", 2}, {"/b", 2}},
       {false, false, true}},
      {"hard links of the kept row are left unchecked",
       TKeepRule::First,
       {{"/a", 1, false, Now::Same, 50}, {"/b", 1}, {"/c", 1, false, Now::Same, 50}},
       {false, true, false}},
      {"hard links of another row are checked",
       TKeepRule::First,
       {{"/a", 1}, {"/b", 1, false, Now::Same, 50}, {"/c", 1, false, Now::Same, 50}},
       {false, true, true}},
      {"the kept row's file seen through a mirror is left unchecked",
       TKeepRule::First,
       {{"/a", 1, false, Now::Same, 50}, {"/b", 1}, {"/m/a", 1, false, Now::Same, 50, 0, 44}},
       {false, true, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fill(c.rows);
    EXPECT_EQ(plan().KeepOneMarks(c.rule), c.marks);
  }
}

TEST_F(CleanupPlanTest, AKeepRuleLooksUpOnlyUntilItFindsAFileStillAsFound) {
  fill({{"/a", 1}, {"/b", 1}, {"/c", 1}, {"/d", 2, false, Now::Gone}, {"/e", 2}, {"/f", 2}});
  // One plan asked twice: the second call must answer from what the first one found, or the counts
  // below would be 2.
  TCleanupPlan once = plan();
  once.KeepOneMarks(TKeepRule::First);
  once.KeepOneMarks(TKeepRule::First);
  // In group 1 the first file is as found, so /b and /c are not asked about. In group 2 /d is
  // gone, /e is as found, and the search stops before /f.
  EXPECT_EQ(disk.fileLookups, (std::map<std::string, int>{{"/a", 1}, {"/d", 1}, {"/e", 1}}));
}

TEST_F(CleanupPlanTest, CheckInFoldersTakesEveryFolderAndNeverChecksAWholeGroup) {
  fill({
      {"/data/old/a", 1},                         // 0: group 1 lies wholly in the folders: one stays
      {"/data/new/deep/a", 1},                    // 1
      {"/data/keep/b", 2},                        // 2: outside, unchecked
      {"/data/old/b", 2},                         // 3: checked, group 2 keeps row 2
      {"/data/older/c", 3, true},                 // 4: a sibling whose name begins alike: not inside
      {"/data/old/c", 3},                         // 5: checking it would take group 3 whole: stays
      {"/data/old/d", 0},                         // 6: outside any group: checked
      {"/data/new/e", 4, false, Now::Gone},       // 7: group 4 wholly inside; its first is gone,
      {"/data/old/e", 4},                         // 8: so this one stays unchecked
      {"/data/new/f", 5, false, Now::Gone},       // 9: group 5 wholly inside, none unchanged: the
      {"/data/old/f", 5, false, Now::Rewritten},  // 10: first in the folders stays
  });
  // The result builds on the checks the rows already have: row 4 lies outside the folders but
  // keeps its mark, and that mark is why row 5 must stay. Row 7 is marked although its file is
  // gone, because a missing file cannot be the copy left for row 8.
  EXPECT_EQ(plan().CheckInFolderMarks({"/data/old/", "/data/new/"}),
            (std::vector<bool>{false, true, false, true, true, false, true, true, false, false, true}));
  // Row 2 is the whole of group 2 and was checked by hand. The call does not undo that: it holds
  // back only marks it would add itself.
  fill({{"/a/x", 1}, {"/b/x", 1}, {"/b/y", 2, true}});
  EXPECT_EQ(plan().CheckInFolderMarks({"/a/"}), (std::vector<bool>{true, false, true}))
      << "one folder of a list; the hand-set check stays";
}

TEST_F(CleanupPlanTest, TheQuestionCountsTheGroupsThatWouldLoseTheirLastCopy) {
  struct Case {
    const char* name;
    std::vector<GivenRow> rows;
    std::vector<uint32_t> groups;        // without a copy
    std::vector<std::size_t> keptOnYes;  // rows unchecked on Yes
  };
  // A group is counted when at least one checked file would really go and no other file as found
  // would stay. A checked file that has changed would not be deleted, so a group of such files
  // raises no question.
  const Case cases[] = {
      {"every row checked", {{"/a", 1, true}, {"/b", 1, true}, {"/c", 1, true}}, {1}, {0}},
      {"one unchecked copy left", {{"/a", 1, true}, {"/b", 1}, {"/c", 1, true}}, {}, {}},
      {"the unchecked row rewritten since",
       {{"/a", 1, true}, {"/b", 1, false, Now::Rewritten}, {"/c", 1, true}},
       {1},
       {0}},
      {"the unchecked row gone, the first checked one replaced: the second is kept",
       {{"/a", 1, true, Now::Replaced}, {"/b", 1, false, Now::Gone}, {"/c", 1, true}},
       {1},
       {2}},
      {"every checked file changed: nothing would go",
       {{"/a", 1, true, Now::Rewritten}, {"/b", 1, true, Now::Gone}},
       {},
       {}},
      {"a group down to one checked row", {{"/a", 1, true}}, {1}, {0}},
      {"nothing checked", {{"/a", 1}, {"/b", 1}}, {}, {}},
      {"an unchecked hard link keeps the content",
       {{"/real/a", 1, true, Now::Same, 50}, {"/real/b", 1, false, Now::Same, 50}},
       {},
       {}},
      {"an unchecked second path to the checked entry keeps nothing: both are kept on yes",
       {{"/link/a", 1, false, Now::Same, 60}, {"/real/a", 1, true, Now::Same, 60}, {"/other/a", 1, true}},
       {1},
       {0, 1}},
      {"an unchecked mirror of the checked file keeps nothing: both are kept on yes",
       {{"/m/a", 1, false, Now::Same, 70, 0, 44}, {"/a", 1, true, Now::Same, 70}, {"/b", 1, true}},
       {1},
       {0, 1}},
      {"two groups, the second kept whole by its unchecked row",
       {{"/a", 1, true}, {"/b", 2, true}, {"/c", 1, true}, {"/d", 2}},
       {1},
       {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fill(c.rows);
    // The alias makes /link/a and /real/a one directory entry, so deleting one path takes the
    // other with it and the unchecked row saves nothing. /real/a and /real/b are two names in one
    // folder, and there the second name does keep the content.
    disk.sameFolderAs["/link"] = "/real";
    EXPECT_EQ(plan().GroupsWithoutACopy(), c.groups);
    // These are row indexes, where the line above compares group numbers. One group can give two
    // rows: a checked file that is to stay brings the row of its second path along, which must not
    // be checked either.
    EXPECT_EQ(plan().RowsToKeepOneCopy(), c.keptOnYes);
  }
}

TEST_F(CleanupPlanTest, NamesAloneMakeNoCopies) {
  // Files that share a name may hold different bytes, so checking a whole group of them loses no
  // last copy that the plan could know of, and no question is asked.
  fill({{"/p/same", 1, true}, {"/q/same", 1, true}}, smNameMatch);
  EXPECT_FALSE(plan().GroupsAreCopies());
  EXPECT_TRUE(plan().GroupsWithoutACopy().empty());
}

TEST_F(CleanupPlanTest, TheRemovalTakesTheCheckedFilesStillAsFoundAndSortsOutTheRest) {
  // Changed, gone and replaced rows at the front, in the middle and at the end.
  fill({{"/gone1", 0, true, Now::Gone},
        {"/keep1", 0, true},
        {"/rewritten", 0, true, Now::Rewritten},
        {"/unchecked", 0, false, Now::Gone},
        {"/keep2", 0, true},
        {"/replaced", 0, true, Now::Replaced},
        {"/folder", 0, true, Now::Folder},
        {"/gone2", 0, true, Now::Gone}});
  TCleanupPlan p = plan();
  const TRemovalOrder order = p.RemovalOrder();
  // Paths and identities run in parallel. The identities are those the search recorded, so whoever
  // acts can compare the file once more: the second entry, /keep2, is row 4 of the list.
  EXPECT_EQ(order.paths, (std::vector<std::string>{"/keep1", "/keep2"}));
  ASSERT_EQ(order.identities.size(), 2u);
  EXPECT_EQ(order.identities[0], rows.Identity(1));
  EXPECT_EQ(order.identities[1], rows.Identity(4));
  // A folder or another file at the path counts as changed and not as gone, because something is
  // still there. Such a row stays in the list, while the rows of gone files leave it.
  EXPECT_EQ(order.changedPaths, (std::vector<std::string>{"/rewritten", "/replaced", "/folder"}));
  EXPECT_EQ(order.gonePaths, (std::vector<std::string>{"/gone1", "/gone2"}));
  EXPECT_EQ(disk.fileLookups.count("/unchecked"), 0u) << "an unchecked row needs no look-up here";

  // The gone rows leave the list; the files given leave it when the operation succeeded, or
  // where they are gone after one that did not; the changed rows stay.
  ScriptedLookup after;
  after.files["/keep2"] = rows.Identity(4);  // the failed run left it
  // With success reported, row 4 leaves although the look-up still finds /keep2: the report
  // decides. Without success the disk decides: /keep1 is absent and its row leaves, /keep2 is
  // found and its row stays. Row 3 was not checked, so it stays in both cases though its file is
  // gone.
  EXPECT_EQ(RowsToRemoveAfter(rows, order, true, after),
            (std::vector<bool>{true, true, false, false, true, false, false, true}));
  EXPECT_EQ(RowsToRemoveAfter(rows, order, false, after),
            (std::vector<bool>{true, true, false, false, false, false, false, true}));
}

TEST_F(CleanupPlanTest, EachRowIsLookedUpOnceWhateverIsAsked) {
  fill({{"/a", 1, true}, {"/b", 1, true, Now::Rewritten}, {"/c", 1}, {"/d", 2, true}, {"/e", 2, true}});
  TCleanupPlan p = plan();
  // The answers of these four calls are dropped on purpose. They overlap in the rows they need,
  // and what counts is how often the disk was asked.
  p.GroupsWithoutACopy();
  p.RowsToKeepOneCopy();
  p.RemovalOrder();
  p.KeepOneMarks(TKeepRule::Newest);
  for (const auto& [path, count] : disk.fileLookups)
    EXPECT_EQ(count, 1) << path;
  // Shows that all five rows were asked about; the loop above would also pass for a plan that
  // never looked at the disk.
  EXPECT_EQ(disk.fileLookups.size(), 5u);
}

// Rows in /p/ are protected in these tables.
constexpr const char* kProtected = "/p";

TEST_F(CleanupPlanTest, AProtectedFileStillAsFoundIsTheCopyEveryKeepRuleKeeps) {
  struct Case {
    const char* name;
    std::vector<GivenRow> rows;
    std::vector<bool> marks;  // the same for every rule
  };
  // No row has a time of its own, so oldest and newest are ties, and in several cases the
  // protected path is the longer one. Without protection, Shortest would keep /a over /p/b; that
  // every rule gives the same marks shows that protection is weighed first.
  const Case cases[] = {
      {"the protected row first", {{"/p/a", 1}, {"/b", 1}, {"/c", 1}}, {false, true, true}},
      {"the protected row in the middle", {{"/a", 1}, {"/p/b", 1}, {"/c", 1}}, {true, false, true}},
      {"the protected row last, below the folder",
       {{"/a", 1}, {"/b", 1}, {"/p/deep/c", 1}},
       {true, true, false}},
      {"two protected rows: neither checked", {{"/p/a", 1}, {"/b", 1}, {"/p/c", 1}}, {false, true, false}},
      {"the hard links of the protected row stay unchecked",
       {{"/a", 1, false, Now::Same, 50}, {"/b", 1}, {"/p/c", 1, false, Now::Same, 50}},
       {false, true, false}},
      {"every row protected: nothing checked", {{"/p/a", 1}, {"/p/b", 1}}, {false, false}},
      {"a row alone outside any group", {{"/p/a", 0}, {"/b", 0}}, {false, false}},
  };
  for (const TKeepRule rule : {TKeepRule::First, TKeepRule::Oldest, TKeepRule::Newest, TKeepRule::Shortest}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << ", rule " << static_cast<int>(rule));
      fill(c.rows);
      rows.ProtectFolders({kProtected});
      EXPECT_EQ(plan().KeepOneMarks(rule), c.marks);
    }
  }
}

TEST_F(CleanupPlanTest, WhereNoProtectedFileIsStillAsFoundTheRuleKeepsAnUnprotectedOne) {
  struct Case {
    const char* name;
    TKeepRule rule;
    std::vector<GivenRow> rows;
    std::vector<bool> marks;
  };
  // A protected row stays unchecked even when its file has changed, but it no longer counts as the
  // copy. So in the first case /b is kept as well and only /c is marked. The last case also shows
  // that a file whose path is exactly /p is not below that folder and can be marked.
  const Case cases[] = {
      {"the protected file rewritten: the first unprotected is kept",
       TKeepRule::First,
       {{"/p/a", 1, false, Now::Rewritten}, {"/b", 1}, {"/c", 1}},
       {false, false, true}},
      {"the protected file gone: the oldest unprotected, not the older protected one",
       TKeepRule::Oldest,
       {{"/a", 1, false, Now::Same, 0, 30},
        {"/p/b", 1, false, Now::Gone, 0, 10},
        {"/c", 1, false, Now::Same, 0, 20}},
       {true, false, false}},
      {"a group without protected rows beside one with",
       TKeepRule::Shortest,
       {{"/p/a", 1}, {"/long/b", 2}, {"/c", 1}, {"/d", 2}},
       {false, true, true, false}},
      {"a prefix that is no folder boundary protects nothing: /pq is not below /p",
       TKeepRule::First,
       {{"/pq/a", 1}, {"/b", 1}, {"/p", 1}},
       {false, true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fill(c.rows);
    rows.ProtectFolders({kProtected});
    EXPECT_EQ(plan().KeepOneMarks(c.rule), c.marks);
  }
}

TEST_F(CleanupPlanTest, AProtectedRowIsNeverCheckedNorGivenToADeleteOrALink) {
  fill({{"/p/a", 1, true}, {"/b", 1, true}, {"/p/sub/c", 2, true}, {"/d", 2}, {"/pq/e", 2, true}});
  // Given here with a closing slash and as /p in the other tests: both forms must protect the same
  // rows. It has to follow fill(), since the test looks at marks being taken from rows already in
  // the list.
  rows.ProtectFolders({"/p/"});
  EXPECT_EQ(rows.CheckedCount(), 2) << "protecting a folder takes the marks of its rows";
  for (std::size_t row : {0u, 2u}) {
    // A check on a protected row is passed over without an error, so a caller has to read
    // Checked() to learn whether it took.
    rows.SetChecked(row, true);
    EXPECT_FALSE(rows.Checked(row)) << row;
  }
  EXPECT_TRUE(rows.Checked(4)) << "/pq is no folder below /p";

  TCleanupPlan p = plan();
  const TRemovalOrder order = p.RemovalOrder();
  EXPECT_EQ(order.paths, (std::vector<std::string>{"/b", "/pq/e"}));
  EXPECT_TRUE(order.changedPaths.empty());
  EXPECT_TRUE(order.gonePaths.empty());
  EXPECT_TRUE(p.GroupsWithoutACopy().empty()) << "the protected rows are the copies kept";
  // A protected file may still be the one others are linked to, since it is unchecked and stays:
  // /b is paired with /p/a, and /pq/e with /p/sub/c.
  const TSameContentOrder links = p.SameContentOrder();
  ASSERT_EQ(links.pairs.size(), 2u);
  EXPECT_EQ(links.pairs[0].kept, 0u);
  EXPECT_EQ(links.pairs[0].other, 1u);
  EXPECT_EQ(links.pairs[1].kept, 2u);
  EXPECT_EQ(links.pairs[1].other, 4u);
  // The folder / covers the whole list, yet rows 0 and 2 stay unmarked. Row 3 can be marked,
  // although row 4 of its group is checked too, because the protected row 2 remains as the copy.
  EXPECT_EQ(p.CheckInFolderMarks({"/p/", "/"}), (std::vector<bool>{false, true, false, true, true}))
      << "checking within the folders passes over the protected rows";

  // Until the protection ends: then the rows may be checked again.
  rows.UnprotectAll();
  rows.SetChecked(0, true);
  EXPECT_TRUE(rows.Checked(0));
}

TEST_F(CleanupPlanTest, EachCheckedRowIsLinkedToTheFirstUncheckedFileStillAsFoundOfItsGroup) {
  struct Case {
    const char* name;
    std::vector<GivenRow> rows;
    std::vector<std::pair<std::size_t, std::size_t>> pairs;  // kept, other
    std::vector<std::size_t> withoutKept;
  };
  // A pair needs an unchecked file that is still as found and is not the checked file itself by
  // another path. The checked file's own state does not matter here, unlike in the removal order,
  // which drops a changed file. Pairs follow the order of the checked rows, not that of the
  // groups.
  const Case cases[] = {
      {"the first unchecked row",
       {{"/a", 1, true}, {"/b", 1}, {"/c", 1, true}, {"/d", 1}},
       {{1, 0}, {1, 2}},
       {}},
      {"the first unchecked row rewritten: the next",
       {{"/a", 1, false, Now::Rewritten}, {"/b", 1, true}, {"/c", 1}},
       {{2, 1}},
       {}},
      {"the first unchecked row gone or replaced: the next",
       {{"/a", 1, false, Now::Gone}, {"/b", 1, false, Now::Replaced}, {"/c", 1, true}, {"/d", 1}},
       {{3, 2}},
       {}},
      {"a protected unchecked row counts, in the list's order",
       {{"/b", 1, true}, {"/p/a", 1}, {"/c", 1}},
       {{1, 0}},
       {}},
      {"a checked row changed since is still given: the act refuses it",
       {{"/a", 1}, {"/b", 1, true, Now::Rewritten}},
       {{0, 1}},
       {}},
      {"every row checked: none to link to",
       {{"/a", 1, true}, {"/b", 1, true}, {"/c", 2}, {"/d", 2, true}},
       {{2, 3}},
       {0, 1}},
      {"the unchecked rows all changed: none to link to",
       {{"/a", 1, true}, {"/b", 1, false, Now::Rewritten}},
       {},
       {0}},
      {"an unchecked second path to a checked entry is no target",
       {{"/link/a", 1, false, Now::Same, 60}, {"/real/a", 1, true, Now::Same, 60}, {"/c", 1}},
       {{2, 1}},
       {}},
      {"groups in turn, in the order of the checked rows",
       {{"/a", 1}, {"/b", 2}, {"/c", 2, true}, {"/d", 1, true}, {"/e", 2, true}},
       {{1, 2}, {0, 3}, {1, 4}},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fill(c.rows);
    rows.ProtectFolders({kProtected});
    disk.sameFolderAs["/link"] = "/real";
    const TSameContentOrder order = plan().SameContentOrder();
    // Copied into standard pairs, which compare and print without operators written for the test.
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    for (const TSameContentPair& pair : order.pairs)
      pairs.emplace_back(pair.kept, pair.other);
    EXPECT_EQ(pairs, c.pairs);
    EXPECT_EQ(order.withoutKept, c.withoutKept);
  }
  fill({{"/a", 1}, {"/b", 1, true}}, smNameMatch);
  EXPECT_TRUE(plan().SameContentOrder().pairs.empty()) << "names alone make no copies";
  // Row 1 is listed as having nothing to link to although /a is unchecked and unchanged: a shared
  // name says nothing about the bytes.
  EXPECT_EQ(plan().SameContentOrder().withoutKept, std::vector<std::size_t>{1});
}

TEST_F(CleanupPlanTest, ACheckedRowWithoutAFileToLinkToIsToldWhatBecameOfTheFileItWouldKeep) {
  struct Case {
    const char* name;
    std::vector<GivenRow> rows;
    TNoCopyReason reason;
  };
  // The names of the two enums do not match one to one. Now::Resized moves size and modification
  // time and is told as Rewritten, whereas Now::Rewritten moves the change time alone and is told
  // as Attributes. A folder at the path is told as Replaced even though its inode is the same.
  const Case cases[] = {
      {"every row checked", {{"/a", 1, true}, {"/b", 1, true}}, TNoCopyReason::AllChecked},
      {"gone", {{"/k", 1, false, Now::Gone}, {"/b", 1, true}}, TNoCopyReason::Gone},
      {"other bytes", {{"/k", 1, false, Now::Resized}, {"/b", 1, true}}, TNoCopyReason::Rewritten},
      {"another name", {{"/k", 1, false, Now::Linked}, {"/b", 1, true}}, TNoCopyReason::Names},
      {"only the change time",
       {{"/k", 1, false, Now::Rewritten}, {"/b", 1, true}},
       TNoCopyReason::Attributes},
      {"another file", {{"/k", 1, false, Now::Replaced}, {"/b", 1, true}}, TNoCopyReason::Replaced},
      {"a folder", {{"/k", 1, false, Now::Folder}, {"/b", 1, true}}, TNoCopyReason::Replaced},
      {"the checked file by another path",
       {{"/link/a", 1, false, Now::Same, 60}, {"/real/a", 1, true, Now::Same, 60}},
       TNoCopyReason::SameFile},
      {"the first unchecked row tells",
       {{"/b", 1, true}, {"/k", 1, false, Now::Gone}, {"/k2", 1, false, Now::Linked}},
       TNoCopyReason::Gone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fill(c.rows);
    disk.sameFolderAs["/link"] = "/real";
    const TSameContentOrder order = plan().SameContentOrder();
    ASSERT_TRUE(order.pairs.empty());
    ASSERT_FALSE(order.withoutKept.empty());
    // The reasons run in parallel to the rows in withoutKept, one for each. With /a and /b both
    // checked there are two entries, both AllChecked.
    EXPECT_EQ(order.whyWithoutKept, std::vector<TNoCopyReason>(order.withoutKept.size(), c.reason));
  }
}

// What happens to a kept file while the question stands open, as the live look sees it then.
enum class Meanwhile { Nothing, Gone, Resized, Linked, Attributes, Replaced, LinkedByTheAct };

TEST_F(CleanupPlanTest, TheGuardLetsACheckedFileGoOnlyWhileItsGroupStillKeepsACopy) {
  // Group 1: /keep unchecked, /a and /b checked. Group 2: checked whole, the user letting it go.
  // Group 3: /keep3 and /spare3 unchecked, /c checked.
  struct Case {
    Meanwhile keep;
    std::optional<TNoCopyReason> heldBack;  // for /a and /b; nothing: both go
    bool alsoSpare;                         // /spare3 gone too
  };
  const Case cases[] = {
      {Meanwhile::Nothing, std::nullopt, false},
      {Meanwhile::Gone, TNoCopyReason::Gone, false},
      {Meanwhile::Resized, TNoCopyReason::Rewritten, false},
      {Meanwhile::Linked, TNoCopyReason::Names, false},
      {Meanwhile::Attributes, TNoCopyReason::Attributes, false},
      {Meanwhile::Replaced, TNoCopyReason::Replaced, false},
      {Meanwhile::LinkedByTheAct, std::nullopt, false},
      {Meanwhile::Gone, TNoCopyReason::Gone, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.keep));
    // The groups are interleaved so that an item's place in the removal order differs from its
    // row: /a, /x, /b, /y and /c are items 0 to 4 but rows 1, 2, 3, 5 and 7.
    fill({{"/keep", 1},
          {"/a", 1, true},
          {"/x", 2, true},
          {"/b", 1, true},
          {"/keep3", 3},
          {"/y", 2, true},
          {"/spare3", 3},
          {"/c", 3, true}});
    TCleanupPlan p = plan();
    const TRemovalOrder order = p.RemovalOrder();
    ASSERT_EQ(order.paths, (std::vector<std::string>{"/a", "/x", "/b", "/y", "/c"}));
    ScriptedLookup live;
    // A copy of the disk, so the changes below reach the guard but not the plan, which goes on
    // believing every file to be as found. This is the state between the question and the answer.
    live.files = disk.files;
    TLastCopyGuard guard = p.LastCopyGuard(order.rows, live);

    // While the confirmation stands open.
    OwnChanges changes;
    for (const std::string path : {"/keep", "/keep3"}) {
      // Refers into the map, so it must not be used once its entry is erased in the Gone case.
      FileIdentity& now = *live.files[path];
      switch (c.keep) {
        case Meanwhile::Nothing:
          break;
        case Meanwhile::Gone:
          live.files.erase(path);
          break;
        case Meanwhile::Resized:
          now.size += 10;
          now.modified += kSecond;
          now.changed += kSecond;
          break;
        case Meanwhile::Linked:
        case Meanwhile::LinkedByTheAct:
          now.links += 1;
          now.changed += 1;
          // A link made by the act looks on disk just like one made by someone else. The noted
          // step from the recorded identity to the present one is what lets the guard still accept
          // the file as the copy.
          if (c.keep == Meanwhile::LinkedByTheAct) changes.Note(*disk.files[path], now);
          break;
        case Meanwhile::Attributes:
          now.changed += 1;
          break;
        case Meanwhile::Replaced:
          now.inode += 100000;
          break;
      }
    }
    if (c.alsoSpare) live.files.erase("/spare3");

    std::vector<bool> went;
    for (std::size_t item = 0; item < order.paths.size(); ++item)
      went.push_back(guard.MayActOn(item, changes));
    const bool held = c.heldBack.has_value();
    // Items 0 and 2 hang on /keep alone. Item 4 has /keep3, which changes as /keep does, and
    // /spare3, so it is held back only where that is gone too. Items 1 and 3 had no unchecked copy
    // from the start, so there is nothing for the guard to lose.
    EXPECT_EQ(went, (std::vector<bool>{!held, true, !held, true, !c.alsoSpare}))
        << "group 2 is not guarded; group 3 keeps /spare3";
    std::vector<std::string> heldPaths;
    if (held) heldPaths = {"/a", "/b"};
    if (c.alsoSpare) heldPaths.push_back("/c");
    EXPECT_EQ(guard.HeldBackPaths(), heldPaths);
    // An item is its place in the removal order, hence the look into order.paths. Reading
    // c.heldBack is allowed here because each case that holds something back gives a reason.
    for (const TLastCopyGuard::THeldBack& back : guard.HeldBack())
      EXPECT_EQ(back.reason, *c.heldBack) << order.paths[back.item];

    TRemovalOrder after = order;
    // Takes the held-back files out of the paths and identities together and lists them apart.
    // Were one of the two left longer, a path would be acted on with another file's identity.
    HoldBack(after, guard);
    EXPECT_EQ(after.heldBackPaths, heldPaths);
    EXPECT_EQ(after.paths.size() + heldPaths.size(), order.paths.size());
    EXPECT_EQ(after.identities.size(), after.paths.size());
  }

  fill({{"/keep", 1}, {"/a", 1, true}}, smNameMatch);
  TCleanupPlan p = plan();
  ScriptedLookup nothing;
  // The look-up finds no file at all, so a guarded item would be held back here.
  TLastCopyGuard guard = p.LastCopyGuard(p.RemovalOrder().rows, nothing);
  EXPECT_TRUE(guard.MayActOn(0, OwnChanges())) << "names alone make no copies: nothing is guarded";
}

TEST_F(CleanupPlanTest, TheGuardCountsNoCopyThatIsTheFileActedOnOrOneActedOnBefore) {
  // /m/a shows /a through a mirror and /m/b shows /b. Acting on /a, /m/b is the copy that stays;
  // then /m/a is no copy for /b, since /a went, and /m/b is /b itself.
  FileIdentity a, b;
  // The two files differ in their inode alone, so the guard cannot tell them apart by size or
  // time.
  for (FileIdentity* file : {&a, &b}) {
    file->inode = file == &a ? 10 : 11;
    file->size = 4;
    file->modified = file->changed = kT;
    file->device = 1;
    file->links = 1;
    file->regular = true;
  }
  FileIdentity ma = a, mb = b;
  ma.device = mb.device = 44;
  ScriptedLookup live;
  live.files = {{"/a", a}, {"/b", b}, {"/m/a", ma}, {"/m/b", mb}};
  TLastCopyGuard guard({{{"/a", a}, 0}, {{"/b", b}, 0}}, {{{"/m/a", ma}, {"/m/b", mb}}}, live);
  // The order of these calls matters. The live script still shows /a and /m/a unchanged
  // afterwards, so the guard must itself remember that it let /a go; otherwise /m/a would pass as
  // a copy for /b and the second call would allow the loss.
  EXPECT_TRUE(guard.MayActOn(0, OwnChanges()));
  EXPECT_FALSE(guard.MayActOn(1, OwnChanges()));
  ASSERT_EQ(guard.HeldBack().size(), 1u);
  EXPECT_EQ(guard.HeldBack()[0].reason, TNoCopyReason::SameFile);
}

TEST_F(CleanupPlanTest, EachCheckedRowIsPairedWithACopyOnItsOwnFileSystemWhereTheGroupHasOne) {
  struct Case {
    const char* name;
    std::vector<GivenRow> rows;
    std::vector<std::pair<std::size_t, std::size_t>> pairs;  // kept, other
  };
  // Rows without a device are on device 1. In the first case /c therefore goes with /b on device
  // 1, though /x/a on device 2 comes first. A hard link cannot cross file systems, so the nearer
  // copy is the more useful one; where there is none, the first file as found still makes a pair.
  const Case cases[] = {
      {"the copy on the same file system, not the first",
       {{"/x/a", 1, false, Now::Same, 0, 0, 2}, {"/b", 1}, {"/c", 1, true}},
       {{1, 2}}},
      {"each checked row its own",
       {{"/x/a", 1, false, Now::Same, 0, 0, 2},
        {"/b", 1},
        {"/x/c", 1, true, Now::Same, 0, 0, 2},
        {"/d", 1, true}},
       {{0, 2}, {1, 3}}},
      {"none on its file system: the first",
       {{"/x/a", 1, false, Now::Same, 0, 0, 2}, {"/y/b", 1, false, Now::Same, 0, 0, 3}, {"/c", 1, true}},
       {{0, 2}}},
      {"the one on its file system changed: the first still as found",
       {{"/x/a", 1, false, Now::Same, 0, 0, 2}, {"/b", 1, false, Now::Rewritten}, {"/c", 1, true}},
       {{0, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fill(c.rows);
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    for (const TSameContentPair& pair : plan().SameContentOrder().pairs)
      pairs.emplace_back(pair.kept, pair.other);
    EXPECT_EQ(pairs, c.pairs);
  }
}

TEST_F(CleanupPlanTest, APairChangesMetadataWhereTheFilesDifferInItOrEitherCannotBeRead) {
  fill({{"/k", 1},
        {"/same", 1, true},
        {"/other", 1, true},
        {"/unread", 1, true},
        {"/p/k", 2},
        {"/b", 2, true}});
  rows.ProtectFolders({kProtected});
  const TSameContentOrder order = plan().SameContentOrder();
  ASSERT_EQ(order.pairs.size(), 4u);
  // Stands in for reading the disk: /same and the kept files get equal metadata, /other has one
  // attribute more, and /unread gives nothing.
  const auto metadataOf = [](const std::string& path) -> std::optional<FileMetadata> {
    if (path == "/unread") return std::nullopt;
    FileMetadata metadata{1000, 1000, 0644, {}};
    if (path == "/other") metadata.attributes = {{"user.comment", "x"}};
    return metadata;
  };
  // One answer for each pair, in the order /same, /other, /unread, /b. What cannot be read cannot
  // be compared, so it counts as a change and not as equal.
  EXPECT_EQ(PairsChangingMetadata(rows, order.pairs, metadataOf),
            (std::vector<bool>{false, true, true, false}));
  // Of the kept files /k and /p/k, the second alone lies in the protected folder.
  EXPECT_EQ(ProtectedKeptFiles(rows, order.pairs), 1u);
}

TEST(MoveTarget, AFileKeepsItsPathBelowTheFolderItCameFromOrItsOwnName) {
  TResultRows rows;
  // A row's Root counts from 1, with 0 for no root: 2 is /e/. Roots come with and without a
  // closing slash, and the target must be the same either way.
  rows.SetRoots({"/d", "/e/", "/f"});
  struct Case {
    const char* path;
    uint32_t root;
    const char* target;
  };
  // The part below the root is put after the target folder: /d/a/b/x.txt from root /d becomes /to/
  // and a/b/x.txt. /dx/w.txt names root 1 but does not lie below /d, and /f is the root itself, so
  // both fall back to their own name.
  const Case cases[] = {
      {"/d/a/b/x.txt", 1, "/to/a/b/x.txt"}, {"/d/x.txt", 1, "/to/x.txt"},  {"/e/sub/y", 2, "/to/sub/y"},
      {"/loose/z.txt", 0, "/to/z.txt"},     {"/dx/w.txt", 1, "/to/w.txt"}, {"/f", 3, "/to/f"},
  };
  for (const Case& c : cases) {
    TResultRow row;
    row.FilePath = c.path;
    row.Root = c.root;
    rows.Add(row);
  }
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(MoveTargetOf(rows, i, "/to/"), cases[i].target) << cases[i].path;
}

TEST_F(CleanupPlanTest, AfterTheActsTheRowsRecordTheFilesAsTheActsLeftThem) {
  // /k is kept; /k2 is another name of it; /b and /c are linked to it; /d is refused after the
  // act had linked /k once more for a moment; /e is shared with /k and stays a file of its own.
  fill({{"/k", 1, false, Now::Same, 50},
        {"/b", 1, true},
        {"/k2", 1, false, Now::Same, 50},
        {"/c", 1, true},
        {"/d", 1, true},
        {"/e", 1, true}});
  rows.SortColumn = 0;
  rows.Sort();  // /b /c /d /e /k /k2: the acts are matched by path
  // Finds a row by its path, because the sort has moved the rows away from the places they had in
  // the table. An unknown path fails the test but lets it run on with an empty identity.
  const auto identityOf = [this](const char* path) {
    for (std::size_t row = 0; row < rows.Count(); ++row)
      if (rows.Caption(row) == path) return rows.Identity(row);
    ADD_FAILURE() << path;
    return FileIdentity{};
  };
  const FileIdentity k = identityOf("/k");
  // The kept file as it stood after each act that touched it, every one later than the last. The
  // refused act on /d moved its change time too, so the state after it is the one the rows must
  // end with.
  FileIdentity kAfterB = k, kAfterC = k, kAfterD = k;
  kAfterB.links = 3;
  kAfterB.changed += 1;
  kAfterC.links = 4;
  kAfterC.changed += 2;
  kAfterD.changed += 3;
  kAfterD.links = 4;
  FileIdentity eAfter = identityOf("/e");
  eAfter.changed += 7;
  // Each act names the kept file as the search recorded it, not as the act before left it, and
  // rows are matched against that. /b and /c became names of the kept file and so have no identity
  // of their own afterwards; /e was done without becoming one and brings its own.
  std::vector<TActOnCopy> acts = {
      {"/b", k, identityOf("/b"), true, true, kAfterB, std::nullopt},
      {"/c", k, identityOf("/c"), true, true, kAfterC, std::nullopt},
      {"/d", k, identityOf("/d"), false, false, kAfterD, std::nullopt},
      {"/e", k, identityOf("/e"), true, false, std::nullopt, eAfter},
  };
  const FileIdentity dBefore = identityOf("/d");
  const std::vector<bool> done = RecordActsOnCopies(rows, acts);
  // Answers by row in the sorted order /b, /c, /d, /e, /k, /k2. The last two are false although
  // their identities change: they were kept, not acted on.
  EXPECT_EQ(done, (std::vector<bool>{true, true, false, true, false, false}));
  for (const char* path : {"/b", "/c", "/k", "/k2"})
    EXPECT_EQ(identityOf(path), kAfterD) << path << ": the kept file as the last act left it";
  EXPECT_EQ(identityOf("/d"), dBefore);
  EXPECT_EQ(identityOf("/e"), eAfter);

  // A row that recorded the kept file otherwise than the acts found it stays as it was: it has
  // changed since the search.
  fill({{"/k", 1, false, Now::Same, 50}, {"/k2", 1, false, Now::Same, 50}, {"/b", 1, true}});
  FileIdentity stale = rows.Identity(1);
  // One nanosecond is enough to make the row differ from the kept file the act names. Giving it
  // the new identity would hide that its file had already changed since the search.
  stale.changed -= 1;
  rows.SetIdentities({{1, stale}});
  FileIdentity kAfter = rows.Identity(0);
  kAfter.links = 3;
  RecordActsOnCopies(rows, {{"/b", rows.Identity(0), rows.Identity(2), true, true, kAfter, std::nullopt}});
  EXPECT_EQ(rows.Identity(0), kAfter);
  EXPECT_EQ(rows.Identity(2), kAfter);
  EXPECT_EQ(rows.Identity(1), stale);
}

}  // namespace
}  // namespace ombrell

namespace ombrell {
namespace {

TEST_F(CleanupPlanTest, TheLargestPictureIsTheOneWithTheMostPixelsThenTheMostBytes) {
  struct Case {
    const char* name;
    std::vector<GivenRow> rows;
    std::vector<bool> marks;
  };
  // The trailing numbers are device, width, height and bytes. /photo.jpg has 2000 x 1500 =
  // 3,000,000 pixels against 750,000 for /half.jpg, so it is kept although its file is 100,000
  // bytes smaller. Bytes decide only between equal pixel counts, and a changed file is passed over
  // however large it is.
  const Case cases[] = {
      {"most pixels",
       {{"/half.jpg", 1, false, Now::Same, 0, 0, 1, 1000, 750, 900000},
        {"/photo.jpg", 1, false, Now::Same, 0, 0, 1, 2000, 1500, 800000},
        {"/quarter.jpg", 1, false, Now::Same, 0, 0, 1, 500, 375, 50000}},
       {true, false, true}},
      {"the same pixels: the most bytes",
       {{"/q50.jpg", 1, false, Now::Same, 0, 0, 1, 2000, 1500, 300000},
        {"/q95.jpg", 1, false, Now::Same, 0, 0, 1, 2000, 1500, 900000}},
       {true, false}},
      {"a tie: the first",
       {{"/a.jpg", 1, false, Now::Same, 0, 0, 1, 640, 480, 1000},
        {"/b.jpg", 1, false, Now::Same, 0, 0, 1, 640, 480, 1000}},
       {false, true}},
      {"the largest changed since: the next largest still as found",
       {{"/big.png", 1, false, Now::Rewritten, 0, 0, 1, 4000, 3000, 9000000},
        {"/mid.jpg", 1, false, Now::Same, 0, 0, 1, 2000, 1500, 1000},
        {"/small.jpg", 1, false, Now::Same, 0, 0, 1, 200, 150, 100}},
       {true, false, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fill(c.rows, smSimilarImage);
    EXPECT_EQ(plan().KeepOneMarks(TKeepRule::Largest), c.marks);
  }
}

TEST_F(CleanupPlanTest, EachKeepRuleAppliesWhereItsGroupsAre) {
  for (const TSearchMode mode :
       {smNameMatch, smSizeMatch, smContentMatch, smDateMatch, smExtMatch, smSimilarImage}) {
    SCOPED_TRACE(static_cast<int>(mode));
    for (const TKeepRule rule : {TKeepRule::First, TKeepRule::Oldest, TKeepRule::Newest, TKeepRule::Shortest})
      EXPECT_TRUE(KeepRuleApplies(rule, mode));
    EXPECT_EQ(KeepRuleApplies(TKeepRule::Largest, mode), mode == smSimilarImage)
        << "only rows of pictures have pixels";
  }
  // These two modes do not form groups to keep one row of, so even the plainest rule is refused.
  for (const TSearchMode mode : {smNameGiven, smDateGiven})
    EXPECT_FALSE(KeepRuleApplies(TKeepRule::First, mode));
}

TEST_F(CleanupPlanTest, SimilarPicturesAreCopiesOfAPictureButShareNoBytes) {
  // Every picture of a group checked: deleting them would lose the picture.
  fill({{"/photo.jpg", 1, true, Now::Same, 0, 0, 1, 2000, 1500},
        {"/half.jpg", 1, true, Now::Same, 0, 0, 1, 1000, 750},
        {"/other.jpg", 2, true, Now::Same, 0, 0, 1, 640, 480},
        {"/other-copy.jpg", 2, false, Now::Same, 0, 0, 1, 640, 480}},
       smSimilarImage);
  EXPECT_TRUE(plan().GroupsAreCopies());
  EXPECT_EQ(plan().GroupsWithoutACopy(), (std::vector<uint32_t>{1}));
  // Both pictures of group 1 are checked and as found, so the first stays on yes. Group 2 does not
  // appear, because its row 3 is unchecked.
  EXPECT_EQ(plan().RowsToKeepOneCopy(), (std::vector<std::size_t>{0}));
  // Only files with the same bytes can be made one: no checked picture is paired with another.
  EXPECT_FALSE(GroupsShareBytes(smSimilarImage));
  EXPECT_TRUE(GroupsShareBytes(smContentMatch));
  const TSameContentOrder order = plan().SameContentOrder();
  EXPECT_TRUE(order.pairs.empty());
  // Row 2 is listed too, although /other-copy.jpg in its group is unchecked and as found:
  // replacing a picture with a merely similar one would change its bytes.
  EXPECT_EQ(order.withoutKept, (std::vector<std::size_t>{0, 1, 2}));
}

}  // namespace
}  // namespace ombrell
