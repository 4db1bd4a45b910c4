#include "engine/ResultGroups.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ombrell {
namespace {

// A row of the given path whose mode value is `value` (0: none), created at `created`.
struct GivenRow {
  std::string path;
  int64_t value = 0;
  TDateTime created = 0;
  bool checked = false;
  uint64_t inode = 0;
  int64_t bytes = 0;
};

void Fill(TResultRows& rows, TSearchMode mode, const std::vector<GivenRow>& givenRows) {
  rows.Clear();
  rows.RunMode = mode;
  for (const GivenRow& given : givenRows) {
    TResultRow row;
    row.FilePath = given.path;
    row.FileDate = given.created;
    switch (mode) {
      case smNameMatch:
      case smNameGiven:
        row.NameNo = static_cast<int32_t>(given.value);
        break;
      case smSizeMatch:
        row.FileSize = given.value;
        break;
      case smContentMatch:
        row.DataNo = static_cast<int32_t>(given.value);
        break;
      case smDateMatch:
      case smDateGiven:
        row.HasFileDate = given.value != 0;
        row.FileDate = static_cast<TDateTime>(given.value) + 0.25;
        break;
      case smExtMatch:
        row.ExtLength = static_cast<uint32_t>(given.value);
        break;
    }
    row.Identity =
        FileIdentity{.inode = given.inode, .size = given.bytes, .device = 1, .regular = given.inode != 0};
    rows.Add(row);
    rows.SetChecked(rows.Count() - 1, given.checked);
  }
}

std::vector<uint32_t> GroupsOf(const TResultRows& rows) {
  return GroupRows(rows)->groupOf;
}

TEST(ResultGroupsTest, EachModeGroupsByItsOwnValueNumberedInListOrder) {
  struct Case {
    TSearchMode mode;
    std::vector<GivenRow> rows;
    std::vector<uint32_t> groups;
  };
  const Case cases[] = {
      {smNameMatch, {{"/a/x", 7}, {"/b/y", 3}, {"/c/x", 7}, {"/d/z", 0}}, {1, 2, 1, 0}},
      {smSizeMatch, {{"/a", 500}, {"/b", 12345}, {"/c", 500}}, {1, 2, 1}},
      {smContentMatch, {{"/a", 2}, {"/b", 2}, {"/c", 1}}, {1, 1, 2}},
      // The date text: one day is one group whatever the time of day.
      {smDateMatch, {{"/a", 45000}, {"/b", 45001}, {"/c", 45000}, {"/d", 0}}, {1, 2, 1, 0}},
      // The extension text, byte for byte: ".TXT" is not ".txt".
      {smExtMatch, {{"/a.txt", 4}, {"/b.TXT", 4}, {"/c.txt", 4}, {"/d", 0}}, {1, 2, 1, 0}},
      {smNameGiven, {{"/a", 1}, {"/b", 1}}, {0, 0}},
      {smDateGiven, {{"/a", 45000}, {"/b", 45000}}, {0, 0}},
  };
  TResultRows rows;
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    Fill(rows, c.mode, c.rows);
    EXPECT_EQ(GroupsOf(rows), c.groups);
    EXPECT_EQ(HasGroups(c.mode), c.mode != smNameGiven && c.mode != smDateGiven);
  }
}

TEST(ResultGroupsTest, EveryKeepRuleKeepsOneOfEachGroupAndTiesGoToTheFirstInTheList) {
  // Group 1 has a tie for the oldest and for the shortest; group 2's rows are alike in every way.
  const std::vector<GivenRow> givenRows = {
      {"/group1/longest/path", 1, 10.0, true},  // 0
      {"/group1/ab", 1, 5.0},                   // 1: oldest (tie with 3), shortest (tie with 3)
      {"/outside", 0, 1.0, true},               // 2: in no group
      {"/group1/cd", 1, 5.0},                   // 3
      {"/group1/newest", 1, 20.0},              // 4
      {"/group2/b", 2, 7.0},                    // 5
      {"/group2/a", 2, 7.0},                    // 6: equal in every way: the first (5) stays
  };
  struct Case {
    TKeepRule rule;
    std::size_t keptInGroup1;
  };
  const Case cases[] = {
      {TKeepRule::First, 0}, {TKeepRule::Oldest, 1}, {TKeepRule::Newest, 4}, {TKeepRule::Shortest, 1}};
  TResultRows rows;
  Fill(rows, smNameMatch, givenRows);
  const TRowGroups groups = *GroupRows(rows);
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.rule));
    std::vector<bool> expected = {true, true, false, true, true, false, true};
    expected[c.keptInGroup1] = false;
    EXPECT_EQ(KeepOneMarks(rows, groups, c.rule), expected);
  }
}

TEST(ResultGroupsTest, CheckInFolderChecksTheFolderAndBelowButNeverAWholeGroup) {
  const std::vector<GivenRow> givenRows = {
      {"/data/old/a", 1},             // 0: group 1 lies wholly in the folder: its first stays unchecked
      {"/data/old/deep/a", 1},        // 1
      {"/data/keep/b", 2},            // 2: outside, unchecked
      {"/data/old/b", 2},             // 3: checked, group 2 keeps row 2
      {"/data/older/c", 3, 0, true},  // 4: a sibling folder whose name begins alike: not inside
      {"/data/old/c", 3},             // 5: with 4 checked by hand, checking it would take the whole
                                      //    group: it stays unchecked, and 4 keeps its mark
      {"/data/old/d", 0},             // 6: outside any group: checked
  };
  TResultRows rows;
  Fill(rows, smContentMatch, givenRows);
  const TRowGroups groups = *GroupRows(rows);
  EXPECT_EQ(CheckInFolderMarks(rows, groups, "/data/old/"),
            (std::vector<bool>{false, true, false, true, true, false, true}));
}

TEST(ResultGroupsTest, WholeCheckedGroupsAreNamedByTheirFirstRowInTheList) {
  TResultRows rows;
  Fill(rows, smContentMatch,
       {{"/a", 1, 0, true},
        {"/b", 2, 0, true},
        {"/c", 1, 0, true},
        {"/d", 2},
        {"/e", 3, 0, true},
        {"/f", 0, 0, true},
        {"/g", 3, 0, true}});
  EXPECT_EQ(FirstRowsOfWholeCheckedGroups(rows, *GroupRows(rows)), (std::vector<std::size_t>{0, 4}));
  Fill(rows, smContentMatch, {{"/x", 1, 0, true}});
  EXPECT_EQ(FirstRowsOfWholeCheckedGroups(rows, *GroupRows(rows)), (std::vector<std::size_t>{0}))
      << "a group of one row left in the list is its last copy there";
}

TEST(ResultGroupsTest, FreedBytesCountEachGroupsFilesButTheLargestAndHardLinksOnce) {
  TResultRows rows;
  Fill(rows, smContentMatch,
       {{"/a", 1, 0, false, 11, 100},
        {"/b", 1, 0, false, 12, 100},
        {"/c", 1, 0, false, 13, 100},  // group 1: 200 freed
        {"/d", 2, 0, false, 21, 40},
        {"/e", 2, 0, false, 21, 40},     // the same inode: nothing freed by it
        {"/f", 2, 0, false, 22, 30},     // group 2: 30 freed, the 40-byte file stays
        {"/g", 0, 0, false, 31, 999}});  // in no group
  EXPECT_EQ(BytesFreedByKeepingOne(rows, *GroupRows(rows)), 230);
}

TEST(ResultGroupsTest, GroupingStopsAtTheCheckPoint) {
  TResultRows rows;
  Fill(rows, smNameMatch, {{"/a", 1}, {"/b", 1}, {"/c", 1}});
  std::vector<std::size_t> seen;
  EXPECT_FALSE(GroupRows(rows, [&seen](std::size_t row) {
                 seen.push_back(row);
                 return row < 1;
               }).has_value());
  EXPECT_EQ(seen, (std::vector<std::size_t>{0, 1}));
}

TEST(ResultGroupsTest, SameGroupFollowsTheModeValue) {
  TResultRows rows;
  Fill(rows, smExtMatch, {{"/a.txt", 4}, {"/b.txt", 4}, {"/c", 0}, {"/d", 0}, {"/e.TXT", 4}});
  EXPECT_TRUE(SameGroup(rows, 0, 1));
  EXPECT_FALSE(SameGroup(rows, 2, 3)) << "rows outside any group share none";
  EXPECT_FALSE(SameGroup(rows, 1, 4));
  Fill(rows, smNameGiven, {{"/a", 1}, {"/b", 1}});
  EXPECT_FALSE(SameGroup(rows, 0, 1));
}

}  // namespace
}  // namespace ombrell
