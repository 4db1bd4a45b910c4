/*
 * Runs whole searches over small real files in a temporary folder and checks the rows they leave,
 * the order of those rows and the calls made along the way. The window and the row list write into
 * one shared log, so a test can compare the order of steps between the two. Tests act in the
 * middle of a run through callbacks inside the pump and the progress display; clearing ScanFlag
 * there is the stop button. Each run, stopped or failed ones included, is expected to end with the
 * same finishing steps.
 */
#include "engine/SearchRun.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/CleanupPlan.h"
#include "engine/EqualGroups.h"
#include "engine/IgnoreList.h"
#include "engine/PadNumber.h"
#include "engine/ResultGroups.h"
#include "platform/core/FileIdentity.h"
#include "platform/core/SystemError.h"
#include "platform/core/WorkerThreads.h"
#include "tests/engine/WholeFile_Fixture.h"
#include "tests/support/ScopedMount.h"
#include "tests/support/TempDir.h"
#include "tests/support/Unprivileged.h"

namespace ombrell {
namespace {

using test::TempDir;
using Log = std::vector<std::string>;

// A window stand-in: logs every hook, and lets a test act inside the pump or the progress display.
class FakeWindow : public TSearchHost, public TProgressDisplay {
 public:
  // The fixture's row list holds a reference to this vector and writes its own entries between
  // those of the window.
  Log log;
  // It is not set back between runs, so a callback that waits for a phase number only works in the
  // first run of a window.
  int phase = 0;  // how many times Max was set: 1 search, 2 copy, 3 comparison, 4 rows
  std::function<void()> onPump;
  std::function<void(int64_t)> onPosition;
  // Kept out of the log, so reports of unreadable files do not disturb the exact sequences the
  // tests compare.
  std::vector<std::pair<std::string, int>> readFailed;

  void SetRunning(bool running) override { log.push_back(running ? "running" : "idle"); }
  void SetBusyCursor(bool busy) override { log.push_back(busy ? "hourglass" : "arrow"); }
  void Pump() override {
    log.push_back("pump");
    if (onPump) onPump();
  }
  // The phase is raised before anything else, so a position callback that follows already sees the
  // new number.
  void SetMax(int64_t max) override {
    ++phase;
    log.push_back("max " + std::to_string(max));
  }
  void SetPosition(int64_t position) override {
    log.push_back("pos " + std::to_string(position));
    if (onPosition) onPosition(position);
  }
  void ReadFailed(const std::string& path, int error) override { readFailed.emplace_back(path, error); }
};

// Each override writes its entry before it calls the real list, so a step that then throws is
// still on record.
class LoggingRows : public TResultRows {
 public:
  explicit LoggingRows(Log& log) : log_(log) {}
  void Clear() override {
    log_.push_back("clear");
    TResultRows::Clear();
  }
  void Sort() override {
    log_.push_back("sort " + std::to_string(SortColumn));
    // The exchange takes the flag back as it reads it, so exactly one sort fails and a later run
    // on the same list can succeed. The exception leaves before the real sort has touched the
    // rows.
    if (std::exchange(sortRunsOutOfMemory, false)) throw std::bad_alloc();
    TResultRows::Sort();
  }
  bool sortRunsOutOfMemory = false;  // the next sort, once every row is in
  void Repaint() override { log_.push_back("repaint"); }

 private:
  Log& log_;
};

using Row = std::vector<std::string>;

// Run inputs, built step by step.
struct In : TSearchInputs {
  // It adds no data of its own, so nothing is lost where a test passes one by value as plain
  // TSearchInputs. The methods change the object and return it, which lets a test chain them on a
  // temporary.
  In(std::vector<std::string> targets, TSearchMode mode) {
    Targets = std::move(targets);
    Mode = mode;
  }
  In& Block(int32_t n) {
    BlockSize = n;
    return *this;
  }
  In& Whole() {
    WholeFile = true;
    return *this;
  }
  In& Fragment(std::string text) {
    NameFragment = std::move(text);
    return *this;
  }
  In& Given(TDateTime date) {
    GivenDate = date;
    return *this;
  }
  In& WithSize() {
    SizeColumn = true;
    return *this;
  }
  In& WithExt() {
    ExtColumn = true;
    return *this;
  }
  In& LinksAsFiles(bool asFiles = true) {
    Results.HardLinksAsFiles = asFiles;
    return *this;
  }
};

class SearchRunTest : public ::testing::Test {
 protected:
  // Takes the inputs by value. A test that changes them during the run must call Execute itself,
  // or it would only change something the run never sees.
  std::vector<Row> Run(TSearchInputs inputs) {
    run.Execute(inputs, window, window, rows);
    return Rows();
  }
  // Reads the columns as text in a fixed order: path, name group, size, content group, date,
  // extension. The bare column numbers used throughout the tests refer to this order.
  std::vector<Row> Rows() const {
    std::vector<Row> texts;
    for (std::size_t i = 0; i < rows.Count(); ++i) {
      Row row;
      for (int32_t c = 0; c < TResultRows::kColumnCount; ++c)
        row.push_back(rows.ColumnText(i, c));
      texts.push_back(row);
    }
    return texts;
  }
  std::vector<std::string> Column(int32_t c) const {
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < rows.Count(); ++i)
      texts.push_back(rows.ColumnText(i, c));
    return texts;
  }
  // The finishing steps, in order, at the end of the log.
  void ExpectFinished(int32_t sortColumn) const {
    // Takes the last seven entries, so it needs a run to have been logged since the log was last
    // cleared. Sorting comes before the repaint, and the buttons and the cursor are back before
    // the last pump.
    const Log tail(window.log.end() - 7, window.log.end());
    EXPECT_EQ(tail, (Log{"pos 0", "sort " + std::to_string(sortColumn), "pump", "repaint", "idle", "arrow",
                         "pump"}));
    EXPECT_FALSE(run.Running());
  }
  std::string File(const std::string& relative, std::string_view bytes = {}) {
    return dir.writeFile(relative, bytes);
  }

  TempDir dir;
  TSearchRun run;
  FakeWindow window;
  // Declared after the window because it takes a reference to the window's log, which must exist
  // first and be destroyed last.
  LoggingRows rows{window.log};
};

TEST_F(SearchRunTest, NameGroupsAreNumberedInOrderOfTheirFirstMember) {
  const std::vector<std::string> targets = {File("p/x.txt"), File("q/y.txt"), File("r/x.txt"),
                                            File("r/y.txt"), File("s/z.txt"), File("t/x.txt")};
  // The x group gets 1 because p/x.txt comes first in the list and the y group gets 2. z.txt has
  // no partner and therefore no row, yet it counts among the six files.
  const auto result = Run(In(targets, smNameMatch));
  EXPECT_EQ(result, (std::vector<Row>{{targets[0], "1", "", "", "", ""},
                                      {targets[2], "1", "", "", "", ""},
                                      {targets[5], "1", "", "", "", ""},
                                      {targets[1], "2", "", "", "", ""},
                                      {targets[3], "2", "", "", "", ""}}));
  EXPECT_EQ(run.FileCount(), 6);
  // The maximum is the last position and not the number of files: six files run from 0 to 5. The
  // first pump comes before the list is cleared.
  const Log head(window.log.begin(), window.log.begin() + 6);
  EXPECT_EQ(head, (Log{"running", "pump", "clear", "hourglass", "max 5", "pos 0"}));
  ExpectFinished(1);
}

TEST_F(SearchRunTest, EveryRowRecordsTheFileAsTheRunLookedItUp) {
  const std::vector<std::string> targets = {File("p/x.txt", "12345"), File("q/x.txt", "1"), File("r/y.txt")};
  ::link(targets[1].c_str(), dir.writeFile("s/unused").c_str());  // a second name: one inode, two links
  Run(In(targets, smNameMatch));
  EXPECT_EQ(rows.RunMode, smNameMatch);
  ASSERT_EQ(rows.Count(), 2u);
  for (std::size_t i = 0; i < rows.Count(); ++i) {
    const std::string path(rows.Caption(i));
    SCOPED_TRACE(path);
    // Looked up again after the run, while nothing has touched the files, so the two identities
    // must agree in full.
    const std::optional<FileIdentity> now = CurrentIdentity(path);
    ASSERT_TRUE(now);
    EXPECT_EQ(rows.Identity(i), *now);
    EXPECT_TRUE(rows.Identity(i).regular);
    EXPECT_EQ(rows.FileSize(i), 0) << "the size column stays empty in the name mode";
  }
  EXPECT_EQ(rows.Identity(0).size, 5);
  EXPECT_NE(rows.Identity(0).inode, rows.Identity(1).inode);
  // One nanosecond later, same bytes: still another state of the file.
  const int64_t later = rows.Identity(0).modified + 1;
  const timespec times[2] = {{0, UTIME_OMIT}, {later / 1000000000, later % 1000000000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, targets[0].c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  EXPECT_NE(rows.Identity(0), *CurrentIdentity(targets[0]));
}

TEST_F(SearchRunTest, EveryRowKeepsTheFolderItCameFromAndTheRowsHowTheyWereCompared) {
  const std::string a = File("drop/sub/x.txt", "same");
  const std::string b = File("drop/x.txt", "same");
  const std::string c = File("alone/x.txt", "same");
  // TargetRoots runs beside Targets and counts the folders from 1: a and b carry 1 and belong to
  // drop, c carries 0 and came without a folder. A folder that no target names stays in the rows'
  // own list of roots all the same.
  In inputs({a, b, c}, smContentMatch);
  inputs.Roots = {dir / "drop", dir / "other"};
  inputs.TargetRoots = {1, 1, 0};
  Run(inputs.Block(64));
  ASSERT_EQ(rows.Count(), 3u);
  for (std::size_t i = 0; i < rows.Count(); ++i) {
    SCOPED_TRACE(rows.Caption(i));
    EXPECT_EQ(rows.Root(i), rows.Caption(i) == c ? std::string() : dir / "drop");
  }
  EXPECT_FALSE(rows.RunWholeFile);
  EXPECT_EQ(rows.RunBlockSize, 64);
  EXPECT_EQ(rows.Roots(), inputs.Roots);

  // Targets given without folders, whole files compared.
  Run(In({a, b, c}, smContentMatch).Whole());
  ASSERT_EQ(rows.Count(), 3u);
  for (std::size_t i = 0; i < rows.Count(); ++i)
    EXPECT_EQ(rows.Root(i), std::string_view());
  // The second run on the same list must replace what the first one recorded: no roots any more,
  // and whole files instead of a block of 64.
  EXPECT_TRUE(rows.RunWholeFile);
  rows.Clear();
  EXPECT_TRUE(rows.Roots().empty());
}

// The width follows the next free number, which is 10 after nine groups, so the numbers run from
// 01 to 09. rowsOfClasses hands that same next number to PadNumber.
TEST_F(SearchRunTest, NineGroupsAreNumberedWithTwoDigits) {
  std::vector<std::string> targets;
  for (int g = 1; g <= 9; ++g) {
    for (const char* folder : {"a/", "b/"})
      targets.push_back(File(folder + std::to_string(g)));
  }
  Run(In(targets, smNameMatch));
  std::vector<std::string> expected;
  for (int g = 1; g <= 9; ++g)
    expected.insert(expected.end(), 2, "0" + std::to_string(g));
  EXPECT_EQ(Column(1), expected);
}

TEST_F(SearchRunTest, SizeGroupsAreBlankPaddedAndSortedBySize) {
  const std::vector<std::string> targets = {
      File("a", std::string(12345, 'a')), File("b", std::string(500, 'b')),
      File("c", std::string(12345, 'c')), File("d", std::string(500, 'd')), File("e", std::string(70, 'e'))};
  // The numbers are padded to the widest one, 12345, so that sorting them as text gives the order
  // by size: "  500" comes before "12345". The 70-byte file has no partner and no row.
  Run(In(targets, smSizeMatch));
  EXPECT_EQ(Column(2),
            (std::vector<std::string>{"  500バイト", "  500バイト", "12345バイト", "12345バイト"}));
  EXPECT_EQ(Column(0), (std::vector<std::string>{targets[1], targets[3], targets[0], targets[2]}));
  ExpectFinished(2);
}

TEST_F(SearchRunTest, SizeOptionOutsideTheSizeModeIsUnpaddedAndSortsAsText) {
  const std::vector<std::string> targets = {
      File("a/n", std::string(20, 'x')), File("b/m", std::string(100, 'x')),
      File("c/n", std::string(20, 'x')), File("d/m", std::string(100, 'x')), File("e/e")};
  Run(In(targets, smNameMatch).WithSize());
  // First come the rows in order of their name groups, 20 bytes before 100. Sorted by this column
  // they turn round, because without padding "100" comes before "20" as text.
  EXPECT_EQ(Column(2), (std::vector<std::string>{"20バイト", "20バイト", "100バイト", "100バイト"}));
  rows.SortColumn = 2;  // a click on the size header
  rows.Sort();
  EXPECT_EQ(Column(2), (std::vector<std::string>{"100バイト", "100バイト", "20バイト", "20バイト"}));
}

TEST_F(SearchRunTest, FiveGibibyteGroupShowsItsWholeSize) {
  // The value is 5368709120, more than 32 bits can hold; cut down to 32 bits it would read
  // 1073741824. The 64-bit constant matters too, as shifting a plain int this far would overflow.
  const int64_t size = int64_t{5} << 30;
  std::vector<std::string> targets;
  for (const char* name : {"big1", "big2"}) {
    targets.push_back(File(name));
    std::filesystem::resize_file(targets.back(), static_cast<std::uintmax_t>(size));  // sparse
  }
  Run(In(targets, smSizeMatch));
  EXPECT_EQ(Column(2), (std::vector<std::string>{"5368709120バイト", "5368709120バイト"}));
}

TEST_F(SearchRunTest, TargetEndingInDelimiterTakesTheWholeFolder) {
  File("all/one", "1");
  File("all/two", "1");
  File("all/three", "333");
  dir.makeDir("all/sub");
  File("all/sub/four", "1");
  // The closing slash makes the target stand for the files directly inside the folder. Three are
  // stored, and only the two of one byte share a size; four would join them if sub were entered.
  Run(In({dir / "all/"}, smSizeMatch));
  EXPECT_EQ(run.FileCount(), 3);  // folders are never stored, nor entered
  EXPECT_EQ(Column(0).size(), 2u);
  // Compared as a set, since the order in which a folder lists its entries is not fixed.
  std::set<std::string> captions;
  for (const std::string& caption : Column(0))
    captions.insert(caption);
  EXPECT_EQ(captions, (std::set<std::string>{dir / "all/one", dir / "all/two"}));
}

TEST_F(SearchRunTest, SingleFileMarksNothing) {
  const std::string only = File("docs/a.txt", "abc");
  // Walks through the modes by number. The fragment "doc" does occur in the path, so the mode with
  // a given name is also shown to leave a single file out.
  for (int m = smNameMatch; m <= smDateGiven; ++m) {
    EXPECT_TRUE(Run(In({only}, static_cast<TSearchMode>(m)).Fragment("doc")).empty()) << m;
  }
  EXPECT_TRUE(Run(In({}, smNameMatch)).empty());
  ExpectFinished(1);
}

TEST_F(SearchRunTest, MissingTargetsAndFoldersAreLeftOut) {
  const std::string a = File("a/same", "x");
  const std::string b = File("b/same", "y");
  // Two targets drop out without an error: one that does not exist, and a folder given without a
  // closing slash, which is not read as its contents.
  Run(In({dir / "gone/same", a, dir / "a", b}, smNameMatch));
  EXPECT_EQ(run.FileCount(), 2);
  EXPECT_EQ(Column(0), (std::vector<std::string>{a, b}));
}

TEST_F(SearchRunTest, OneEntryReachedByTwoPathsIsOneFileAndHardLinksStayApart) {
  // real/ holds thesis.txt and its hard link named.txt; other/copy.txt is a true copy. linked and
  // again are symbolic links to real/.
  const std::string thesis = File("real/thesis.txt", "T");
  ASSERT_EQ(::link(thesis.c_str(), (dir / "real/named.txt").c_str()), 0);
  const std::string copy = File("other/copy.txt", "T");
  ASSERT_EQ(::symlink("real", (dir / "linked").c_str()), 0);
  ASSERT_EQ(::symlink((dir / "real").c_str(), (dir / "again").c_str()), 0);
  struct Case {
    const char* name;
    std::vector<std::string> targets;
    std::vector<std::string> rows;  // in the order of the content groups' rows
    bool linksAsFiles = false;
  };
  const Case cases[] = {
      {"a linked folder on the way: the first path in the list stays",
       {dir / "linked/thesis.txt", thesis, copy},
       {dir / "linked/thesis.txt", copy}},
      {"one folder given twice through different links",
       {dir / "linked/", dir / "again/", copy},
       {dir / "linked/named.txt", dir / "linked/thesis.txt", copy}},
      {"hard links are two entries, shown as files where the settings say so",
       {thesis, dir / "real/named.txt"},
       {thesis, dir / "real/named.txt"},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Run(In(c.targets, smContentMatch).Whole().LinksAsFiles(c.linksAsFiles));
    // Both sides are sorted because two of the targets are folders, whose entries come in no fixed
    // order.
    std::vector<std::string> got = Column(0);
    std::sort(got.begin(), got.end());
    std::vector<std::string> expected = c.rows;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected);
    // In each case every stored file ends up in a row, so a larger count would mean that one entry
    // was stored under two paths.
    EXPECT_EQ(run.FileCount(), static_cast<int64_t>(c.rows.size()));
    // The leading-block mode keeps each row's signature with it.
    Run(In(c.targets, smContentMatch).LinksAsFiles(c.linksAsFiles));
    got = Column(0);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, expected);
  }
}

TEST_F(SearchRunTest, InTheContentModesTheNamesOfOneFileAreOneMemberOfTheirGroup) {
  // a has three names, b two; c is a copy of a's bytes, d of nothing else.
  const std::string a = File("a", "same"), b = File("b", "bbbb"), c = File("c", "same"),
                    d = File("d", "dddd");
  for (const char* name : {"a2", "a3"})
    ASSERT_EQ(::link(a.c_str(), (dir / name).c_str()), 0);
  ASSERT_EQ(::link(b.c_str(), (dir / "b2").c_str()), 0);
  const std::string a2 = dir / "a2", a3 = dir / "a3", b2 = dir / "b2";
  struct Case {
    const char* name;
    std::vector<std::string> targets;
    bool linksAsFiles;
    std::vector<Row> rows;  // path and content group, in the list's order
  };
  // Names of one inode count as one member, and a group needs two members. In the last case b and
  // b2 come first but are one file, so their group falls away, and a and c are numbered 1 instead
  // of 2.
  const Case cases[] = {
      {"all names of one file: no group", {a, a2, a3}, false, {}},
      {"shown as files of their own, they are a group", {a, a2, a3}, true, {{a, "1"}, {a2, "1"}, {a3, "1"}}},
      {"two files, the first with two names: every name is shown",
       {a, a2, c},
       false,
       {{a, "1"}, {a2, "1"}, {c, "1"}}},
      {"two files with two names each", {a, b, a2, b2, c}, false, {{a, "1"}, {a2, "1"}, {c, "1"}}},
      {"a group that is one file leaves no gap in the numbers",
       {b, b2, a, c, d},
       false,
       {{a, "1"}, {c, "1"}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Both ways of comparing contents must agree on what is one file, so every case runs with
    // leading blocks and then with whole files.
    for (const bool whole : {false, true}) {
      In inputs(k.targets, smContentMatch);
      inputs.LinksAsFiles(k.linksAsFiles);
      if (whole) inputs.Whole();
      Run(inputs);
      std::vector<Row> got;
      for (std::size_t i = 0; i < rows.Count(); ++i)
        got.push_back({std::string(rows.Caption(i)), rows.SubItem(i, 2)});
      EXPECT_EQ(got, k.rows) << (whole ? "whole files" : "leading blocks");
      EXPECT_EQ(rows.OneFilePerInode, !k.linksAsFiles);
    }
  }
  // The other modes show names of one file as they always have.
  ASSERT_EQ(::link(File("x/n.txt", "1").c_str(), dir.makeDir("z").append("/n.txt").c_str()), 0);
  // Two names of one inode still make a name group here, and the list must not claim one file per
  // inode.
  Run(In({dir / "x/n.txt", dir / "z/n.txt"}, smNameMatch));
  EXPECT_EQ(Column(0), (std::vector<std::string>{dir / "x/n.txt", dir / "z/n.txt"}));
  EXPECT_FALSE(rows.OneFilePerInode);
}

TEST_F(SearchRunTest, TwoFilesWithTwoNamesEachAreOneGroupOfTwoFilesThatFreesOneFile) {
  const std::string a = File("a", std::string(100, 's')), b = File("b", std::string(100, 's'));
  ASSERT_EQ(::link(a.c_str(), (dir / "a2").c_str()), 0);
  ASSERT_EQ(::link(b.c_str(), (dir / "b2").c_str()), 0);
  Run(In({a, dir / "a2", b, dir / "b2"}, smContentMatch));
  ASSERT_EQ(rows.Count(), 4u);
  const std::optional<TRowGroups> groups = GroupRows(rows);
  EXPECT_EQ(SharedGroupCount(rows, *groups), 1u);
  // Four rows, but only two files of 100 bytes. Keeping one file with both its names frees the
  // other one, 100 bytes and not the 300 that three removed rows would suggest.
  EXPECT_EQ(BytesFreedByKeepingOne(rows, *groups), 100);
  // Once b's names are gone from the list, a's two names are no group of duplicates.
  const uint64_t bInode = CurrentIdentity(b)->inode;
  // The inode was read before the removal, since the rows shift while they are being taken out.
  rows.RemoveIf([this, bInode](std::size_t row) { return rows.Identity(row).inode == bInode; });
  EXPECT_EQ(SharedGroupCount(rows, *GroupRows(rows)), 0u);
  // This overload is given no rows, so it cannot tell names from files and still counts the two
  // names as a group.
  EXPECT_EQ(SharedGroupCount(*GroupRows(rows)), 1u) << "as rows, still two";
}

TEST_F(SearchRunTest, ALinkToAProtectedFileIsNoCopyOfItAndIsNeverChecked) {
  const std::string kept = File("keep/a", "same");
  const std::string link = dir.makeDir("other") + "/a-link";
  ASSERT_EQ(::link(kept.c_str(), link.c_str()), 0);
  rows.ProtectFolders({dir / "keep"});
  Run(In({kept, link}, smContentMatch));
  EXPECT_EQ(rows.Count(), 0u) << "the protected file and its other name are one file";

  const std::string copy = File("other/copy", "same");
  Run(In({link, kept, copy}, smContentMatch));
  ASSERT_EQ(Column(0), (std::vector<std::string>{link, kept, copy}));
  const std::optional<TRowGroups> groups = GroupRows(rows);
  TDiskLookup disk;
  // Under the rule that keeps the first row the unprotected link would be the one to stay. The
  // protected file overrides that, and since its link is the same file only the true copy is
  // marked, under every rule.
  for (const TKeepRule rule : {TKeepRule::First, TKeepRule::Shortest, TKeepRule::Newest}) {
    EXPECT_EQ(TCleanupPlan(rows, *groups, disk).KeepOneMarks(rule), (std::vector<bool>{false, false, true}))
        << "the protected file is kept, and its other name goes with it";
  }
  EXPECT_EQ(BytesFreedByKeepingOne(rows, *groups), 4);
}

// Rows that refuse to lose any: the leaving out of ignored groups fails.
class RowsThatKeepTheirRows : public LoggingRows {
 public:
  using LoggingRows::LoggingRows;
  void RemoveIf(const std::function<bool(std::size_t)>&) override { throw std::runtime_error("no removal"); }
};

TEST_F(SearchRunTest, AFailureToLeaveGroupsOutComesAfterTheFinishingSteps) {
  const std::string a = File("a", "copy"), b = File("b", "copy");
  Run(In({a, b}, smContentMatch));
  // The first run provides the group, which is then put on the ignore list, so the second run has
  // something to leave out and must call RemoveIf.
  auto ignored = std::make_shared<TIgnoreList>();
  for (TIgnoredGroup& group : GroupsOfRows(rows, *GroupRows(rows), {0}, 0))
    ignored->Add(std::move(group));
  RowsThatKeepTheirRows stubborn(window.log);
  In inputs({a, b}, smContentMatch);
  inputs.Ignored = ignored;
  // The failing list writes to the same log as the window, so the finishing steps of this run can
  // be checked even though they were made on another list than the fixture's.
  EXPECT_THROW(run.Execute(inputs, window, window, stubborn), std::runtime_error);
  ExpectFinished(3);
}

TEST_F(SearchRunTest, OneEntryReachedThroughABindMountIsOneFile) {
  if (!test::runningAsRoot()) GTEST_SKIP() << "a bind mount needs root";
  const std::string thesis = File("real/thesis.txt", "T");
  const std::string copy = File("other/copy.txt", "T");
  const std::string bound = dir.makeDir("bound");
  const test::ScopedMount mount((dir / "real").c_str(), bound, nullptr, MS_BIND, nullptr);
  if (!mount.mounted()) GTEST_SKIP() << mount.refusal();
  // Stored twice, thesis.txt would share its name with itself and give two rows. The empty result
  // shows that the mount led back to an entry already known.
  Run(In({dir / "bound/", dir / "real/", copy}, smNameMatch));
  const std::vector<std::string> nameRows = Column(0);
  Run(In({dir / "bound/", dir / "real/", copy}, smSizeMatch));
  const std::vector<std::string> sizeRows = Column(0);
  EXPECT_TRUE(nameRows.empty()) << "thesis.txt and copy.txt differ in name";
  // Both files hold one byte, so they share a size. The bound path is the one shown because its
  // folder came first among the targets.
  EXPECT_EQ(sizeRows, (std::vector<std::string>{dir / "bound/thesis.txt", copy}));
}

TEST_F(SearchRunTest, AFolderSeenThroughAFuseMirrorIsNoSecondCopyInAnyMode) {
  // lib/orig holds two photos, one of them with a second name; mirror/ shows lib/orig through
  // bindfs, under another device number with the same inode numbers and times.
  const std::string photo = File("lib/orig/photo.jpg", "PHOTO");
  const std::string other = File("lib/orig/other.jpg", "OTHER");
  ASSERT_EQ(::link(photo.c_str(), (dir / "lib/orig/again.jpg").c_str()), 0);
  const std::string copy = File("elsewhere/photo.jpg", "PHOTO");
  const std::string mirror = dir.makeDir("mirror");
  const test::BindfsMirror mounted(dir / "lib/orig", mirror);
  if (!mounted.mounted()) GTEST_SKIP() << mounted.refusal();
  // These two conditions are the point of the test: another device with the same inode means that
  // comparing device and inode alone would take each mirrored file for a second one.
  ASSERT_NE(CurrentIdentity(mirror + "/photo.jpg")->device, CurrentIdentity(photo)->device);
  ASSERT_EQ(CurrentIdentity(mirror + "/photo.jpg")->inode, CurrentIdentity(photo)->inode);
  struct Case {
    const char* name;
    In inputs;
    std::vector<std::string> rows;  // sorted
  };
  const std::string again = dir / "lib/orig/again.jpg";
  const std::vector<std::string> targets = {dir / "lib/orig/", mirror + "/", copy};
  // With the mirror left out, the folder gives photo.jpg, its second name again.jpg and other.jpg.
  // The copy is equal to the photo only, so other.jpg shows up where size or extension decides and
  // not for content or name.
  const Case cases[] = {
      {"content, whole files", In(targets, smContentMatch).Whole(), {copy, again, photo}},
      {"content, leading block", In(targets, smContentMatch), {copy, again, photo}},
      {"size", In(targets, smSizeMatch), {copy, again, other, photo}},
      {"name", In(targets, smNameMatch), {copy, photo}},
      {"extension", In(targets, smExtMatch), {copy, again, other, photo}},
      {"the mirror first: its paths stay (its two names shown as files of their own)",
       In({mirror + "/", dir / "lib/orig/"}, smContentMatch).Whole().LinksAsFiles(),
       {mirror + "/again.jpg", mirror + "/photo.jpg"}},
      {"the mirror first: two names of one file make no group",
       In({mirror + "/", dir / "lib/orig/"}, smContentMatch).Whole(),
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Run(c.inputs);
    std::vector<std::string> got = Column(0);
    std::sort(got.begin(), got.end());
    std::vector<std::string> expected = c.rows;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected);
    // Three targets include the copy, giving 3 + 1 = 4 files; the cases with two targets leave it
    // out. Mirrored entries must not add to either count.
    EXPECT_EQ(run.FileCount(), c.inputs.Targets.size() == 3 ? 4 : 3) << "each file once in the table";
  }
}

TEST_F(SearchRunTest, WildcardCharactersInATargetNameAreOrdinaryCharacters) {
  // Were "*" a pattern here, each file would enter the table twice and match itself.
  const std::string star = File("w/*", "same");
  const std::string mark = File("w/photo.jp?", "same");
  const std::string other = File("w/photo.jpg", "same");
  Run(In({star, mark, other}, smContentMatch));
  EXPECT_EQ(run.FileCount(), 3);
  EXPECT_EQ(Column(0), (std::vector<std::string>{star, mark, other}));
}

TEST_F(SearchRunTest, ContentGroupsCompareTheFirstBlockPlusOneBytes) {
  std::string head(65, 'h');
  const std::vector<std::string> targets = {
      File("a", head + "tail-1"), File("e1"), File("b", head),
      File("c", head + "tail-2"), File("e2"), File("d", head.substr(1))};
  // A block of 64 compares 65 bytes, exactly the length of the common head, so a, b and c agree.
  // File d has only 64 bytes and stays out.
  Run(In(targets, smContentMatch).Block(64));
  // a, b and c agree in their first 65 bytes; the empty files agree in their empty signature.
  EXPECT_EQ(Column(0),
            (std::vector<std::string>{targets[0], targets[2], targets[3], targets[1], targets[4]}));
  EXPECT_EQ(Column(3), (std::vector<std::string>{"1", "1", "1", "2", "2"}));
  ExpectFinished(3);

  // One more byte, 66 in all: a and c still agree, as both go on with "t", while b has ended after
  // 65 bytes and drops out.
  Run(In(targets, smContentMatch).Block(65));
  EXPECT_EQ(Column(0), (std::vector<std::string>{targets[0], targets[3], targets[1], targets[4]}));
}

// The rows a whole-file run must give for files of the given classes: numbered in the order of
// each class's first file, sorted by number, table order within a class.
std::vector<Row> rowsOfClasses(const std::vector<std::string>& paths, const std::vector<uint32_t>& classes) {
  // Zero stands for a file without a group, which gets no row in the second loop.
  std::vector<int32_t> numbers(paths.size(), 0);
  int32_t next = 1;
  for (std::size_t k = 0; k < paths.size(); ++k) {
    if (classes[k] == kNoGroup) continue;
    // A class is named by the index of its first file. A file that is its own class opens the next
    // number, and later members copy the number already set at that lower index.
    numbers[k] = classes[k] == k ? next++ : numbers[classes[k]];
  }
  std::vector<std::pair<int32_t, Row>> numbered;
  for (std::size_t k = 0; k < paths.size(); ++k)
    if (numbers[k] != 0)
      numbered.push_back({numbers[k], Row{paths[k], "", "", PadNumber(numbers[k], next, true), "", ""}});
  // A stable sort, so that files with one number keep their table order. Rows are built only after
  // the first loop because the padding needs the final value of next.
  std::stable_sort(numbered.begin(), numbered.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<Row> rows;
  for (auto& [number, row] : numbered)
    rows.push_back(std::move(row));
  return rows;
}

TEST_F(SearchRunTest, WholeFileGroupsAreTheFilesOfEqualBytes) {
  for (uint64_t seed : {11, 12}) {
    // Around the run's own read sizes: a leading block of 4 KiB, then chunks of 256 KiB.
    test::NearCopies files(seed, 4096, 256 << 10, 3);
    // The classes come from the helper that made the files and not from the search, so both the
    // grouping and the numbering are checked against an independent answer.
    EXPECT_EQ(Run(In(files.paths, smContentMatch).Whole()),
              rowsOfClasses(files.paths, files.ReferenceClasses()))
        << seed;
    ExpectFinished(3);
  }
}

TEST_F(SearchRunTest, WholeFileRowsAreThoseOfTheLargestBlockWhereThatCoversEveryFile) {
  // No file is longer than 65537 bytes, so the largest leading block holds every file whole.
  test::NearCopies files(5, 4096, 16384, 9);
  // A block of 65536 compares 65537 bytes, which reaches the end of the longest file. Both ways of
  // comparing then see the same bytes and must give the same rows, sizes included.
  const std::vector<Row> block = Run(In(files.paths, smContentMatch).Block(65536).WithSize());
  EXPECT_EQ(Run(In(files.paths, smContentMatch).Whole().WithSize()), block);
  // Two empty results would be equal as well, so this makes sure that there was something to
  // compare.
  EXPECT_FALSE(block.empty());
}

TEST_F(SearchRunTest, WholeFileProgressCountsTheBytesOfFilesThatShareTheirSize) {
  const std::vector<std::string> targets = {
      File("a", std::string(1000, 'x')), File("b", std::string(1000, 'x')),
      File("alone", std::string(10, 'x')), File("c", std::string(1000, 'y'))};
  int64_t last = -1;
  window.onPosition = [&](int64_t position) {
    // Only the comparison phase counts bytes; positions of the other phases would overwrite the
    // value.
    if (window.phase == 3) last = position;
  };
  Run(In(targets, smContentMatch).Whole());
  // Three files of 1000 bytes share their size, 3000 bytes in all, so the last position is 2999.
  // The 10 bytes of the file with a size of its own are not counted, as it is not read.
  EXPECT_NE(std::find(window.log.begin(), window.log.end(), "max 2999"), window.log.end());
  EXPECT_EQ(last, 2999);
  EXPECT_EQ(Column(0), (std::vector<std::string>{targets[0], targets[1]}));
}

TEST_F(SearchRunTest, StopInTheMiddleOfALargeGroupEndsTheRun) {
  const int64_t size = int64_t{8} << 30;
  std::vector<std::string> targets;
  for (const char* name : {"big1", "big2"}) {
    targets.push_back(File(name));
    std::filesystem::resize_file(targets.back(), static_cast<std::uintmax_t>(size));  // sparse: all zeros
  }
  int64_t stoppedAt = -1;
  window.onPosition = [&](int64_t position) {
    // Only the first position above zero stops the run, so stoppedAt tells how soon a stop could
    // take hold and not how far the run went afterwards.
    if (window.phase == 3 && position > 0 && stoppedAt < 0) {
      stoppedAt = position;
      run.ScanFlag = false;
    }
  };
  Run(In(targets, smContentMatch).Whole());
  EXPECT_NE(std::find(window.log.begin(), window.log.end(), "max " + std::to_string(2 * size - 1)),
            window.log.end());
  EXPECT_GT(stoppedAt, 0);
  // Both files together make 16 GiB, so a position below 8 GiB is less than half the group. Had
  // the stop waited for the end of the group, the position would have come out near 2 * size.
  EXPECT_LT(stoppedAt, size);  // well inside the group
  EXPECT_TRUE(Rows().empty());
  ExpectFinished(3);
}

TEST_F(SearchRunTest, WholeFileThatGrowsDuringTheRunJoinsNoGroupAndTheRunGoesOn) {
  const std::vector<std::string> targets = {File("a", "same bytes"), File("b", "same bytes"),
                                            File("c", "same bytes"), File("d", "other one!")};
  // The callback runs at each position of the copy phase and may append more than once. Any growth
  // will do: c no longer has the size it was looked up with and leaves the group to a and b.
  window.onPosition = [&](int64_t) {
    if (window.phase == 2) std::ofstream(targets[2], std::ios::app) << "!";  // looked up, not yet read
  };
  Run(In(targets, smContentMatch).Whole());
  EXPECT_EQ(Column(0), (std::vector<std::string>{targets[0], targets[1]}));
  EXPECT_EQ(Column(3), (std::vector<std::string>{"1", "1"}));
  ExpectFinished(3);
}

TEST_F(SearchRunTest, WholeFileThatCannotBeOpenedIsReportedAndTheRunGoesOn) {
  const std::vector<std::string> targets = {File("a", "x"), File("alone", "xyz"), File("b", "x"),
                                            File("c", "y"), File("d", "x")};
  window.onPosition = [&](int64_t) {
    // Later positions repeat the two calls on files already gone; those fail and change nothing.
    if (window.phase == 2) {
      ::unlink(targets[1].c_str());  // of a size no other file has: never opened, no error
      ::unlink(targets[2].c_str());
    }
  };
  Run(In(targets, smContentMatch).Whole());
  // The error is passed on with its number, once. File c is read as well, since it shares the size
  // of one byte, but its content matches no other.
  EXPECT_EQ(window.readFailed, (std::vector<std::pair<std::string, int>>{{targets[2], ENOENT}}));
  EXPECT_EQ(Column(0), (std::vector<std::string>{targets[0], targets[4]}));
  ExpectFinished(3);
}

TEST_F(SearchRunTest, WholeFileWithoutReadPermissionIsReportedAndTheRunGoesOn) {
  if (test::rerunWithoutRootRights()) return;  // root reads every file
  const std::vector<std::string> targets = {File("a", "x"), File("b", "x"), File("c", "x"), File("d", "yy"),
                                            File("e", "yy")};
  // Write permission alone still lets the file be looked up, so it enters the table and fails only
  // when it is opened for reading.
  ASSERT_EQ(::chmod(targets[1].c_str(), 0200), 0);
  ASSERT_EQ(::chmod(targets[4].c_str(), 0), 0);
  Run(In(targets, smContentMatch).Whole());
  // Reports come in table order. File d could be read, but its only partner could not, so it forms
  // no group.
  EXPECT_EQ(window.readFailed,
            (std::vector<std::pair<std::string, int>>{{targets[1], EACCES}, {targets[4], EACCES}}));
  EXPECT_EQ(Column(0), (std::vector<std::string>{targets[0], targets[2]}));
  ExpectFinished(3);
}

TEST_F(SearchRunTest, AFileWhoseSizeReadsZeroIsEmptyOnlyWhenItReadsNoByte) {
  // Pseudo-files look up as regular files of size 0 and read as bytes; the two comm files give
  // the same bytes (the program's name) by two entries.
  const std::string task = "/proc/self/task/" + std::to_string(::getpid()) + "/comm";
  const std::vector<std::string> targets = {File("e1"), "/proc/self/comm", task, File("e2"), "/proc/cpuinfo"};
  // These two conditions make sure that the case is there at all: a recorded size of zero with
  // bytes behind it, and equal bytes in two entries.
  ASSERT_EQ(std::filesystem::file_size(task), 0u);
  ASSERT_EQ(test::fileContents("/proc/self/comm"), test::fileContents(task));
  for (const bool whole : {false, true}) {
    In inputs(targets, smContentMatch);
    if (whole) inputs.Whole();
    Run(inputs.Block(64));
    EXPECT_EQ(run.FileCount(), 5) << whole;
    // The two comm files would make a group by content, and all five a group of empty files by
    // size. Neither may happen, and leaving them out is not reported as a read failure.
    EXPECT_EQ(Column(0), (std::vector<std::string>{targets[0], targets[3]})) << whole;
    EXPECT_TRUE(window.readFailed.empty()) << whole;
    ExpectFinished(3);
  }
}

TEST_F(SearchRunTest, WithoutThreadsTheRunGivesTheSameRows) {
  test::NearCopies files(13, 4096, 16384, 3);
  const std::vector<TSearchInputs> runs = {In(files.paths, smSizeMatch),
                                           In(files.paths, smContentMatch).Block(64),
                                           In(files.paths, smContentMatch).Whole()};
  for (const TSearchInputs& inputs : runs) {
    const std::vector<Row> threaded = Run(inputs);
    EXPECT_FALSE(threaded.empty());
    // Made after the threaded run, so only the second run of each pass lacks threads.
    const RefuseWorkerThreads refused;
    window.log.clear();
    EXPECT_EQ(Run(inputs), threaded) << inputs.Mode << " " << inputs.WholeFile;
    // The start of a run pumps once and the finishing steps twice. More than three therefore means
    // that it also pumped while working.
    EXPECT_GT(std::count(window.log.begin(), window.log.end(), "pump"), 3) << "the window was kept alive";
    ExpectFinished(SortColumnOf(inputs.Mode));
  }
}

TEST_F(SearchRunTest, AWorkerOutOfMemoryEndsTheRunWithItsErrorAndTheFinishingSteps) {
  test::NearCopies files(13, 4096, 16384, 3);
  const std::vector<TSearchInputs> runs = {In(files.paths, smSizeMatch),
                                           In(files.paths, smContentMatch).Block(64),
                                           In(files.paths, smContentMatch).Whole()};
  for (const TSearchInputs& inputs : runs) {
    SCOPED_TRACE(std::to_string(inputs.Mode) + (inputs.WholeFile ? " whole" : ""));
    window.log.clear();
    {
      const FailWorkerAllocations failing;
      EXPECT_THROW(run.Execute(inputs, window, window, rows), std::bad_alloc);
    }
    EXPECT_FALSE(run.Running());
    // Exactly one entry: the buttons must come back after the error, and not a second time while
    // it is passed on.
    EXPECT_EQ(std::count(window.log.begin(), window.log.end(), "idle"), 1) << "the buttons are back";
    window.log.clear();
    EXPECT_FALSE(Run(inputs).empty()) << "the next run goes as ever";
  }
}

TEST_F(SearchRunTest, ASortOutOfMemoryLeavesNoRowsOfTheListCutShort) {
  const std::vector<std::string> targets = {File("a/x.txt"), File("b/x.txt"), File("c/x.txt")};
  rows.sortRunsOutOfMemory = true;
  EXPECT_THROW(run.Execute(In(targets, smNameMatch), window, window, rows), std::bad_alloc);
  // The sort fails when every row is already in the list. A list left unsorted could be taken for
  // a result, so it has to be emptied before the error reaches the caller.
  EXPECT_EQ(rows.Count(), 0u);
  EXPECT_FALSE(run.Running());
  EXPECT_EQ(Run(In(targets, smNameMatch)).size(), 3u);
}

TEST_F(SearchRunTest, ExtensionGroupsAndNameFragment) {
  const std::vector<std::string> targets = {File("x.y/a.txt"), File("docs/b.txt"), File("c.TXT"),
                                            File("x.y/d"),     File("e.TXT"),      File("docs/f")};
  // The dot in the folder name x.y is not taken for an extension, so x.y/d and docs/f have none,
  // and files without one form no group.
  Run(In(targets, smExtMatch));
  // ".txt" and ".TXT" are two groups, but sort together: case folding, then table order.
  EXPECT_EQ(Column(0), (std::vector<std::string>{targets[0], targets[1], targets[2], targets[4]}));
  EXPECT_EQ(Column(5), (std::vector<std::string>{".txt", ".txt", ".TXT", ".TXT"}));
  ExpectFinished(5);

  // The fragment is looked for in the whole path: both files match through their folder docs, not
  // through their own names.
  Run(In(targets, smNameGiven).Fragment("doc").WithExt());
  EXPECT_EQ(Rows(),
            (std::vector<Row>{{targets[1], "1", "", "", "", ".txt"}, {targets[5], "1", "", "", "", ""}}));
  ExpectFinished(0);
}

TEST_F(SearchRunTest, DateGivenMarksFilesCreatedThatDay) {
  const std::vector<std::string> targets = {File("a"), File("b")};
  Run(In(targets, smNameMatch));
  ASSERT_EQ(run.FileCount(), 2);
  // The first run is only there to fill the file table, from which the creation time is read as
  // the search itself sees it.
  const TDateTime created = run.FileTable[0].CreationTime;
  Run(In(targets, smDateGiven).Given(created).WithSize());
  ASSERT_EQ(Column(4).size(), 2u);
  EXPECT_EQ(Column(4)[0], DateText(created));
  EXPECT_EQ(Column(2), (std::vector<std::string>{"", ""}));  // empty files show no size
  // Adding 1 to a TDateTime moves it by one day, a day on which neither file was created.
  Run(In(targets, smDateGiven).Given(created + 1));
  EXPECT_TRUE(Rows().empty());
}

TEST_F(SearchRunTest, ModeAndInputsAreFixedWhenTheRunStarts) {
  TSearchInputs inputs = In({File("a/n", "1"), File("b/n", "22")}, smNameMatch);
  // The first pump comes before any file is looked up, so a run that still read the caller's
  // inputs would find no targets and the wrong mode.
  window.onPump = [&inputs] {
    inputs.Mode = smContentMatch;
    inputs.Targets.clear();
  };
  run.Execute(inputs, window, window, rows);
  EXPECT_EQ(Column(1), (std::vector<std::string>{"1", "1"}));
  ExpectFinished(1);
}

TEST_F(SearchRunTest, FileThatCannotBeOpenedEndsTheRunAfterTheFinishingSteps) {
  const std::vector<std::string> targets = {File("a", "x"), File("b", "x"), File("c", "x"), File("d", "x")};
  // Pump 1 is the preparation's; pump k + 1 happens while file k is reported, before it is read.
  int pumps = 0;
  window.onPump = [&] {
    ++pumps;
    // Pump 3 belongs to the second file, targets[1], and pump 4 to the third, each removed just
    // before its read. Only the first of the two appears in the error, since that one ends the
    // run.
    if (pumps == 3 || pumps == 4) ::unlink(targets[pumps - 2].c_str());
  };
  try {
    Run(In(targets, smContentMatch));
    // Reached only if the run returns normally; without it the test would pass when no exception
    // is thrown.
    ADD_FAILURE() << "no error";
  } catch (const EFOpenError& error) {
    EXPECT_EQ(error.Error(), ENOENT);
    EXPECT_EQ(std::string(error.what()),
              "ファイル " + targets[1] + " は開けません\n" + SystemErrorText(ENOENT));
  }
  EXPECT_TRUE(Rows().empty());
  ExpectFinished(3);
}

// Stops the run at position 1 of the given phase (1 search, 2 copy, 3 comparison, 4 rows).
class StopTest : public SearchRunTest, public ::testing::WithParamInterface<int> {};

TEST_P(StopTest, StopEndsTheRunAtItsNextCheckPoint) {
  const int stopPhase = GetParam();
  std::vector<std::string> targets;
  for (const char* folder : {"a/", "b/", "c/", "d/"})
    targets.push_back(File(std::string(folder) + "same"));
  window.onPosition = [&](int64_t position) {
    // The stop comes while position 2 is shown, and the work for that position depends on the
    // phase: in the search the third file is still stored, while in the last phase row 2 is no
    // longer made.
    if (window.phase == stopPhase && position == 2) run.ScanFlag = false;
  };
  Run(In(targets, smNameMatch));
  if (stopPhase == 4) {
    EXPECT_EQ(Column(0), (std::vector<std::string>{targets[0], targets[1]}));  // rows 0 and 1 made
  } else {
    EXPECT_TRUE(Rows().empty());
  }
  // Stopped in the search, the table holds the files at positions 0, 1 and 2. In the later phases
  // the search was complete, so all four are there.
  EXPECT_EQ(run.FileCount(), stopPhase == 1 ? 3 : 4);
  ExpectFinished(1);
}

INSTANTIATE_TEST_SUITE_P(EachPhase, StopTest, ::testing::Values(1, 2, 3, 4));

TEST_F(SearchRunTest, StopInsideTheSearcherKeepsTheEntryThatReadIt) {
  for (const char* name : {"all/1", "all/2", "all/3", "all/4"})
    File(name);
  window.onPump = [&] {
    // The only pump with one file stored is the one while the second is reported, which read
    // "go on" before it: the second is stored, and the third, which reads the stop, is the last.
    if (window.phase == 1 && run.FileCount() == 1) run.ScanFlag = false;
  };
  Run(In({dir / "all/"}, smNameMatch));
  // The stop takes hold one entry late, which gives 1 + 1 + 1 = 3 of the four files.
  EXPECT_EQ(run.FileCount(), 3);
  EXPECT_TRUE(Rows().empty());
  ExpectFinished(1);
}

TEST_F(SearchRunTest, StopDuringTheFirstPumpIsHonoured) {
  const std::vector<std::string> targets = {File("a/n"), File("b/n")};
  bool first = true;
  window.onPump = [&] {
    // Set once only, so later pumps cannot stop the run again: the zero files show that this one
    // stop was not overwritten while the run was being prepared.
    if (first) run.ScanFlag = false;  // the stop button, pressed as soon as it shows
    first = false;
  };
  Run(In(targets, smNameMatch));
  EXPECT_EQ(run.FileCount(), 0);
  EXPECT_TRUE(Rows().empty());
  ExpectFinished(1);
}

TEST_F(SearchRunTest, StopWhileContentIsReadEndsTheRun) {
  std::vector<std::string> targets;
  for (int k = 0; k < 50; ++k)
    targets.push_back(File("f" + std::to_string(k), "same"));
  window.onPosition = [&](int64_t position) {
    // Position 49 is the last of 50 files, so the whole table is filled when the stop arrives, and
    // still no row may be made from it.
    if (window.phase == 1 && position == 49) run.ScanFlag = false;
  };
  Run(In(targets, smContentMatch));
  EXPECT_TRUE(Rows().empty());
  ExpectFinished(3);
}

TEST_F(SearchRunTest, StartDuringARunDoesNothing) {
  const std::vector<std::string> targets = {File("a/n"), File("b/n")};
  int nested = 0;
  window.onPump = [&] {
    // The counter lets only the first pump start a run; without it, a nested run that did go ahead
    // would pump and nest without end. The rows must show name groups, not the sizes the second
    // call asked for.
    if (nested++ == 0) run.Execute(In(targets, smSizeMatch), window, window, rows);
  };
  Run(In(targets, smNameMatch));
  EXPECT_EQ(Column(1), (std::vector<std::string>{"1", "1"}));
}

}  // namespace
}  // namespace ombrell
