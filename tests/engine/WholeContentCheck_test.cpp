// Before the checked files of a search by leading block go, each is compared whole with the copies
// its group keeps: on real files, which of them would be the last copy of its bytes, and what
// keeps each of the others at the act.
#include "engine/WholeContentCheck.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/core/FileIdentity.h"
#include "platform/core/OwnChanges.h"
#include "tests/support/TempDir.h"

namespace ombrell {
namespace {

// A file of one leading-block group: its bytes after the shared start, and whether it is checked.
struct GivenFile {
  const char* name;
  const char* tail;
  bool checked = false;
};

class WholeContentCheckTest : public ::testing::Test {
 protected:
  // The files as the rows of one leading-block group, in the order given; fromCache: as a run
  // marks the rows of a group it took from the verdict cache.
  void fill(const std::vector<GivenFile>& files, bool wholeFile = false, bool fromCache = false) {
    rows.Clear();
    rows.RunMode = smContentMatch;
    rows.RunWholeFile = wholeFile;
    rows.RunBlockSize = wholeFile ? 0 : 64;
    for (const GivenFile& file : files) {
      const std::string path = dir / file.name;
      if (!test::pathExists(path)) dir.writeFile(file.name, std::string(100, 's') + file.tail);
      TResultRow row;
      row.FilePath = path;
      row.DataNo = 1;
      row.Identity = *CurrentIdentity(path);
      row.FromCache = fromCache;
      rows.Add(row);
      rows.SetChecked(rows.Count() - 1, file.checked);
    }
    groups = *GroupRows(rows);
  }
  std::vector<std::string> lastCopies() {
    TDiskLookup disk;
    TCleanupPlan plan(rows, groups, disk);
    const std::optional<TWholeContent> whole = TWholeContentCheck(rows, plan).Run({});
    std::vector<std::string> paths;
    for (const std::size_t row : whole->lastCopies)
      paths.emplace_back(std::filesystem::path(std::string(rows.Caption(row))).filename().string());
    return paths;
  }

  test::TempDir dir;
  TResultRows rows;
  TRowGroups groups;
};

TEST_F(WholeContentCheckTest, ACheckedFileIsALastCopyWhereNoCopyItsGroupKeepsHoldsItsBytes) {
  struct Case {
    const char* name;
    std::vector<GivenFile> files;
    std::vector<std::string> lastCopies;
  };
  const Case cases[] = {
      {"equal to an unchecked one", {{"a", "1"}, {"b", "1", true}}, {}},
      {"different from all", {{"a", "1"}, {"b", "2", true}}, {"b"}},
      {"longer than the others", {{"a", "1"}, {"b", "1+", true}}, {"b"}},
      {"equal to one of two", {{"a", "1"}, {"b", "2"}, {"c", "2", true}, {"d", "3", true}}, {"d"}},
      {"two checked alike, the unchecked one other",
       {{"a", "1"}, {"b", "2", true}, {"c", "2", true}},
       {"b", "c"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const GivenFile& file : c.files)
      std::filesystem::remove(dir / file.name);
    fill(c.files);
    EXPECT_EQ(lastCopies(), c.lastCopies);
  }
}

TEST_F(WholeContentCheckTest, OnlyTheLeadingBlockModeAndGroupsThatKeepACopyAreCompared) {
  // The only unchecked file changed since the search: the group keeps no copy, which the question
  // of groups without one asks about; it is not compared.
  fill({{"a", "1"}, {"b", "1", true}});
  std::ofstream(dir / "a", std::ios::app) << "changed";
  {
    TDiskLookup disk;
    TCleanupPlan plan(rows, groups, disk);
    EXPECT_FALSE(TWholeContentCheck(rows, plan).Needed());
    EXPECT_EQ(plan.GroupsWithoutACopy(), std::vector<uint32_t>{1});
  }
  fill({{"c", "1"}, {"d", "2", true}}, true);
  TDiskLookup disk;
  TCleanupPlan plan(rows, groups, disk);
  EXPECT_FALSE(plan.NeedsWholeCompare(1)) << "whole files compared already";
  EXPECT_FALSE(TWholeContentCheck(rows, plan).Needed());
}

// Whole files compared by this search need no comparison; groups alike in their first bytes, taken
// from an earlier search's verdicts or read from a saved list (which anyone may have edited) do.
TEST_F(WholeContentCheckTest, GroupsNotProvenByThisSearchsReadingAreComparedBeforeAnAct) {
  struct Case {
    const char* name;
    bool wholeFile;
    bool fromCache;
    bool fromFile;
    TSearchMode mode;
    bool compared;
  };
  const Case cases[] = {
      {"whole files read now", true, false, false, smContentMatch, false},
      {"a leading block", false, false, false, smContentMatch, true},
      {"an earlier search's verdicts", true, true, false, smContentMatch, true},
      {"a saved list of whole files", true, false, true, smContentMatch, true},
      {"a saved list of a leading block", false, false, true, smContentMatch, true},
      {"a saved list of the size mode, whose groups are no copies", true, false, true, smSizeMatch, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* name : {"a", "b", "c"})
      std::filesystem::remove(dir / name);
    fill({{"a", "1"}, {"b", "1", true}, {"c", "2", true}}, c.wholeFile, c.fromCache);
    rows.RunMode = c.mode;
    rows.RunWholeFile = c.wholeFile;
    rows.GroupsFromFile = c.fromFile;
    groups = *GroupRows(rows);
    TDiskLookup disk;
    TCleanupPlan plan(rows, groups, disk);
    EXPECT_EQ(plan.NeedsWholeCompare(2), c.compared);
    EXPECT_EQ(TWholeContentCheck(rows, plan).Needed(), c.compared);
    if (c.compared) {
      EXPECT_EQ(lastCopies(), std::vector<std::string>{"c"}) << "b holds a's bytes, c not";
    }
  }
}

TEST_F(WholeContentCheckTest, AnotherNameOfTheCheckedFileIsACopyThatStays) {
  dir.writeFile("a", std::string(100, 's') + "1");
  ASSERT_EQ(::link((dir / "a").c_str(), (dir / "a-too").c_str()), 0);
  fill({{"a-too", "1"}, {"b", "2"}, {"a", "1", true}});
  EXPECT_TRUE(lastCopies().empty());
}

TEST_F(WholeContentCheckTest, AStopEndsTheComparisonWithNothing) {
  fill({{"a", "1"}, {"b", "1", true}});
  TDiskLookup disk;
  TCleanupPlan plan(rows, groups, disk);
  TWholeContentCheck check(rows, plan);
  ASSERT_TRUE(check.Needed());
  EXPECT_EQ(check.Bytes(), 202);
  EXPECT_FALSE(check.Run([](int64_t, int64_t) { return false; }));
}

TEST_F(WholeContentCheckTest, AFileIsMadeOneOnlyWithACopyOfItsVeryBytes) {
  // other begins alike and comes first; copy holds the bytes of checked; lonely's bytes no copy holds.
  fill({{"other", "2"}, {"copy", "1"}, {"checked", "1", true}, {"lonely", "3", true}});
  TDiskLookup disk;
  TCleanupPlan plan(rows, groups, disk);
  const std::optional<TWholeContent> whole = TWholeContentCheck(rows, plan).Run({});
  const TSameContentOrder order = plan.SameContentOrder(&*whole);
  ASSERT_EQ(order.pairs.size(), 1u);
  EXPECT_EQ(order.pairs[0].kept, 1u);
  EXPECT_EQ(order.pairs[0].other, 2u);
  EXPECT_EQ(order.withoutKept, std::vector<std::size_t>{3});
  EXPECT_EQ(order.whyWithoutKept, std::vector<TNoCopyReason>{TNoCopyReason::OtherBytes});
  // Without the comparison the first copy is taken, whatever its bytes.
  EXPECT_EQ(plan.SameContentOrder().pairs[0].kept, 0u);
}

TEST_F(WholeContentCheckTest, AtTheActOnlyACopyWithTheVeryBytesKeepsACheckedFile) {
  // b and d begin alike; only a holds d's bytes.
  fill({{"a", "1"}, {"b", "2"}, {"d", "1", true}});
  TDiskLookup disk;
  TCleanupPlan plan(rows, groups, disk);
  const std::optional<TWholeContent> whole = TWholeContentCheck(rows, plan).Run({});
  ASSERT_TRUE(whole && whole->lastCopies.empty());
  TLiveDiskLookup live;
  TLastCopyGuard guard = plan.LastCopyGuard({2}, live, &*whole);
  std::filesystem::remove(dir / "a");  // the one true copy goes meanwhile; b still stands
  EXPECT_FALSE(guard.MayActOn(0, OwnChanges()));

  // A last copy the user let go is not held back.
  fill({{"e", "1"}, {"f", "3", true}});
  TCleanupPlan again(rows, groups, disk);
  const std::optional<TWholeContent> letGo = TWholeContentCheck(rows, again).Run({});
  ASSERT_EQ(letGo->lastCopies, std::vector<std::size_t>{1});
  TLastCopyGuard lenient = again.LastCopyGuard({1}, live, &*letGo, true);
  EXPECT_TRUE(lenient.MayActOn(0, OwnChanges()));
  TLastCopyGuard strict = again.LastCopyGuard({1}, live, &*letGo, false);
  EXPECT_FALSE(strict.MayActOn(0, OwnChanges()));
}

}  // namespace
}  // namespace ombrell
