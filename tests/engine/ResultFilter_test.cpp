// The filter of the result list: which rows it shows, and that every other member of the rows
// then goes over those alone.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/ResultGroups.h"
#include "engine/ResultRows.h"
#include "platform/core/WorkerThreads.h"

namespace ombrell {
namespace {

using Paths = std::vector<std::string>;

// Rows in name groups: each path with its group number (0: none), its inode the row's number.
void addRows(TResultRows& rows, const std::vector<std::pair<std::string, int32_t>>& paths) {
  rows.RunMode = smNameMatch;
  for (const auto& [path, group] : paths) {
    TResultRow row;
    row.FilePath = path;
    row.NameNo = group;
    row.Identity.inode = rows.TotalCount() + 1;
    row.Identity.size = 10;
    row.Identity.regular = true;
    rows.Add(row);
  }
}

// Every folder path is a folder of its own, as if the rows' files were on disk.
class EveryFolderThere final : public TFolderLookup {
 public:
  std::optional<FolderIdentity> FolderOf(const std::string& folder) override {
    return FolderIdentity{7, std::hash<std::string>{}(folder)};
  }
};

std::multiset<std::string> shownSet(const TResultRows& rows) {
  std::multiset<std::string> paths;
  for (std::size_t row = 0; row < rows.Count(); ++row)
    paths.emplace(rows.Caption(row));
  return paths;
}

Paths shown(const TResultRows& rows) {
  Paths paths;
  for (std::size_t row = 0; row < rows.Count(); ++row)
    paths.emplace_back(rows.Caption(row));
  return paths;
}

TEST(ResultFilterTest, RowsWhosePathHoldsTheTextAreShownWithTheirWholeGroups) {
  TResultRows rows;
  addRows(rows, {{"/photos/Summer.JPG", 1},
                 {"/backup/summer.jpg", 1},
                 {"/docs/ﾃﾞｰﾀ.txt", 2},
                 {"/old/データ.txt", 2},
                 {"/work/ＲＥＰＯＲＴ１.doc", 3},
                 {"/mail/report1.doc", 3},
                 {"/sjis/\x83\x65\x83\x58\x83\x67.txt", 4},  // テスト.txt in code page 932
                 {"/utf8/テスト.txt", 4},
                 {"/a　b/x", 0},  // an ideographic space; no group
                 {"/ab/x", 0}});
  struct Case {
    const char* text;
    Paths expected;
  };
  const Case cases[] = {
      {"", shown(rows)},
      {"SUMMER", {"/photos/Summer.JPG", "/backup/summer.jpg"}},
      {"backup", {"/photos/Summer.JPG", "/backup/summer.jpg"}},  // its group-mate comes too
      {"データ", {"/docs/ﾃﾞｰﾀ.txt", "/old/データ.txt"}},
      {"ﾃﾞｰﾀ", {"/docs/ﾃﾞｰﾀ.txt", "/old/データ.txt"}},
      {"ﾃｰﾀ", {}},  // without its voiced mark it is another letter
      {"report1", {"/work/ＲＥＰＯＲＴ１.doc", "/mail/report1.doc"}},
      {"ｒｅｐｏｒｔ", {"/work/ＲＥＰＯＲＴ１.doc", "/mail/report1.doc"}},
      {"/sjis/テスト", {"/sjis/\x83\x65\x83\x58\x83\x67.txt", "/utf8/テスト.txt"}},
      {"a b", {"/a　b/x"}},
      {"nothing like it", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    rows.SetFilter(c.text);
    EXPECT_EQ(shown(rows), c.expected);
    EXPECT_EQ(rows.Filter(), c.text);
    EXPECT_EQ(rows.Filtered(), std::string(c.text) != "");
    EXPECT_EQ(rows.TotalCount(), 10u);
  }
}

TEST(ResultFilterTest, ChecksSortingAndRemovalGoOverTheRowsShownOnly) {
  TResultRows rows;
  rows.UseFolderLookups([] { return std::make_unique<EveryFolderThere>(); });
  addRows(rows, {{"/b/two", 2}, {"/a/one", 1}, {"/c/one", 1}, {"/d/two", 2}, {"/e/three", 0}});
  rows.SetChecked(3, true);  // /d/two
  rows.SetFilter("one");
  ASSERT_EQ(shown(rows), (Paths{"/a/one", "/c/one"}));
  EXPECT_EQ(rows.CheckedCount(), 0) << "the checked row is hidden";
  rows.SetChecked(1, true);
  EXPECT_EQ(rows.CheckedCount(), 1);
  EXPECT_EQ(rows.CheckedBytes(), 10);

  rows.SortColumn = 0;
  rows.Sort();
  EXPECT_EQ(shown(rows), (Paths{"/a/one", "/c/one"}));
  rows.RemoveIf([](std::size_t row) { return row == 0; });
  EXPECT_EQ(shown(rows), (Paths{"/c/one"}));
  rows.ProtectFolders({"/d"});

  rows.SetFilter("");
  EXPECT_EQ(shown(rows), (Paths{"/b/two", "/c/one", "/d/two", "/e/three"}))
      << "sorted as the rows shown were";
  EXPECT_EQ(rows.CheckedCount(), 1) << "/c/one; /d/two lost its mark to the protection while hidden";
  EXPECT_TRUE(rows.Protected(2));
  EXPECT_FALSE(rows.Checked(2));
  EXPECT_TRUE(rows.Checked(1));
}

TEST(ResultFilterTest, AnOrderTakenWhileFilteredTellsWhereEachRowShownCameFrom) {
  TResultRows rows;
  addRows(rows, {{"/z/x", 1}, {"/y/x", 1}, {"/q/other", 0}, {"/a/x", 1}});
  rows.SetFilter("/x");
  ASSERT_EQ(shown(rows), (Paths{"/z/x", "/y/x", "/a/x"}));
  rows.SortColumn = 0;
  EXPECT_EQ(rows.SortAndTellOrder(), (std::vector<uint32_t>{2, 1, 0}));
  EXPECT_EQ(shown(rows), (Paths{"/a/x", "/y/x", "/z/x"}));
}

TEST(ResultFilterTest, RemovingEveryRowShownKeepsTheHiddenOnesWhole) {
  TResultRows rows;
  addRows(rows, {{"/keep/first", 0}, {"/go/a", 0}, {"/keep/second", 0}, {"/go/b", 0}});
  rows.SetFilter("/go/");
  rows.RemoveIf([](std::size_t) { return true; });
  EXPECT_EQ(rows.Count(), 0u);
  addRows(rows, {{"/a new row after them", 0}});
  rows.SetFilter("");
  EXPECT_EQ(shown(rows), (Paths{"/keep/first", "/keep/second", "/a new row after them"}));
  EXPECT_EQ(rows.Identity(1).inode, 3u);
}

TEST(ResultFilterTest, AddedRowsAreShownAndAClearShowsAllAgain) {
  TResultRows rows;
  addRows(rows, {{"/a", 0}, {"/b", 0}});
  rows.SetFilter("a");
  addRows(rows, {{"/c", 0}});
  EXPECT_EQ(shown(rows), (Paths{"/a", "/c"}));
  rows.Clear();
  EXPECT_FALSE(rows.Filtered());
  EXPECT_EQ(rows.Filter(), "");
  addRows(rows, {{"/b", 0}});
  EXPECT_EQ(shown(rows), (Paths{"/b"}));
}

// Typing on and taking letters back looks at fewer rows: the rows shown must be those the text
// shows given at once.
TEST(ResultFilterTest, EveryTextShowsWhatItShowsGivenAtOnceWhateverCameBefore) {
  std::mt19937 random(7);
  const char* parts[] = {"ab", "Ab", "ｂ", "c", "/", "ﾃﾞ", "デ", "x"};
  std::vector<std::pair<std::string, int32_t>> paths;
  for (int i = 0; i < 300; ++i) {
    std::string path = "/";
    for (int k = 0; k < 4; ++k)
      path += parts[random() % std::size(parts)];
    paths.emplace_back(path + std::to_string(i), static_cast<int32_t>(random() % 40));
  }
  TResultRows typed;
  addRows(typed, paths);
  std::string text;
  for (int step = 0; step < 400; ++step) {
    if (!text.empty() && random() % 3 == 0) {
      text.pop_back();  // a byte back; the finder holds it as a text all the same
    } else if (random() % 7 == 0) {
      text = parts[random() % std::size(parts)];
    } else {
      text += parts[random() % std::size(parts)];
    }
    typed.SetFilter(text);
    TResultRows fresh;
    addRows(fresh, paths);
    fresh.SetFilter(text);
    ASSERT_EQ(shownSet(typed), shownSet(fresh)) << "after '" << text << "'";
    if (step % 50 == 0) {
      typed.SortColumn = (step / 50) % 2;  // a sort in between keeps what the filter knows with its rows
      typed.Sort();
      ASSERT_EQ(shownSet(typed), shownSet(fresh));
    }
  }
}

// A long list is looked through in pieces, on worker threads where there are any.
TEST(ResultFilterTest, ALongListGivesTheSameRowsWithOrWithoutWorkerThreads) {
  std::vector<std::pair<std::string, int32_t>> paths;
  for (int i = 0; i < 50'000; ++i)
    paths.emplace_back(
        "/d" + std::to_string(i) + (i % 7 == 0 ? "/Needle" : "/hay") + (i % 11 == 0 ? "ｶﾞ" : ""), 0);
  for (const bool threads : {true, false}) {
    SCOPED_TRACE(threads ? "worker threads" : "none to be had");
    std::optional<RefuseWorkerThreads> refuse;
    if (!threads) refuse.emplace();
    TResultRows rows;
    addRows(rows, paths);
    rows.SetFilter("needle");
    ASSERT_EQ(rows.Count(), 7143u);
    for (std::size_t row = 0; row < rows.Count(); ++row)
      ASSERT_EQ(rows.Caption(row).find("/Needle"), rows.Caption(row).find('/', 1)) << rows.Caption(row);
    rows.SetFilter("ガ");
    EXPECT_EQ(rows.Count(), 4546u);
    rows.SetFilter("needleガ");
    EXPECT_EQ(rows.Count(), 650u) << "every 77th";
  }
}

}  // namespace
}  // namespace ombrell
