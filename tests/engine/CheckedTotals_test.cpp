// The checked totals of a result list, as the rows and their checks change.
#include "engine/CheckedTotals.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <utility>

#include "engine/ResultRows.h"

namespace ombrell {
namespace {

// A row of a file seen by a search: inode on device 1, with its size.
void addFile(TResultRows& rows, const std::string& path, uint64_t inode, int64_t size, uint32_t device = 1) {
  TResultRow row;
  row.FilePath = path;
  row.NameNo = 1;
  row.Identity.inode = inode;
  row.Identity.device = device;
  row.Identity.size = size;
  row.Identity.regular = true;
  rows.Add(row);
}

using Totals = std::pair<int64_t, int64_t>;  // checked rows, bytes

// The totals counted from scratch: every checked row, and each file's bytes once.
Totals recount(const TResultRows& rows) {
  int64_t count = 0;
  int64_t bytes = 0;
  std::set<std::pair<uint32_t, uint64_t>> files;
  for (std::size_t row = 0; row < rows.Count(); ++row) {
    if (!rows.Checked(row)) continue;
    ++count;
    const FileIdentity file = rows.Identity(row);
    if (!file.regular || files.insert({file.device, file.inode}).second) bytes += file.size;
  }
  return {count, bytes};
}

Totals totals(const TResultRows& rows) {
  return {rows.CheckedCount(), rows.CheckedBytes()};
}

TEST(CheckedTotalsTest, HardLinksHoldTheirBytesOnceAndOtherFilesTheirOwn) {
  TResultRows rows;
  addFile(rows, "/a", 10, 100);
  addFile(rows, "/a-link", 10, 100);  // the same file
  addFile(rows, "/b", 11, 7);
  addFile(rows, "/c-other-device", 10, 30, 2);  // the same inode number on another device
  EXPECT_EQ(totals(rows), (Totals(0, 0)));
  rows.SetChecked(0, true);
  EXPECT_EQ(totals(rows), (Totals(1, 100)));
  rows.SetChecked(1, true);
  EXPECT_EQ(totals(rows), (Totals(2, 100))) << "a link of a checked file adds no bytes";
  rows.SetChecked(1, true);
  EXPECT_EQ(totals(rows), (Totals(2, 100))) << "checking a checked row again changes nothing";
  rows.SetChecked(3, true);
  rows.SetChecked(2, true);
  EXPECT_EQ(totals(rows), (Totals(4, 137)));
  rows.SetChecked(0, false);
  EXPECT_EQ(totals(rows), (Totals(3, 137))) << "the other link still holds the bytes";
  rows.SetChecked(1, false);
  EXPECT_EQ(totals(rows), (Totals(2, 37)));
}

TEST(CheckedTotalsTest, RowsWithoutASearchedFileEachHoldTheirOwnSize) {
  TResultRows rows;
  for (const char* path : {"/x", "/y"}) {
    TResultRow row;
    row.FilePath = path;
    row.FileSize = 5;  // no identity: inode 0 on device 0 for both
    rows.Add(row);
  }
  rows.SetChecked(0, true);
  rows.SetChecked(1, true);
  EXPECT_EQ(totals(rows), (Totals(2, 10)));
}

TEST(CheckedTotalsTest, ALinkAddedAfterChecksIsFoundAtTheNextCheck) {
  TResultRows rows;
  addFile(rows, "/a", 10, 100);
  rows.SetChecked(0, true);
  addFile(rows, "/a-link", 10, 100);  // comes in while the first is checked
  EXPECT_EQ(totals(rows), (Totals(1, 100)));
  rows.SetChecked(1, true);
  EXPECT_EQ(totals(rows), (Totals(2, 100)));
}

TEST(CheckedTotalsTest, RemovalSortAndClearKeepTheTotals) {
  TResultRows rows;
  addFile(rows, "/c", 1, 1);
  addFile(rows, "/b", 2, 20);
  addFile(rows, "/a", 2, 20);
  addFile(rows, "/d", 3, 300);
  rows.SetChecked(0, true);
  rows.SetChecked(1, true);
  rows.SetChecked(2, true);
  rows.SortColumn = 0;
  rows.Sort();
  EXPECT_EQ(totals(rows), (Totals(3, 21)));
  rows.RemoveIf([&rows](std::size_t row) { return rows.Caption(row) == "/b"; });
  EXPECT_EQ(totals(rows), (Totals(2, 21))) << "/a still holds the linked file";
  rows.RemoveIf([&rows](std::size_t row) { return rows.Caption(row) == "/a"; });
  EXPECT_EQ(totals(rows), (Totals(1, 1)));
  rows.Clear();
  EXPECT_EQ(totals(rows), (Totals(0, 0)));
}

// Every change of rows and checks, at random, against a count from scratch.
TEST(CheckedTotalsTest, RandomChangesMatchACountFromScratch) {
  std::mt19937 random(17);
  TResultRows rows;
  int next = 0;
  for (int step = 0; step < 4000; ++step) {
    const int what = static_cast<int>(random() % 10);
    if (what < 2 || rows.Count() == 0) {
      // Few inodes, so that links are common; the links of a file share its size.
      const uint64_t inode = random() % 40;
      const auto device = static_cast<uint32_t>(random() % 2);
      addFile(rows, "/f" + std::to_string(next++), inode, static_cast<int64_t>(inode * 37 + device), device);
    } else if (what < 8) {
      rows.SetChecked(random() % rows.Count(), random() % 2 == 0);
    } else if (what == 8) {
      const std::size_t drop = random() % rows.Count();
      rows.RemoveIf([drop](std::size_t row) { return row == drop; });
    } else {
      rows.SortColumn = static_cast<int32_t>(random() % 2);
      rows.Sort();
    }
    ASSERT_EQ(totals(rows), recount(rows)) << "step " << step;
  }
}

}  // namespace
}  // namespace ombrell
