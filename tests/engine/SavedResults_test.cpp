// A result list saved as JSON and opened again: the same rows, every file looked at again.
#include "engine/SavedResults.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QJsonDocument>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/CleanupPlan.h"
#include "engine/ResultExport.h"
#include "engine/SearchRun.h"
#include "platform/core/WorkerThreads.h"
#include "tests/support/ScopedMount.h"
#include "tests/support/TempDir.h"

namespace ombrell {
namespace {

using test::TempDir;

// One object fills both the host and the progress role, which is why the tests pass it to Execute
// twice. No hook does anything, so nothing here ever stops a run: the searches in these tests go
// through to their last row.
class QuietHost : public TSearchHost, public TProgressDisplay {
 public:
  void SetRunning(bool) override {}
  void SetBusyCursor(bool) override {}
  void Pump() override {}
  void SetMax(int64_t) override {}
  void SetPosition(int64_t) override {}
};

// The check is an EXPECT because a fatal assertion can only return from a void function. When the
// export fails, the caller still gets whatever reached the stream, and the test is marked as
// failed.
std::string saved(const TResultRows& rows) {
  std::ostringstream out;
  TStreamExportSink sink(out);
  EXPECT_TRUE(ExportRows(rows, TExportFormat::Json, sink));
  return out.str();
}

// Everything a row shows and records, one text per row.
std::vector<std::string> described(const TResultRows& rows) {
  std::vector<std::string> texts;
  for (std::size_t row = 0; row < rows.Count(); ++row) {
    std::string text;
    for (int32_t column = 0; column < TResultRows::kColumnCount; ++column)
      text += rows.ColumnText(row, column) + "|";
    // The identity is spelled out field by field, so a list that loses a single time stamp or the
    // link count on its way through JSON fails the comparison and shows which value moved.
    const FileIdentity& file = rows.Identity(row);
    text += std::to_string(file.device) + ":" + std::to_string(file.inode) + ":" + std::to_string(file.size) +
            ":" + std::to_string(file.modified) + ":" + std::to_string(file.changed) + ":" +
            std::to_string(file.created) + ":" + std::to_string(file.links) + "|" + FullTimeText(rows, row) +
            "|" + (rows.Checked(row) ? "checked" : "") + (rows.Protected(row) ? " protected" : "") +
            (rows.Changed(row) ? " changed" : "") + " shared " + std::to_string(rows.SharedBytes(row));
    texts.push_back(text);
  }
  return texts;
}

// The fixture searches real files, so every test starts from identities the disk can confirm or
// deny. Row numbers equal indexes into files: "same" is the first content group (rows 0 to 2) and
// "other" the second (rows 3 and 4). Tests that delete or touch files[k] and then look at row k
// depend on that order.
class SavedResultsTest : public ::testing::Test {
 protected:
  // A content search over files with extra columns, checks, a protected folder, a name that is
  // not UTF-8 and a file said to share its blocks.
  void SetUp() override {
    files = {dir.writeFile("keep/a.txt", "same"), dir.writeFile("b.txt", "same"),
             dir.writeFile("\xff\xfe.bin", "same"), dir.writeFile("c/x", "other"),
             dir.writeFile("d/x", "other")};
    TSearchInputs inputs;
    inputs.Targets = files;
    inputs.Mode = smContentMatch;
    inputs.DateColumn = true;
    inputs.ExtColumn = true;
    inputs.SizeColumn = true;
    // The folder is given before the run that fills the list. The first test still finds it in the
    // reopened list, so the clearing at the start of a run must leave protected folders in place.
    rows.ProtectFolders({dir / "keep"});
    run.Execute(inputs, host, host, rows);
    // A fatal failure in SetUp keeps the test body from running, and it also guards the row
    // numbers used just below.
    ASSERT_EQ(rows.Count(), 5u);
    // One row is checked in each content group, b.txt in the first and d/x in the second. Both lie
    // outside the protected folder, so both checks hold and the count of checked rows is 2.
    rows.SetChecked(1, true);
    rows.SetChecked(4, true);
    // The amount is given for a file identity, not for a row number. Here it is c/x, which is said
    // to share 3 of its 5 bytes.
    rows.SetSharedBytes(rows.Identity(3), 3);
  }

  TempDir dir;
  std::vector<std::string> files;
  TSearchRun run;
  QuietHost host;
  TResultRows rows;
};

TEST_F(SavedResultsTest, TheListOpensAgainAsItWasSaved) {
  const std::string text = saved(rows);
  // Reformatted by another program, it opens the same.
  const std::string indented =
      QJsonDocument::fromJson(QByteArray::fromStdString(text)).toJson(QJsonDocument::Indented).toStdString();
  for (const std::string& bytes : {text, indented}) {
    // Each pass reads into a fresh list, so nothing left from the compact text can make the
    // indented one look complete.
    TResultRows opened;
    int64_t version = 0;
    ASSERT_EQ(ReadSavedResults(bytes, opened, version), TSavedResultsRead::Read) << bytes;
    EXPECT_EQ(version, 1);
    // The comparison comes before RecheckFiles, which may drop rows and mark others as changed.
    // Done afterwards, it would no longer test the reading alone.
    EXPECT_EQ(described(opened), described(rows));
    EXPECT_EQ(opened.RunMode, smContentMatch);
    EXPECT_TRUE(opened.OneFilePerInode);
    EXPECT_EQ(opened.SortedColumn(), 3) << "shaded by group as before";
    EXPECT_EQ(opened.SortColumn, 3);
    // The folder went in without a closing slash and comes back with one.
    EXPECT_EQ(opened.ProtectedFolderPaths(), (std::vector<std::string>{dir / "keep/"}));
    EXPECT_EQ(opened.CheckedCount(), 2);
    EXPECT_FALSE(opened.RunWholeFile);
    // SetUp names no block size, so this is the default the search used, carried through the saved
    // text.
    EXPECT_EQ(opened.RunBlockSize, 1024);
    EXPECT_TRUE(opened.GroupsFromFile);
    EXPECT_FALSE(rows.GroupsFromFile) << "a search's groups are its own";
    // No file was touched since the search, so the look at the disk must confirm all five rows:
    // none gone, none changed.
    const TRecheckOutcome outcome = RecheckFiles(opened);
    EXPECT_TRUE(outcome.gone.empty());
    EXPECT_EQ(outcome.changed, 0u);
    EXPECT_EQ(opened.Count(), 5u);
  }
}

TEST_F(SavedResultsTest, AFileGoneLeavesAndAFileChangedCanNeitherBeCheckedNorKept) {
  // The text is taken before the files are altered, so it records a state that two of them no
  // longer have.
  const std::string text = saved(rows);
  ASSERT_EQ(::unlink(files[4].c_str()), 0);  // d/x, checked
  // The first entry is the access time, which is left alone; the second sets the modification time
  // to now. Bytes and size stay as they were, so the times alone have to give the change away.
  const timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
  ASSERT_EQ(::utimensat(AT_FDCWD, files[1].c_str(), times, 0), 0);  // b.txt, checked
  TResultRows opened;
  int64_t version = 0;
  ASSERT_EQ(ReadSavedResults(text, opened, version), TSavedResultsRead::Read);
  const TRecheckOutcome outcome = RecheckFiles(opened);
  // Only the last row leaves, 5 - 1 = 4, so rows 0 to 3 keep their numbers and row 1 is still
  // b.txt below.
  EXPECT_EQ(outcome.gone, (std::vector<std::string>{files[4]}));
  EXPECT_EQ(outcome.changed, 1u);
  ASSERT_EQ(opened.Count(), 4u);
  EXPECT_EQ(opened.Caption(1), files[1]);
  EXPECT_TRUE(opened.Changed(1));
  // The saved list had this row checked. The recheck takes the check away, and the attempt that
  // follows shows that it cannot be set again while the row counts as changed.
  EXPECT_FALSE(opened.Checked(1));
  opened.SetChecked(1, true);
  EXPECT_FALSE(opened.Checked(1));
  // Both saved checks are gone by now: one left with the row of d/x, the other was taken from
  // b.txt.
  EXPECT_EQ(opened.CheckedCount(), 0);

  // The keep rules pass over it; a delete would hold it back as changed.
  opened.UnprotectAll();
  // Protection was lifted first because a protected row is kept whatever the rule says. With
  // keep/a.txt still protected, the answers below would not show how the rules treat the changed
  // row.
  const std::optional<TRowGroups> groups = GroupRows(opened);
  TDiskLookup disk;
  TCleanupPlan plan(opened, *groups, disk);
  // Below the common folder the paths are 10, 5 and 6 bytes long. Without b.txt the shortest is
  // the 6-byte name that is not UTF-8, which is row 2.
  EXPECT_EQ(plan.KeptRow(1, TKeepRule::Shortest), 2u) << "b.txt's path is the shortest, but it changed";
  EXPECT_EQ(plan.KeptRow(1, TKeepRule::First), 0u);
  // Row 0 is marked because row 2 is kept, row 1 is passed over as changed, and row 3 has no
  // partner since d/x left, so it stays unmarked too.
  EXPECT_EQ(plan.KeepOneMarks(TKeepRule::Shortest), (std::vector<bool>{true, false, false, false}));
  EXPECT_EQ(plan.StateOf(1), TRowState::Changed);
}

// One device number of one list stands for one file system: a list that gives one device two
// file systems (edited by hand) tells of none, and its rows on that device are taken as changed.
TEST_F(SavedResultsTest, ADeviceWithTwoFileSystemsInOneListTellsNone) {
  std::string text = saved(rows);
  const std::string field = "\"file_system\":\"";
  const std::size_t first = text.find(field);
  const std::size_t second = text.find(field, first + 1);
  ASSERT_NE(second, std::string::npos);
  // The value starts right after the field's opening quote and runs up to the next quote; only
  // that stretch is swapped, so the JSON stays well formed. The assertion before it matters, since
  // adding to npos would wrap round to a wrong offset.
  text.replace(second + field.size(), text.find('"', second + field.size()) - second - field.size(), "f00");
  TResultRows opened;
  int64_t version = 0;
  // The contradiction does not make the list unreadable. It only shows at the recheck, where all
  // five rows count as changed although just one of them was edited, because the files share one
  // device.
  ASSERT_EQ(ReadSavedResults(text, opened, version), TSavedResultsRead::Read);
  EXPECT_EQ(RecheckFiles(opened).changed, 5u);
}

// A list of leading blocks must never open as one of whole files: each says how it compared.
TEST_F(SavedResultsTest, AContentListSaysHowItsFilesWereCompared) {
  struct Case {
    bool wholeFile;
    int32_t blockSize;
    const char* header;
  };
  // The whole-file case also carries a block size, 1024, to show that the header then says "whole"
  // and not the number.
  const Case cases[] = {{false, 64, R"("block":64,)"},
                        {false, 65536, R"("block":65536,)"},
                        {true, 1024, R"("block":"whole",)"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    TSearchInputs inputs;
    inputs.Targets = files;
    inputs.Mode = smContentMatch;
    inputs.WholeFile = c.wholeFile;
    inputs.BlockSize = c.blockSize;
    TResultRows searched;
    run.Execute(inputs, host, host, searched);
    EXPECT_EQ(searched.RunWholeFile, c.wholeFile);
    const std::string text = saved(searched);
    // Only the first line is searched, so the statement has to stand in the header and not
    // somewhere among the rows.
    EXPECT_NE(text.substr(0, text.find('\n')).find(c.header), std::string::npos) << text;
    TResultRows opened;
    int64_t version = 0;
    ASSERT_EQ(ReadSavedResults(text, opened, version), TSavedResultsRead::Read);
    EXPECT_EQ(opened.RunWholeFile, c.wholeFile);
    // A whole-file list writes no block size, so there is nothing to compare in that case.
    if (!c.wholeFile) {
      EXPECT_EQ(opened.RunBlockSize, c.blockSize);
    }
    EXPECT_TRUE(opened.GroupsFromFile);
    opened.Clear();
    EXPECT_FALSE(opened.GroupsFromFile) << "the next search's groups are its own";
  }
  // Other modes compare no bytes and say nothing of it.
  TSearchInputs inputs;
  // The same files in the size mode: the word must be missing from the whole text, not just from
  // the header.
  inputs.Targets = files;
  inputs.Mode = smSizeMatch;
  TResultRows sizes;
  run.Execute(inputs, host, host, sizes);
  EXPECT_EQ(saved(sizes).find("\"block\""), std::string::npos);
}

TEST_F(SavedResultsTest, AFileThatIsNoListOfThisVersionSaysWhatItIsAndChangesNothing) {
  const std::string text = saved(rows);
  const std::string header = text.substr(0, text.find('\n'));
  std::string newer = text;
  // The counts given to replace are the lengths of the texts searched for, 11 characters here.
  // Should the saved form lose one of these fields, find returns npos and replace throws
  // std::out_of_range, so a case cannot pass on a text that was never altered.
  newer.replace(newer.find("\"version\":1"), 11, "\"version\":2");
  std::string brokenRow = text;
  brokenRow.replace(brokenRow.find("\"inode\":\""), 9, "\"inode\":\"x");
  std::string relative = text;
  relative.replace(relative.find("\"path\":\"/"), 9, "\"path\":\"");
  std::string noFileSystem = text;
  noFileSystem.replace(noFileSystem.find("\"file_system\":\""), 15, "\"file_system\":\"x");
  // Each call edits its own copy of the saved text, so the cases do not add up. An empty argument
  // removes the field together with its comma, which leaves valid JSON that lacks the statement.
  const auto withBlock = [&text](const std::string& block) {
    std::string changed = text;
    const std::size_t at = changed.find("\"block\":1024,");
    changed.replace(at, 13, block);
    return changed;
  };
  struct Case {
    const char* name;
    std::string bytes;
    TSavedResultsRead read;
    int64_t version;
  };
  // Version is what the reader could tell before it gave up: 1 or 2 where the whole text parses
  // and names one, 0 otherwise. The text cut in half gives 0 although its first line names version
  // 1, because the JSON as a whole is incomplete.
  const Case cases[] = {
      {"not JSON", "hello", TSavedResultsRead::NotOurs, 0},
      {"another program's JSON", R"({"rows":[1,2]})", TSavedResultsRead::NotOurs, 0},
      {"a JSON list", "[]", TSavedResultsRead::NotOurs, 0},
      {"saved before the files were recorded", R"({"mode":"content","rows":[]})", TSavedResultsRead::Unknown,
       0},
      {"a newer version", newer, TSavedResultsRead::Newer, 2},
      {"a broken row", brokenRow, TSavedResultsRead::Unknown, 1},
      {"a path that is not absolute", relative, TSavedResultsRead::Unknown, 1},
      {"a file system that is no key", noFileSystem, TSavedResultsRead::Unknown, 1},
      {"a content list that does not say how it compared", withBlock(""), TSavedResultsRead::Unknown, 1},
      {"a block the search never compares", withBlock("\"block\":100,"), TSavedResultsRead::Unknown, 1},
      {"a block too large", withBlock("\"block\":131072,"), TSavedResultsRead::Unknown, 1},
      {"a comparison it does not know", withBlock("\"block\":\"all\","), TSavedResultsRead::Unknown, 1},
      {"cut short", text.substr(0, text.size() / 2), TSavedResultsRead::Unknown, 0},
      {"no rows line at all", header, TSavedResultsRead::Unknown, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TResultRows opened;
    // Starting at -1 proves that the reader sets the version even when it refuses the text; a
    // value left untouched would not equal the expected 0.
    int64_t version = -1;
    EXPECT_EQ(ReadSavedResults(c.bytes, opened, version), c.read);
    EXPECT_EQ(version, c.version);
    // Some of these texts have a sound header that names a protected folder and fail only at a
    // row. The list must not keep the part that was read before the failure.
    EXPECT_EQ(opened.Count(), 0u);
    EXPECT_FALSE(opened.HasProtectedFolders());
  }
}

// A stand-in for the disk whose first look-up does not answer until it is let go, as a file on a
// share that has gone away; every other path answers at once. One path is gone, one changed.
class SlowDisk {
 public:
  // The identities are copied from the rows up front, so a look-up by default answers exactly what
  // the list recorded. After this the map is only read, which is why worker threads may use it
  // without the mutex.
  explicit SlowDisk(const TResultRows& rows) {
    for (std::size_t row = 0; row < rows.Count(); ++row)
      files_.emplace(std::string(rows.Caption(row)), rows.Identity(row));
  }

  // The function returned holds a pointer to this object, so the disk must outlive each
  // RecheckFiles call that uses it.
  TFileAt Lookup() {
    return [this](const std::string& path) -> std::optional<FileIdentity> {
      looked_.fetch_add(1);
      if (path == "/slow/0") {
        // The wait gives the mutex back while it sleeps, so Waiting and LetGo can get in from the
        // caller's thread. If LetGo was called earlier, the condition already holds and the
        // look-up goes straight on.
        std::unique_lock lock(mutex_);
        waiting_ = true;
        // Only a guard against a hang: the test lets it go long before.
        letGo_.wait_for(lock, std::chrono::seconds(20), [this] { return let_; });
      }
      if (path == "/slow/1") return std::nullopt;
      FileIdentity file = files_.at(path);
      // A difference of one in a single field is enough for the recheck to call the row changed.
      if (path == "/slow/2") ++file.changed;
      return file;
    };
  }
  // Once the look-up of the first path has begun, this stays true for good, even after it was let
  // go.
  bool Waiting() {
    const std::lock_guard lock(mutex_);
    return waiting_;
  }
  // The flag is never taken back, so it may be set before the look-up starts and set again at
  // every later pump.
  void LetGo() {
    const std::lock_guard lock(mutex_);
    let_ = true;
    letGo_.notify_all();
  }
  std::size_t Looked() const { return looked_.load(); }

 private:
  std::map<std::string, FileIdentity> files_;
  std::mutex mutex_;
  std::condition_variable letGo_;
  bool waiting_ = false;
  bool let_ = false;
  // Atomic because look-ups may come from several workers at once, outside the mutex.
  std::atomic<std::size_t> looked_{0};
};

// Counts what the caller's thread did while it waited; once the slow look-up waits, it asks to
// stop (or not) and lets the look-up go.
class CountingHost : public TRecheckHost {
 public:
  CountingHost(SlowDisk& disk, bool stop) : disk_(disk), stop_(stop) {}
  // Releasing the look-up from inside the pump makes the test depend on the pump: if RecheckFiles
  // waited for its workers without pumping, only the time limit in the disk would end the wait and
  // the count would stay 0 until then.
  void Pump() override {
    ++pumps;
    if (disk_.Waiting()) {
      ++pumpsWhileWaiting;
      disk_.LetGo();
    }
  }
  void Progress(std::size_t done, std::size_t total) override {
    EXPECT_LE(done, total);
    lastDone = done;
    lastTotal = total;
  }
  // The stop is asked for only after a pump has seen the look-up under way, so it falls in the
  // middle of the work and not before it.
  bool GoOn() override { return !(stop_ && pumpsWhileWaiting > 0); }

  int pumps = 0;
  int pumpsWhileWaiting = 0;
  std::size_t lastDone = 0;
  std::size_t lastTotal = 0;

 private:
  SlowDisk& disk_;
  bool stop_;
};

// Builds rows for paths that need not exist, since the look-up function answers for the disk.
// Inodes run from 1 to count, so no two rows are names of one file.
TResultRows slowRows(std::size_t count) {
  TResultRows rows;
  rows.RunMode = smSizeMatch;
  for (std::size_t k = 0; k < count; ++k) {
    const std::string path = "/slow/" + std::to_string(k);
    TResultRow row;
    row.FilePath = path;
    row.FileSize = 10;
    row.Identity = FileIdentity{.inode = k + 1, .size = 10, .regular = true};
    rows.Add(row);
  }
  return rows;
}

TEST(RecheckFilesTest, TheCallersThreadIsPumpedWhileAFileTakesLongToAnswer) {
  TResultRows rows = slowRows(1000);
  SlowDisk disk(rows);
  CountingHost host(disk, false);
  const TRecheckOutcome outcome = RecheckFiles(rows, disk.Lookup(), host);
  EXPECT_GT(host.pumpsWhileWaiting, 0) << "the look-up waited with no pump";
  EXPECT_FALSE(outcome.stopped);
  EXPECT_EQ(outcome.gone, std::vector<std::string>{"/slow/1"});
  EXPECT_EQ(outcome.changed, 1u);
  // Of 1000 rows only the one reported gone leaves; the changed row stays in the list. Progress
  // still ends at 1000 because it counts files looked at, not rows left.
  EXPECT_EQ(rows.Count(), 999u);
  EXPECT_EQ(host.lastDone, 1000u);
  EXPECT_EQ(host.lastTotal, 1000u);
}

TEST(RecheckFilesTest, AStopLeavesTheRowsAsTheyWere) {
  for (const bool threads : {true, false}) {
    SCOPED_TRACE(threads ? "worker threads" : "no thread to be had");
    // The optional lets the refusal begin only in the second pass; it ends with that pass.
    std::optional<RefuseWorkerThreads> refused;
    if (!threads) refused.emplace();
    TResultRows rows = slowRows(1000);
    SlowDisk disk(rows);
    if (!threads) disk.LetGo();  // on the caller's own thread nothing could let it go
    CountingHost host(disk, true);
    const TRecheckOutcome outcome = RecheckFiles(rows, disk.Lookup(), host);
    EXPECT_TRUE(outcome.stopped);
    EXPECT_TRUE(outcome.gone.empty());
    EXPECT_EQ(outcome.changed, 0u);
    EXPECT_EQ(rows.Count(), 1000u);
    // The changed file may well have been looked up before the stop. What the look-ups found must
    // therefore not reach the rows until the whole list is through.
    for (std::size_t row = 0; row < rows.Count(); ++row)
      ASSERT_FALSE(rows.Changed(row)) << row;
    if (!threads) {
      // Without threads the work is done in pieces on the caller's thread. The first look-up marks
      // the disk as waiting, so the pump after the first 256 files already leads to the stop, and
      // the other 744 are not looked up.
      EXPECT_EQ(disk.Looked(), 256u) << "not one piece after the stop";
    }
  }
}

TEST(RecheckFilesTest, AWorkerThatRunsOutOfMemoryLeavesTheRowsAsTheyWere) {
  TResultRows rows = slowRows(1000);
  SlowDisk disk(rows);
  // Let go beforehand, so that no look-up can wait while the allocations fail.
  disk.LetGo();
  const FailWorkerAllocations failing;
  EXPECT_THROW(RecheckFiles(rows, disk.Lookup()), std::bad_alloc);
  EXPECT_EQ(rows.Count(), 1000u);
  // Row 2 is the one the disk reports as changed, so it would carry the mark if results were
  // applied before the error was passed on.
  EXPECT_FALSE(rows.Changed(2));
}

TEST(SavedResultsPicturesTest, SimilarPicturesOpenAgainWithTheirGroupDistanceAndSize) {
  TResultRows rows;
  rows.RunMode = smSimilarImage;
  // The last argument is the count that SimilarCount must return after reading. It is set by hand,
  // since no image search runs here.
  rows.SetReferences(1, 1, 1, 12);
  // Two pictures of one group and one with no group, distance or size, so the zero values have to
  // survive the round trip as well.
  const struct {
    const char* path;
    int32_t group;
    uint8_t distance;
    uint32_t width, height;
  } pictures[] = {{"/p/a.jpg", 11, 0, 4000, 3000}, {"/p/b.jpg", 11, 7, 800, 600}, {"/p/c.png", 0, 0, 0, 0}};
  for (const auto& picture : pictures) {
    TResultRow row;
    row.FilePath = picture.path;
    row.SimilarNo = picture.group;
    row.Distance = picture.distance;
    row.PixelWidth = picture.width;
    row.PixelHeight = picture.height;
    row.Identity = FileIdentity{.inode = rows.Count() + 1u, .size = 10, .regular = true};
    rows.Add(row);
  }
  TResultRows opened;
  int64_t version = 0;
  ASSERT_EQ(ReadSavedResults(saved(rows), opened, version), TSavedResultsRead::Read) << saved(rows);
  ASSERT_EQ(opened.Count(), 3u);
  EXPECT_EQ(opened.RunMode, smSimilarImage);
  EXPECT_EQ(opened.SimilarCount(), 12);
  for (std::size_t row = 0; row < 3; ++row) {
    SCOPED_TRACE(row);
    for (int32_t column = 0; column < TResultRows::kImageColumnCount; ++column)
      EXPECT_EQ(opened.ColumnText(row, column), rows.ColumnText(row, column)) << column;
    // The picture size is compared apart from the column texts, as the value the row holds.
    EXPECT_EQ(opened.Pixels(row), rows.Pixels(row));
  }
}

// The files of a disk that comes back on another device number (plugged in again, an image
// mounted again) are the files the list recorded: their rows are unchanged, and take the device
// they are on now (with what they share). A list of an earlier version, which recorded only the
// device numbers, finds them unchanged while the disk keeps its number.
TEST(SavedResultsDiskTest, FilesOnADiskMountedAgainOnAnotherDeviceAreUnchanged) {
  TempDir dir;
  const std::string at = dir.makeDir("disk");
  // The disk is mounted before any file is written, so both files land on the image and go away
  // and come back with it.
  test::LoopMountedExt4 disk(dir / "disk.img", at);
  if (!disk.mounted()) GTEST_SKIP() << disk.refusal();
  const std::vector<std::string> files = {dir.writeFile("disk/a", "same"), dir.writeFile("disk/b", "same")};
  TSearchRun run;
  QuietHost host;
  TResultRows rows;
  TSearchInputs inputs;
  inputs.Targets = files;
  inputs.Mode = smContentMatch;
  run.Execute(inputs, host, host, rows);
  ASSERT_EQ(rows.Count(), 2u);
  rows.SetSharedBytes(rows.Identity(1), 3);
  const std::string text = saved(rows);
  ASSERT_NE(text.find("\"file_system\":\"f"), std::string::npos) << "an ext4 has a key of its own";
  std::string byDevice = text;  // as an earlier version wrote it
  // Each pass cuts from the comma to the closing quote of the value: the 16 characters of the
  // search text, then the value, then its quote. The position stays where it is, because the text
  // after the cut has moved up to it.
  for (std::size_t at = 0; (at = byDevice.find(",\"file_system\":\"", at)) != std::string::npos;)
    byDevice.erase(at, byDevice.find('"', at + 16) - at + 1);
  ASSERT_EQ(byDevice.find("file_system"), std::string::npos);

  // Reads the bytes, then rechecks them against the disk as it is at the time of the call. The
  // same text can therefore give 0 changed rows before the new mount and 2 after it.
  const auto reopened = [](const std::string& bytes, TResultRows& opened) {
    int64_t version = 0;
    EXPECT_EQ(ReadSavedResults(bytes, opened, version), TSavedResultsRead::Read) << bytes;
    return RecheckFiles(opened).changed;
  };
  {
    TResultRows opened;
    EXPECT_EQ(reopened(byDevice, opened), 0u) << "the device it had";
  }
  const uint32_t device = rows.Identity(0).device;
  ASSERT_EQ(disk.Unmount(), "");
  ASSERT_EQ(disk.MountAgain(true), "");
  const uint32_t now = CurrentIdentity(files[0])->device;
  // Were the number the same again, the checks below would pass without showing that files are
  // known by their file system, so the test ends here instead.
  ASSERT_NE(now, device) << "mounted again on another device";

  TResultRows opened;
  EXPECT_EQ(reopened(text, opened), 0u);
  ASSERT_EQ(opened.Count(), 2u);
  EXPECT_EQ(opened.Identity(0), *CurrentIdentity(std::string(opened.Caption(0))));
  EXPECT_EQ(opened.Identity(1).device, now);
  // The shared amount was recorded for an identity with the old device number. It must follow the
  // row to the new one, or it would be lost with the first recheck.
  EXPECT_EQ(opened.SharedBytes(1), 3);
  opened.SetChecked(1, true);
  EXPECT_TRUE(opened.Checked(1)) << "it can be acted on";
  TResultRows old;
  EXPECT_EQ(reopened(byDevice, old), 2u) << "a device number alone tells nothing once it changed";
}

// With no rows, the mode can only come from the header, so this shows that it is written and read
// even for an empty list.
TEST(SavedResultsEmptyTest, AnEmptyListOpensEmpty) {
  TResultRows rows;
  rows.RunMode = smNameMatch;
  TResultRows opened;
  int64_t version = 0;
  ASSERT_EQ(ReadSavedResults(saved(rows), opened, version), TSavedResultsRead::Read);
  EXPECT_EQ(opened.Count(), 0u);
  EXPECT_EQ(opened.RunMode, smNameMatch);
}

}  // namespace
}  // namespace ombrell
