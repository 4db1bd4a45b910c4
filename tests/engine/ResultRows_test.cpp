/*
 * These tests drive TResultRows, the list behind the search results, through its public calls:
 * rows are added with raw values, and texts, order, marks and totals are read back by row number.
 * Row numbers shift with each sort or removal, so most tests mark a row, move it, and then look
 * for the mark at its new place. Column texts are padded to widths taken from SetReferences, which
 * therefore decides whether a text sort also comes out in number order. Checked bytes are counted
 * per file and not per row, so several tests change identities or marks and compare the total.
 * Folder protection is tested with a scripted lookup in place of the disk.
 */
#include "engine/ResultRows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include <string>

#include <vector>
#include "engine/TextCompare.h"

namespace ombrell {
namespace {

// The group numbers, date and extension stay at their defaults, so such rows differ in path and
// size alone.
TResultRow sizedRow(std::string_view path, int64_t size) {
  TResultRow row;
  row.FilePath = path;
  row.FileSize = size;
  return row;
}

// Column 0 is the caption, so columns run one ahead of sub-items: the size is SubItem(row, 1) but
// column 2 here and in SortColumn.
std::vector<std::string> column(const TResultRows& rows, int32_t c) {
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < rows.Count(); ++i)
    texts.push_back(rows.ColumnText(i, c));
  return texts;
}

TEST(ResultRowsTest, DerivesPaddedTextsFromTheWidthReferences) {
  TResultRows rows;
  // The digits of each reference give the width of its column: 10 makes name groups two wide (3
  // becomes "03"), 12345 makes sizes five wide (500 gets two spaces in front), and 100 makes data
  // groups three wide (7 becomes "007").
  rows.SetReferences(10, 12345, 100);
  TResultRow row;
  row.FilePath = "/d/a.txt";
  row.NameNo = 3;
  row.FileSize = 500;
  row.DataNo = 7;
  row.HasFileDate = true;
  row.FileDate = 37501;  // 2002/09/02
  // The extension is not stored as a text but as a length counted from the end of the path: the
  // last 4 bytes of "/d/a.txt" are ".txt".
  row.ExtLength = 4;
  rows.Add(row);
  rows.Add(TResultRow{"/d/b", 0, 0, 0, false, 0, 0});
  EXPECT_EQ(rows.Caption(0), "/d/a.txt");
  EXPECT_EQ(rows.SubItem(0, 0), "03");
  EXPECT_EQ(rows.SubItem(0, 1), "  500バイト");
  EXPECT_EQ(rows.SubItem(0, 2), "007");
  EXPECT_EQ(rows.SubItem(0, 3), "2002/09/02");
  EXPECT_EQ(rows.SubItem(0, 4), ".txt");
  // Zero means "no value" in these columns, so the text is empty and not a padded "00" or a size
  // of 0.
  for (int32_t s = 0; s < 5; ++s)
    EXPECT_EQ(rows.SubItem(1, s), "") << s;
  EXPECT_FALSE(rows.Checked(0));
}

TEST(ResultRowsTest, UnpaddedSizesSortAsText) {
  TResultRows rows;
  rows.Add(sizedRow("/a", 20));
  rows.Add(sizedRow("/b", 100));
  rows.Add(sizedRow("/c", 0));
  rows.SortColumn = 2;
  rows.Sort();
  // Without references nothing is padded, so the texts are compared digit by digit: "100" comes
  // before "20" because '1' is below '2', and the empty text of size 0 comes first.
  EXPECT_EQ(column(rows, 2), (std::vector<std::string>{"", "100バイト", "20バイト"}));
}

TEST(ResultRowsTest, PaddedSizesSortNumerically) {
  TResultRows rows;
  rows.SetReferences(1, 12345, 1);
  rows.Add(sizedRow("/a", 12345));
  rows.Add(sizedRow("/b", 500));
  rows.SortColumn = 2;
  rows.Sort();
  // Padded to five places, 500 starts with a space, which sorts below any digit. Text order and
  // number order agree as long as no size is wider than the reference.
  EXPECT_EQ(column(rows, 2), (std::vector<std::string>{"  500バイト", "12345バイト"}));
}

TEST(ResultRowsTest, SortIsStableAndFoldsCaseOfCaptions) {
  TResultRows rows;
  for (const char* path : {"/b", "/A", "/a", "/B", "/a"})
    rows.Add(sizedRow(path, 1));
  rows.SetChecked(2, true);  // the lower-case "/a" that came first
  rows.SortColumn = 0;
  rows.Sort();
  // "/A" and "/a" compare as equal, so they stay in the order they were added, as do "/b" and
  // "/B". The checked row was at 2 and is now the first of the two "/a" rows, at 1.
  EXPECT_EQ(column(rows, 0), (std::vector<std::string>{"/A", "/a", "/a", "/b", "/B"}));
  EXPECT_TRUE(rows.Checked(1));  // the check box moves with its row
  EXPECT_FALSE(rows.Checked(2));

  // Equal sort texts keep the order the rows had.
  rows.SortColumn = 2;
  rows.Sort();
  EXPECT_EQ(column(rows, 0), (std::vector<std::string>{"/A", "/a", "/a", "/b", "/B"}));
}

TEST(ResultRowsTest, RemoveIfKeepsTheOthersInOrder) {
  TResultRows rows;
  for (const char* path : {"/a", "/b", "/c", "/d"})
    rows.Add(sizedRow(path, 1));
  rows.SetChecked(1, true);
  rows.SetChecked(3, true);
  // The predicate reads the list while the removal is running. Each row number it is given must
  // therefore still lead to that row's own mark, even when rows before it have already been
  // dropped.
  rows.RemoveIf([&rows](std::size_t i) { return rows.Checked(i); });
  EXPECT_EQ(column(rows, 0), (std::vector<std::string>{"/a", "/c"}));
  // A row added after a removal must land right behind the rows that were kept, at 2, not at the
  // place the longer list would have given it.
  rows.Add(sizedRow("/e", 1));
  EXPECT_EQ(rows.Caption(2), "/e");
}

TEST(ResultRowsTest, ClearResetsRowsAndReferences) {
  TResultRows rows;
  rows.SetReferences(100, 1000, 100);
  rows.Add(sizedRow("/a", 5));
  rows.Clear();
  EXPECT_EQ(rows.Count(), 0u);
  rows.Add(sizedRow("/a", 5));
  // Had the size reference of 1000 outlived the Clear, this text would start with three spaces.
  EXPECT_EQ(rows.SubItem(0, 1), "5バイト");
}

TEST(ResultRowsTest, SortOfEmptyListAndUnknownColumnDoesNothing) {
  TResultRows rows;
  rows.SortColumn = 3;
  rows.Sort();
  rows.Add(sizedRow("/b", 1));
  rows.Add(sizedRow("/a", 1));
  // A column number the list does not have must leave the order alone: "/b" stays in front of
  // "/a".
  rows.SortColumn = 9;
  rows.Sort();
  EXPECT_EQ(rows.Caption(0), "/b");
}

}  // namespace
}  // namespace ombrell

namespace ombrell {
namespace {

// Every column, with short and long texts: the sort must equal a stable sort by CompareText.
TEST(ResultRowsTest, SortEqualsAStableSortOfTheColumnTexts) {
  // The fixed seed gives the same rows on every run, so a failure can be repeated.
  std::mt19937 rng(5);
  const std::string exts[] = {"", ".a", ".B", ".txt", ".TXT", ".a-very-long-extension-text"};
  const int64_t sizes[] = {0, 1, 20, 100, 500, 12345, 5368709120LL};
  std::vector<std::string> paths;
  for (int i = 0; i < 300; ++i)
    paths.push_back("/d" + std::to_string(rng() % 7) + "/f" + exts[rng() % 6]);
  // The three references give widths of 1, 5 and 10 digits. With the first two, some sizes are
  // wider than their column, so the sort must follow the texts even where these are no longer in
  // number order.
  for (int64_t sizeMax : {int64_t{1}, int64_t{12345}, int64_t{5368709120LL}}) {
    TResultRows rows;
    rows.SetReferences(static_cast<int32_t>(rng() % 120 + 1), sizeMax, 11);
    for (const std::string& path : paths) {
      TResultRow row;
      row.FilePath = path;
      row.NameNo = static_cast<int32_t>(rng() % 12);
      row.FileSize = sizes[rng() % 7];
      row.DataNo = static_cast<int32_t>(rng() % 11);
      row.HasFileDate = rng() % 2 == 0;
      // The steps are thirds of a day, so 37000, 37000.33 and 37000.67 show the same date text.
      // They must count as equal and keep their order, which a sort by the raw number would not
      // do.
      row.FileDate = 37000 + static_cast<double>(rng() % 40) / 3;
      // None of the extensions holds an 'f', so the last 'f' is the one that starts the file name.
      // In "/d3/f.txt" it is at 4 of 9 bytes, which leaves 9 - 4 - 1 = 4 for ".txt".
      row.ExtLength = static_cast<uint32_t>(path.size() - path.find_last_of('f') - 1);
      rows.Add(row);
    }
    for (int32_t c = 0; c < TResultRows::kColumnCount; ++c) {
      // Each column is sorted from the order the column before it left behind, so the expected
      // order is built anew here. The caption goes along to show when rows of equal text have
      // changed places.
      std::vector<std::pair<std::string, std::string>> expected;  // sort text, caption
      for (std::size_t i = 0; i < rows.Count(); ++i)
        expected.emplace_back(rows.ColumnText(i, c), rows.Caption(i));
      std::stable_sort(expected.begin(), expected.end(),
                       [](const auto& a, const auto& b) { return CompareText(a.first, b.first) < 0; });
      rows.SortColumn = c;
      rows.Sort();
      for (std::size_t i = 0; i < rows.Count(); ++i) {
        ASSERT_EQ(rows.ColumnText(i, c), expected[i].first) << c << " " << i;
        ASSERT_EQ(rows.Caption(i), expected[i].second) << c << " " << i;
      }
    }
  }
}

// Every folder path is a folder of its own, as if the rows' files were on disk.
class EveryFolderThere final : public TFolderLookup {
 public:
  // It finds a folder for any text, and equal texts give equal identities, so what is protected
  // depends on the path alone and the disk is not asked.
  std::optional<FolderIdentity> FolderOf(const std::string& folder) override {
    return FolderIdentity{7, std::hash<std::string>{}(folder)};
  }
};

TEST(ResultRowsTest, ProtectedFoldersOutlastTheRowsAndKeepTheirRowsUnchecked) {
  TResultRows rows;
  rows.UseFolderLookups([] { return std::make_unique<EveryFolderThere>(); });
  const auto add = [&rows](std::string_view path, int64_t size) {
    TResultRow row;
    row.FilePath = path;
    // Each row of one filling gets its own inode number; rows that shared one would count as a
    // single file in CheckedBytes.
    row.Identity.inode = rows.Count() + 1;
    row.Identity.size = size;
    row.Identity.regular = true;
    rows.Add(row);
    // The check is tried on every row, protected or not, so that the rows added after the Clear
    // show whether protection refuses it.
    rows.SetChecked(rows.Count() - 1, true);
  };
  add("/keep/a", 10);
  add("/other/b", 20);
  add("/keep/sub/c", 40);
  ASSERT_EQ(rows.CheckedBytes(), 70);
  rows.ProtectFolders({"/keep"});
  EXPECT_TRUE(rows.HasProtectedFolders());
  EXPECT_EQ((std::vector<bool>{rows.Protected(0), rows.Protected(1), rows.Protected(2)}),
            (std::vector<bool>{true, false, true}));
  EXPECT_EQ(rows.CheckedCount(), 1);
  // Protecting takes the checks off /keep/a and, one folder deeper, /keep/sub/c: 70 - 10 - 40
  // leaves the 20 bytes of /other/b.
  EXPECT_EQ(rows.CheckedBytes(), 20);

  rows.SortColumn = 0;
  rows.Sort();  // /keep/a /keep/sub/c /other/b
  EXPECT_TRUE(rows.Protected(1));
  EXPECT_FALSE(rows.Protected(2));
  rows.RemoveIf([](std::size_t row) { return row == 0; });
  EXPECT_TRUE(rows.Protected(0)) << "the mark moves with its row";

  rows.Clear();
  add("/keep/new", 5);
  // This path shares its first letters with /keep but lies in another folder. A plain prefix
  // comparison would protect it by mistake.
  add("/keeper/new", 5);
  EXPECT_TRUE(rows.Protected(0)) << "a later search's rows are protected too";
  EXPECT_FALSE(rows.Checked(0));
  EXPECT_FALSE(rows.Protected(1));
  rows.UnprotectAll();
  EXPECT_FALSE(rows.HasProtectedFolders());
  EXPECT_FALSE(rows.Protected(0));
  rows.SetChecked(0, true);
  // One check is the one just set; the other is that of /keeper/new, held since the row was added.
  EXPECT_EQ(rows.CheckedCount(), 2);
}

TEST(ResultRowsTest, NewIdentitiesRecountTheCheckedBytesOfFilesNamedTwice) {
  TResultRows rows;
  for (uint64_t inode : {1, 2, 3}) {
    const std::string path = "/" + std::to_string(inode);
    TResultRow row;
    row.FilePath = path;
    row.Identity.inode = inode;
    row.Identity.size = 100;
    row.Identity.regular = true;
    rows.Add(row);
    rows.SetChecked(rows.Count() - 1, true);
  }
  ASSERT_EQ(rows.CheckedBytes(), 300);
  FileIdentity linked = rows.Identity(0);
  linked.links = 2;
  // Both rows get the same identity, row 0 as well because its link count has changed. The checked
  // rows now name two files, so the total falls from 300 to 200 although no check was touched.
  rows.SetIdentities({{0, linked}, {1, linked}});  // /2 is a name of /1's file now
  EXPECT_EQ(rows.Identity(1), linked);
  EXPECT_EQ(rows.CheckedBytes(), 200);
  rows.SetChecked(0, false);
  // A file's bytes leave the total when its last checked name is unchecked, not its first.
  EXPECT_EQ(rows.CheckedBytes(), 200) << "the file is still held by the other checked name";
}

TEST(ResultRowsTest, ARowReplacedByASymbolicLinkHoldsNoBytes) {
  TResultRows rows;
  for (const char* path : {"/a", "/b", "/c"}) {
    TResultRow row;
    row.FilePath = path;
    row.DataNo = 1;
    row.Identity = FileIdentity{
        .inode = static_cast<uint64_t>(path[1]), .size = 100, .device = 1, .links = 1, .regular = true};
    rows.Add(row);
    rows.SetChecked(rows.Count() - 1, true);
  }
  ASSERT_EQ(rows.CheckedBytes(), 300);
  // The marks are given by row number and the list of them may be shorter than the rows: /c,
  // beyond its end, stays unmarked.
  rows.MarkAsSymLinks({false, true});
  EXPECT_FALSE(rows.IsSymLink(0));
  EXPECT_TRUE(rows.IsSymLink(1));
  EXPECT_FALSE(rows.IsSymLink(2));
  EXPECT_EQ(rows.CheckedCount(), 3);
  EXPECT_EQ(rows.CheckedBytes(), 200);
  rows.SetChecked(1, false);
  // The link's 100 bytes left the total when it was marked, so unchecking it must not take them
  // off a second time.
  EXPECT_EQ(rows.CheckedBytes(), 200);
  rows.RemoveIf([](std::size_t row) { return row == 0; });
  EXPECT_TRUE(rows.IsSymLink(0)) << "the mark goes with its row";
}

TEST(ResultRowsTest, GroupsNumberedAgainHaveNoGapsAndTheirWidth) {
  TResultRows rows;
  // The references are one above the highest group number, here 12, and give a width of two
  // digits.
  rows.SetReferences(13, 1, 13);
  const std::pair<int32_t, int32_t> numbers[] = {{12, 0}, {3, 9}, {12, 0}, {0, 7}, {3, 9}, {0, 0}};
  for (const auto& [name, data] : numbers) {
    TResultRow row;
    row.FilePath = "/x";
    row.NameNo = name;
    row.DataNo = data;
    rows.Add(row);
  }
  rows.RenumberGroups();
  std::vector<std::pair<int32_t, int32_t>> got;
  for (std::size_t row = 0; row < rows.Count(); ++row)
    got.emplace_back(rows.NameNo(row), rows.DataNo(row));
  // New numbers follow first appearance, separately for names and data: names 12 and 3 become 1
  // and 2, data groups 9 and 7 become 1 and 2. Zero stays zero, as it stands for no group.
  EXPECT_EQ(got, (std::vector<std::pair<int32_t, int32_t>>{{1, 0}, {2, 1}, {1, 0}, {0, 2}, {2, 1}, {0, 0}}));
  // Two groups are left, and the count is again one above the highest number.
  EXPECT_EQ(rows.NameCount(), 3);
  EXPECT_EQ(rows.DataCount(), 3);
  EXPECT_EQ(rows.SubItem(0, 0), "1") << "one digit now";
}

TEST(ResultRowsTest, AChangedRowLosesItsCheckAndTakesNoOther) {
  TResultRows rows;
  for (const char* path : {"/a", "/b"}) {
    TResultRow row;
    row.FilePath = path;
    row.Identity = FileIdentity{.inode = rows.Count() + 1u, .size = 7, .regular = true};
    rows.Add(row);
    rows.SetChecked(rows.Count() - 1, true);
  }
  rows.MarkChanged(0);
  EXPECT_TRUE(rows.Changed(0));
  EXPECT_FALSE(rows.Checked(0));
  // A changed row refuses a new check, so the count stays at 1 and the bytes at the 7 of /b.
  rows.SetChecked(0, true);
  EXPECT_FALSE(rows.Checked(0));
  EXPECT_EQ(rows.CheckedCount(), 1);
  EXPECT_EQ(rows.CheckedBytes(), 7);
  rows.SortColumn = 0;
  rows.SortAndTellOrder();
  EXPECT_FALSE(rows.Changed(1));
  rows.Clear();
  EXPECT_EQ(rows.Count(), 0u);
}

TEST(ResultRowsTest, TakenRowsComeWithTheirChecksAndEveryProtectedFolder) {
  TResultRows list;
  list.UseFolderLookups([] { return std::make_unique<EveryFolderThere>(); });
  list.ProtectFolders({"/mine"});
  TResultRows opened;
  opened.UseFolderLookups([] { return std::make_unique<EveryFolderThere>(); });
  opened.RunMode = smContentMatch;
  opened.SetReferences(1, 1, 2);
  for (const char* path : {"/mine/a", "/saved/b", "/other/c"}) {
    TResultRow row;
    row.FilePath = path;
    row.DataNo = 1;
    row.Identity = FileIdentity{.inode = opened.Count() + 1u, .size = 3, .regular = true};
    opened.Add(row);
    opened.SetChecked(opened.Count() - 1, true);
    // Shared bytes are recorded by the file's identity and not by row number, and they have to
    // come along when the rows are taken over.
    opened.SetSharedBytes(row.Identity, 2);
  }
  opened.ProtectFolders({"/saved"});
  // Both lists' protected folders hold afterwards. /mine/a arrives checked and loses its check to
  // the receiving list's folder, /saved/b lost its own before the move, and /other/c alone keeps
  // its check and its 3 bytes.
  list.TakeRowsOf(opened);
  EXPECT_EQ(opened.Count(), 0u);
  ASSERT_EQ(list.Count(), 3u);
  EXPECT_EQ(list.RunMode, smContentMatch);
  EXPECT_EQ(list.DataCount(), 2);
  EXPECT_EQ((std::vector<bool>{list.Protected(0), list.Protected(1), list.Protected(2)}),
            (std::vector<bool>{true, true, false}));
  EXPECT_EQ((std::vector<bool>{list.Checked(0), list.Checked(1), list.Checked(2)}),
            (std::vector<bool>{false, false, true}));
  EXPECT_EQ(list.CheckedBytes(), 3);
  EXPECT_EQ(list.SharedBytes(2), 2);
  EXPECT_EQ(list.ProtectedFolderPaths(), (std::vector<std::string>{"/mine/", "/saved/"}));
}

TEST(ResultRowsTest, TheFullTimeIsTheCreationTimeToTheHundredth) {
  TResultRows rows;
  TResultRow row;
  row.FilePath = "/a";
  row.Identity.regular = true;
  row.Identity.created = 1'796'714'655'689'999'999;  // 2026-12-08 07:24:15.689999999 UTC
  rows.Add(row);
  rows.Add(TResultRow{"/not-a-file"});
  const FileTimeStamp created = StampOfNanoseconds(rows.Identity(0).created);
  EXPECT_EQ(FullTimeText(rows, 0), DateTimeText(created.seconds, created.nanoseconds));
  // The first 16 characters are the date, hour and minute, so the rest starts at the seconds. The
  // fraction .689999999 is cut to .68; rounding would give .69.
  EXPECT_EQ(FullTimeText(rows, 0).substr(16), ":15.68");
  EXPECT_EQ(FullTimeText(rows, 1), "");
}

}  // namespace
}  // namespace ombrell

namespace ombrell {
namespace {

TEST(ResultRowsTest, PictureFactsStayWithTheirRowsThroughSortsAndRemovals) {
  TResultRows rows;
  rows.RunMode = smSimilarImage;
  // The fourth reference is for the similar-picture groups: 12 has two digits, so group 2 shows as
  // "02".
  rows.SetReferences(1, 1, 1, 12);
  struct Picture {
    const char* path;
    int32_t group;
    uint8_t distance;
    uint32_t width, height;
  };
  // A row without a picture's facts comes first: the others' facts must not shift onto it.
  TResultRow plain;
  plain.FilePath = "/z/plain";
  rows.Add(plain);
  const Picture pictures[] = {{"/a", 2, 9, 100, 100},
                              {"/b", 11, 0, 40, 30},
                              {"/c", 2, 10, 1000, 1},
                              {"/d", 2, 0, 20, 500},
                              {"/e", 11, 2, 80, 60}};
  for (const Picture& p : pictures) {
    TResultRow row;
    row.FilePath = p.path;
    row.SimilarNo = p.group;
    row.Distance = p.distance;
    row.PixelWidth = p.width;
    row.PixelHeight = p.height;
    rows.Add(row);
  }
  // The caption is joined to each text so that the order among rows of equal value can be seen.
  const auto column = [&rows](int32_t c) {
    std::vector<std::string> texts;
    for (std::size_t row = 0; row < rows.Count(); ++row)
      texts.push_back(rows.ColumnText(row, c) + "|" + std::string(rows.Caption(row)));
    return texts;
  };
  EXPECT_EQ(rows.ColumnText(0, TResultRows::kSimilarColumn), "");
  EXPECT_EQ(rows.ColumnText(1, TResultRows::kSimilarColumn), "02") << "padded to the width of the groups";
  // The distance as a number: 9 before 10.
  rows.SortColumn = TResultRows::kDistanceColumn;
  rows.Sort();
  // Compared as texts, "10" would come before "9". The two rows of distance 0 keep their order,
  // and the row without a picture comes first.
  EXPECT_EQ(column(TResultRows::kDistanceColumn),
            (std::vector<std::string>{"|/z/plain", "0|/b", "0|/d", "2|/e", "9|/a", "10|/c"}));
  // The pixels as a number (then the width): 20 x 500 = 10000 = 100 x 100, 1000 x 1 the fewest.
  rows.SortColumn = TResultRows::kPixelsColumn;
  rows.Sort();
  EXPECT_EQ(column(TResultRows::kPixelsColumn),
            (std::vector<std::string>{"|/z/plain", "1000×1|/c", "40×30|/b", "80×60|/e", "20×500|/d",
                                      "100×100|/a"}));
  rows.RemoveIf(
      [&rows](std::size_t row) { return rows.Caption(row) == "/b" || rows.Caption(row) == "/z/plain"; });
  rows.SortColumn = TResultRows::kSimilarColumn;
  rows.Sort();
  // The three rows of group 2 keep the order of the pixel sort before: 1000, then 10000 at width
  // 20, then 10000 at width 100.
  EXPECT_EQ(column(TResultRows::kSimilarColumn),
            (std::vector<std::string>{"02|/c", "02|/d", "02|/a", "11|/e"}));
  // Row 3 is /e by now, after three sorts and a removal, and still has its own facts: 80 x 60 =
  // 4800 pixels and distance 2.
  EXPECT_EQ(rows.Pixels(3), 4800u);
  EXPECT_EQ(rows.ImageDistance(3), 2);
  rows.Clear();
  EXPECT_EQ(rows.ColumnCount(), TResultRows::kColumnCount);
  EXPECT_EQ(rows.SimilarNo(0 * rows.Count()), 0) << "no facts are left over";
}

}  // namespace
}  // namespace ombrell
