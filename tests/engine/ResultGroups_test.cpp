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
  // Zero makes a row whose identity is not a regular file.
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
      case smSimilarImage:
        row.SimilarNo = static_cast<int32_t>(given.value);
        row.PixelWidth = 640;
        row.PixelHeight = 480;
        break;
    }
    row.Identity =
        FileIdentity{.inode = given.inode, .size = given.bytes, .device = 1, .regular = given.inode != 0};
    rows.Add(row);
    rows.SetChecked(rows.Count() - 1, given.checked);
  }
}

std::vector<uint32_t> GroupsOf(const TResultRows& rows) {
  // Without a check point nothing stops the grouping, so the result is dereferenced at once.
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
      // The similar-picture group; a row with a picture's size but no group is in none.
      {smSimilarImage, {{"/a.jpg", 2}, {"/b.png", 1}, {"/c.jpg", 2}, {"/d.jpg", 0}}, {1, 2, 1, 0}},
  };
  TResultRows rows;
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    Fill(rows, c.mode, c.rows);
    EXPECT_EQ(GroupsOf(rows), c.groups);
    EXPECT_EQ(HasGroups(c.mode), c.mode != smNameGiven && c.mode != smDateGiven);
  }
}

TEST(ResultGroupsTest, OnlyGroupsOfTwoRowsOrMoreAreGroupsOfDuplicates) {
  TResultRows rows;
  // After a cleanup: group 1 down to one row, group 2 still two, group 3 one.
  Fill(rows, smContentMatch, {{"/a", 1}, {"/b", 2}, {"/c", 2}, {"/d", 0}, {"/e", 3}});
  const TRowGroups groups = *GroupRows(rows);
  EXPECT_EQ(groups.count, 3u);
  EXPECT_EQ(SharedGroupCount(groups), 1u);
  const TGroupMembers members = MembersOf(groups);
  // Group g has its rows from start[g - 1] up to, but not including, start[g]. Group 2 spans
  // positions 1 and 2, which hold rows 1 and 2; row 3 is in no group and is left out.
  EXPECT_EQ(members.start, (std::vector<uint32_t>{0, 1, 3, 4}));
  EXPECT_EQ(members.rows, (std::vector<uint32_t>{0, 1, 2, 4}));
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
  // Group 1 frees 300 - 100 = 200. Group 2 holds two distinct files, 40 + 30 - 40 = 30, and "/g"
  // adds nothing.
  EXPECT_EQ(BytesFreedByKeepingOne(rows, *GroupRows(rows)), 230);
}

TEST(ResultGroupsTest, BlocksAFileSharesWithOthersFreeNothing) {
  TResultRows rows;
  Fill(rows, smContentMatch,
       {{"/a", 1, 0, false, 11, 100},
        {"/b", 1, 0, false, 12, 100},  // shares all its blocks (with /a, say)
        {"/c", 1, 0, false, 13, 100},  // its own blocks
        {"/d", 2, 0, false, 21, 100},  // group 2: both wholly shared
        {"/e", 2, 0, false, 22, 100},
        {"/f", 3, 0, false, 31, 100},    // group 3: a quarter shared
        {"/g", 3, 0, false, 32, 100}});  // and its own
  const auto share = [&rows](std::size_t row, int64_t bytes) {
    rows.SetSharedBytes(rows.Identity(row), bytes);
  };
  share(0, 100);
  share(1, 100);
  share(3, 100);
  share(4, 500);  // more than the file holds counts as all of it
  share(5, 25);
  // Group 1 keeps a shared copy and frees /c; group 2 frees nothing; group 3 keeps /f and frees /g.
  EXPECT_EQ(BytesFreedByKeepingOne(rows, *GroupRows(rows)), 100 + 0 + 100);
  EXPECT_EQ(rows.SharedBytes(4), 100);
  EXPECT_TRUE(rows.BlocksShared(1));
  EXPECT_FALSE(rows.BlocksShared(5));
  EXPECT_FALSE(rows.BlocksShared(6));
  share(0, 0);  // no longer shares anything
  EXPECT_FALSE(rows.BlocksShared(0));
}

TEST(ResultGroupsTest, GroupingStopsAtTheCheckPoint) {
  TResultRows rows;
  Fill(rows, smNameMatch, {{"/a", 1}, {"/b", 1}, {"/c", 1}});
  std::vector<std::size_t> seen;
  // The check is asked with each row index before going on: 0 passes, 1 refuses, so row 2 is not
  // reached and no partial grouping is returned.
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
  // Both rows hold the value 1, but this mode has no groups.
  Fill(rows, smNameGiven, {{"/a", 1}, {"/b", 1}});
  EXPECT_FALSE(SameGroup(rows, 0, 1));
}

}  // namespace
}  // namespace ombrell
