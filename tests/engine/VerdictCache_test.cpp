// The verdict cache as the content mode's runs use it: what a later run still reads, the groups
// it shows, the marks on rows taken from the cache, and a store that cannot be used.
#include "engine/VerdictCache.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "engine/SearchRun.h"
#include "platform/core/FileIdentity.h"
#include "platform/core/FileSystemIdentity.h"
#include "platform/core/WorkerThreads.h"
#include "tests/support/ReadWatch.h"
#include "tests/support/ScopedMount.h"
#include "tests/support/TempDir.h"
#include "tests/support/Unprivileged.h"

namespace ombrell {
namespace {

using test::TempDir;
using Groups = std::set<std::set<std::string>>;

// One object plays both roles Execute asks for, so search() passes it twice. Notices and failed
// reads pile up over all runs of a test: NewRun leaves them alone, which is what lets a test claim
// that several runs together gave one notice. A test that wants the count of a single round clears
// the lists itself.
class CacheHost : public TSearchHost, public TProgressDisplay {
 public:
  std::vector<TCacheNotice> notices;
  std::vector<std::pair<std::string, int>> readFailed;
  std::function<void(int phase)> onPhase;  // called as each phase begins: 1 search, 2 copy, 3 compare
  void SetRunning(bool) override {}
  void SetBusyCursor(bool) override {}
  void Pump() override {}
  void SetMax(int64_t) override {
    // A phase is recognised by its call to SetMax, the first one after NewRun being phase 1. The
    // counter moves only while a hook is set, because the increment is part of the hook's call; a
    // hook set halfway through a run would therefore count from 1 at that point.
    if (onPhase) onPhase(++phase_);
  }
  void SetPosition(int64_t) override {}
  void CacheNotice(const TCacheNotice& notice) override { notices.push_back(notice); }
  void ReadFailed(const std::string& path, int error) override { readFailed.emplace_back(path, error); }
  // Needed before each run that a hook follows: without the reset, the second run's phases would
  // arrive as 4, 5 and 6, and a hook waiting for phase 2 or 3 would not fire.
  void NewRun() { phase_ = 0; }

 private:
  int phase_ = 0;
};

// What a run showed and read.
struct Outcome {
  // Sets of sets, so a comparison with the expected groups depends neither on the order of the
  // rows nor on the numbers the run gave its groups.
  Groups groups;                    // the paths of each content group
  std::set<std::string> fromCache;  // the rows marked as the cache's word
  // A vector rather than a set: tests compare it with an exact list, so the order of the reads and
  // a file read twice both count.
  std::vector<std::string> read;    // the files of the watched folders it read
};

// Bytes of a given size that differ from those of another seed from their first byte on.
std::string bytesOf(std::size_t size, char seed) {
  std::string bytes(size, seed);
  // Steps of 7 wrap around modulo 256, so seed 'a' (97) gives 97, 104, 111 and so on, and the
  // pattern starts again at index 256. Two seeds keep the same distance at every index, which
  // makes files of different seeds differ in any leading block as well as over their whole length.
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<char>(seed + static_cast<char>(i * 7));
  return bytes;
}

// Whole nanoseconds since the epoch, in the form setModificationTime takes back, so that a time
// can be saved before a change and restored after it without loss. It looks at the path itself and
// does not follow a symbolic link.
int64_t modificationTime(const std::string& path) {
  struct stat info {};
  ::lstat(path.c_str(), &info);
  return int64_t{info.st_mtim.tv_sec} * 1'000'000'000 + info.st_mtim.tv_nsec;
}

// Puts back the modification time alone; UTIME_OMIT leaves the access time as it is. The system
// still moves the inode's change time to now, and that cannot be set through this call. The cases
// that hide a rewrite behind an old modification time rest on this difference. The assertion ends
// this helper, not the test that called it.
void setModificationTime(const std::string& path, int64_t nanoseconds) {
  const timespec times[2] = {{0, UTIME_OMIT}, {nanoseconds / 1'000'000'000, nanoseconds % 1'000'000'000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// Each test gets fresh folders, an empty cache and its own run. Within a test the same run object
// serves every search(), so its store can stay open from one search to the next; tests that touch
// the store from outside close it first, unless the open store is the point.
class VerdictCacheTest : public ::testing::Test {
 protected:
  VerdictCacheTest() {
    run.CacheOptions.Folder = cacheDir.path();
    run.CacheOptions.SettleNanoseconds = 0;  // the tests wait for the clock instead (settle)
    // Short, because tests with a lock held by another connection sit this time out. Tests in
    // which the wait must not run out set a longer one themselves.
    run.CacheOptions.LockWait = std::chrono::milliseconds(300);
  }

  std::string file(const std::string& name, const std::string& bytes) { return dir.writeFile(name, bytes); }

  // The files' last changes lie in an earlier tick of the clock than anything done from now on.
  void settle(const std::vector<std::string>& files) {
    // Has to come after the last change to the files and before the search that should record
    // them. With SettleNanoseconds at 0 nothing else keeps a change and its recording out of the
    // same clock tick, where a later change could leave the same times behind.
    ASSERT_TRUE(test::awaitClockPastChanges(dir.path(), files));
  }

  // Runs one content search and boils its rows down to an Outcome. The block size matters where
  // whole is false. With no folders given, the reads of the test's own folder are watched; tests
  // whose files lie on a file system mounted below it name the mount point instead.
  Outcome search(const std::vector<std::string>& targets, bool whole = true, bool useCache = true,
                 int32_t block = 64, const std::vector<std::string>& folders = {}) {
    TSearchInputs inputs;
    inputs.Targets = targets;
    inputs.Mode = smContentMatch;
    inputs.WholeFile = whole;
    inputs.BlockSize = block;
    inputs.UseCache = useCache;
    std::vector<std::string> watched = folders;
    if (watched.empty()) watched.push_back(dir.path());
    // Set up before Execute and emptied right after it, so that it holds this run's reads and not
    // those of the test writing or checking its files.
    test::ReadWatch watch(watched);
    host.NewRun();
    run.Execute(inputs, host, host, rows);
    Outcome outcome;
    outcome.read = watch.Take();
    // Rows with the same DataNo form one group. The numbers serve to collect the paths and are
    // then dropped, since a run that takes verdicts from the store may number its groups
    // differently.
    std::map<int32_t, std::set<std::string>> byNumber;
    for (std::size_t row = 0; row < rows.Count(); ++row) {
      byNumber[rows.DataNo(row)].insert(std::string(rows.Caption(row)));
      if (rows.FromCache(row)) outcome.fromCache.insert(std::string(rows.Caption(row)));
    }
    for (auto& [number, paths] : byNumber)
      outcome.groups.insert(paths);
    return outcome;
  }

  TempDir dir;
  TempDir cacheDir;
  // Declared after the folders and so destroyed before them: the run and its open store are gone
  // by the time the cache folder is.
  TSearchRun run;
  CacheHost host;
  TResultRows rows;
};

// The ways a run can get at the store's rows. The verdicts must come out the same whichever is
// used, so the tests below go through all of them.
enum class Reading { InOneGo, FileByFile, InOneGoOnceMet };

// Has to be applied before the first search. A limit of 0 rows rules out reading the store in one
// go, which leaves the look-up file by file. For the third way the small-store shortcut is
// switched off and a single row allowed per file met, so the reading has to wait until the run has
// met files. InOneGo keeps the default limits.
void ReadRows(TCacheOptions& options, Reading reading) {
  if (reading == Reading::FileByFile) options.MostRowsRead = 0;
  if (reading == Reading::InOneGoOnceMet) {
    options.RowsAlwaysRead = 0;  // read in one go only once the search has met its files
    options.RowsPerFileMet = 1;
  }
}

// Whole files or a leading block; the store's rows read in one go, looked up file by file, or read
// in one go once the run has met enough of their files.
class BothContentModes : public VerdictCacheTest,
                         public ::testing::WithParamInterface<std::tuple<bool, Reading>> {};

// Three runs over the same files: one that fills the store, one that must live off it, and one
// with the cache off as a control. The names are mixed so that the members of a group are not
// neighbours in the target list.
TEST_P(BothContentModes, ASecondRunReadsNothingAndShowsTheSameGroupsMarked) {
  const auto [whole, reading] = GetParam();
  ReadRows(run.CacheOptions, reading);
  const std::vector<std::string> files = {file("a1", bytesOf(300, 'a')),  file("b1", bytesOf(300, 'b')),
                                          file("a2", bytesOf(300, 'a')),  file("c", bytesOf(300, 'c')),
                                          file("b2", bytesOf(300, 'b')),  file("b3", bytesOf(300, 'b')),
                                          file("alone", bytesOf(20, 'x'))};
  settle(files);
  const Groups expected = {{files[0], files[2]}, {files[1], files[4], files[5]}};
  const Outcome first = search(files, whole);
  EXPECT_EQ(first.groups, expected);
  EXPECT_TRUE(first.fromCache.empty());
  // Six of the seven files share the size of 300 bytes. Over leading blocks the 20-byte file is
  // read too, because its size alone does not settle the matter there.
  EXPECT_EQ(first.read.size(), whole ? 6u : 7u) << "whole files: the file alone in its size is not read";

  const Outcome second = search(files, whole);
  EXPECT_EQ(second.groups, expected);
  EXPECT_TRUE(second.read.empty());
  // The files "c" and "alone" are missing here although their verdicts come from the store as
  // well: they belong to no group, so they have no row that could be marked.
  EXPECT_EQ(second.fromCache, (std::set<std::string>{files[0], files[1], files[2], files[4], files[5]}));

  // The control: same files, same store on disk, cache off. That reads turn up again shows that
  // the empty list of the second run came from the cache and not from a watch that sees nothing.
  const Outcome without = search(files, whole, false);
  EXPECT_EQ(without.groups, expected);
  EXPECT_TRUE(without.fromCache.empty());
  EXPECT_FALSE(without.read.empty()) << "without the cache every file is read";
  EXPECT_TRUE(host.notices.empty());
}

// Two modes times three ways of reading give six tests, named for example "WholeFilesFileByFile".
// The default way adds nothing to the name, which still leaves all six distinct, as the framework
// demands.
INSTANTIATE_TEST_SUITE_P(WholeAndBlock, BothContentModes,
                         ::testing::Combine(::testing::Bool(),
                                            ::testing::Values(Reading::InOneGo, Reading::FileByFile,
                                                              Reading::InOneGoOnceMet)),
                         [](const auto& info) {
                           const Reading reading = std::get<1>(info.param);
                           return std::string(std::get<0>(info.param) ? "WholeFiles" : "LeadingBlock") +
                                  (reading == Reading::FileByFile       ? "FileByFile"
                                   : reading == Reading::InOneGoOnceMet ? "ReadOnceMet"
                                                                        : "");
                         });

// One way a file can change between two runs. Each must make the file be read again, whether or
// not its bytes end up different; an unchanged size and modification time must not be enough to
// trust the old verdict.
struct Change {
  const char* name;
  // Changes the file at path (one of a group of three with the same bytes, size 300).
  std::function<void(const std::string& path, const TempDir& dir)> apply;
  // Chooses the expected result: true when the file must leave its group, false when it must be
  // read again and then found in the same group as before.
  bool bytesChange;
};

class ChangeTest : public VerdictCacheTest,
                   public ::testing::WithParamInterface<std::tuple<Change, bool, bool>> {};

// The first run records two classes of the same size, g with three files and h with two. Then g2
// alone is changed, and the second run must read it again, group it by its present bytes, and read
// no more of the others than the comparison needs.
TEST_P(ChangeTest, AChangedFileIsReadAgain) {
  const auto& [change, whole, fileByFile] = GetParam();
  if (fileByFile) run.CacheOptions.MostRowsRead = 0;
  const std::vector<std::string> files = {file("g1", bytesOf(300, 'g')), file("g2", bytesOf(300, 'g')),
                                          file("g3", bytesOf(300, 'g')), file("h1", bytesOf(300, 'h')),
                                          file("h2", bytesOf(300, 'h'))};
  settle(files);
  // Checked before the change, so that a wrong grouping afterwards can be put down to the change
  // itself.
  ASSERT_EQ(search(files, whole).groups, (Groups{{files[0], files[1], files[2]}, {files[3], files[4]}}));
  change.apply(files[1], dir);
  const Outcome after = search(files, whole);
  EXPECT_TRUE(std::find(after.read.begin(), after.read.end(), files[1]) != after.read.end())
      << change.name << ": not read again";
  if (change.bytesChange)
    EXPECT_EQ(after.groups, (Groups{{files[0], files[2]}, {files[3], files[4]}})) << change.name;
  else
    EXPECT_EQ(after.groups, (Groups{{files[0], files[1], files[2]}, {files[3], files[4]}})) << change.name;
  // Over whole files it is compared with one file of each class of its size; nothing else is read.
  const std::vector<std::string> read =
      whole ? std::vector<std::string>{files[0], files[1], files[3]} : std::vector<std::string>{files[1]};
  // Whole files: g1 stands for the g class and h1 for the h class, so g2 is compared with both,
  // and g3 and h2 are left alone. Leading block: the stored digests of the other four are enough,
  // so g2 is the one file read. The order is that of the targets.
  EXPECT_EQ(after.read, read) << change.name;
}

const Change kChanges[] = {
    {"rewritten with its modification time put back",
     [](const std::string& path, const TempDir&) {
       // Taken before the rewrite. The stream in the next statement is a temporary that is closed
       // at the end of it, so its last write is over when the old time is put back; a later flush
       // would move the time again.
       const int64_t time = modificationTime(path);
       std::ofstream(path, std::ios::trunc | std::ios::binary) << bytesOf(300, 'z');
       setModificationTime(path, time);
     },
     true},
    {"replaced by a rename",
     [](const std::string& path, const TempDir& dir) {
       // The replacement has the size and the modification time of the file it takes the place of.
       // What differs is the inode behind the path, so a cache that went by name, size and
       // modification time would be fooled.
       const int64_t time = modificationTime(path);
       const std::string other = dir.writeFile("other", bytesOf(300, 'z'));
       setModificationTime(other, time);
       ASSERT_EQ(std::rename(other.c_str(), path.c_str()), 0);
     },
     true},
    {"given a new hard link",
     [](const std::string& path, const TempDir& dir) {
       // A new link leaves bytes, size and modification time untouched, but raises the link count
       // and with it the inode's change time. The file has to be read again, and the result is the
       // old group. The link itself is no target of the search.
       ASSERT_EQ(::link(path.c_str(), dir.makeDir("elsewhere").append("/link").c_str()), 0);
     },
     false},
    {"truncated and grown again to its bytes",
     [](const std::string& path, const TempDir&) {
       // Bytes, size and modification time all end up as they were, so the grouping stays the
       // same. The run cannot know that without reading: the change time tells it that something
       // happened in between.
       const int64_t time = modificationTime(path);
       std::filesystem::resize_file(path, 0);
       std::ofstream(path, std::ios::trunc | std::ios::binary) << bytesOf(300, 'g');
       setModificationTime(path, time);
     },
     false},
};

// Four changes, two modes and two ways of looking up rows make sixteen tests.
INSTANTIATE_TEST_SUITE_P(Changes, ChangeTest,
                         ::testing::Combine(::testing::ValuesIn(kChanges), ::testing::Bool(),
                                            ::testing::Bool()),
                         [](const auto& info) {
                           std::string name = std::string(std::get<0>(info.param).name) +
                                              (std::get<1>(info.param) ? " whole" : " block") +
                                              (std::get<2>(info.param) ? " file by file" : "");
                           // Test names may hold letters, digits and underscores, and the
                           // descriptions hold spaces: "replaced by a rename block" becomes
                           // "replaced_by_a_rename_block".
                           std::replace_if(
                               name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
                           return name;
                         });

TEST_F(VerdictCacheTest, FilesOfDifferentRunsArePairedOnlyOnceCompared) {
  // Two earlier runs, whose classes carry the same numbers (each the lowest index of its run).
  const std::vector<std::string> a = {file("a1", bytesOf(300, 'a')), file("a2", bytesOf(300, 'a'))};
  // Same size as the a files but other bytes, while the c files below repeat the bytes of the a
  // files. The two mixed searches later on thus have one pair of classes that must stay apart and
  // one that must be joined.
  const std::vector<std::string> b = {file("b1", bytesOf(300, 'b')), file("b2", bytesOf(300, 'b'))};
  const std::vector<std::string> c = {file("c1", bytesOf(300, 'a')), file("c2", bytesOf(300, 'a'))};
  settle({a[0], a[1], b[0], b[1], c[0], c[1]});
  for (const auto& pair : {a, b, c})
    ASSERT_EQ(search(pair).groups, (Groups{{pair[0], pair[1]}}));

  // Both classes come from the store with the same number, but from different runs. If the number
  // alone were compared, a and b would be merged into one group of four; the run they were
  // recorded in has to count as well.
  const Outcome differ = search({a[0], a[1], b[0], b[1]});
  EXPECT_EQ(differ.groups, (Groups{{a[0], a[1]}, {b[0], b[1]}}));
  EXPECT_EQ(differ.read, (std::vector<std::string>{a[0], b[0]})) << "one file of each class";
  EXPECT_TRUE(differ.fromCache.count(a[1]) && differ.fromCache.count(b[1]));

  const Outcome equal = search({a[0], a[1], c[0], c[1]});
  EXPECT_EQ(equal.groups, (Groups{{a[0], a[1], c[0], c[1]}}));
  // One comparison between a1 and c1 joins the two classes. The second file of each class follows
  // from the stored verdict and is not read.
  EXPECT_EQ(equal.read, (std::vector<std::string>{a[0], c[0]}));

  // Those comparisons were recorded as one run's: nothing is read for the four now.
  EXPECT_TRUE(search({a[0], a[1], c[0], c[1]}).read.empty());
}

// The file "c" has no twin in the first run, yet its being unlike the others is recorded too: it
// counts as a class of one, against which the new file must be compared later.
TEST_F(VerdictCacheTest, ANewFileIsComparedWithOneFileOfEachClassOfItsSize) {
  const std::vector<std::string> known = {file("a1", bytesOf(300, 'a')), file("a2", bytesOf(300, 'a')),
                                          file("a3", bytesOf(300, 'a')), file("c", bytesOf(300, 'c'))};
  settle(known);
  ASSERT_EQ(search(known).groups, (Groups{{known[0], known[1], known[2]}}));
  const std::string added = file("n", bytesOf(300, 'c'));
  std::vector<std::string> all = known;
  all.push_back(added);
  const Outcome outcome = search(all);
  EXPECT_EQ(outcome.groups, (Groups{{known[0], known[1], known[2]}, {known[3], added}}));
  // The new file has 300 bytes like all the known ones, so it is compared with a1 for the class of
  // three and with c for the class of one. The files a2 and a3 need no reading.
  EXPECT_EQ(outcome.read, (std::vector<std::string>{known[0], known[3], added}));
  // The mark goes by group and not by whether a file was read. a1 is read in this run and still
  // marked, because what ties it to a2 and a3 is the stored verdict; c and the new file were
  // matched by their bytes just now.
  EXPECT_EQ(outcome.fromCache, (std::set<std::string>{known[0], known[1], known[2]}))
      << "the group of files read now is not the cache's word";
}

TEST_F(VerdictCacheTest, AFileChangedRightBeforeTheRunIsNotRecorded) {
  // Files whose last change is less than a minute old must not be recorded. The test writes its
  // files and searches at once, without settle(), so both are far younger than that and the second
  // run has to read them again.
  run.CacheOptions.SettleNanoseconds = int64_t{60} * 1'000'000'000;
  const std::vector<std::string> files = {file("a1", bytesOf(300, 'a')), file("a2", bytesOf(300, 'a'))};
  ASSERT_EQ(search(files).groups, (Groups{{files[0], files[1]}}));
  EXPECT_EQ(search(files).read, files) << "a change of less than a second ago may still be in its tick";
}

// Going back to 64 after 128 is the telling step: had the run with 128 bytes replaced the digests
// of the 64-byte one, the last search would have to read again. In between, a digest of 64 bytes
// cannot answer for 128, so both files are read.
TEST_F(VerdictCacheTest, AnotherBlockSizeIsReadAgain) {
  const std::vector<std::string> files = {file("a1", bytesOf(300, 'a')), file("a2", bytesOf(300, 'a'))};
  settle(files);
  search(files, false, true, 64);
  EXPECT_TRUE(search(files, false, true, 64).read.empty());
  EXPECT_EQ(search(files, false, true, 128).read, files);
  EXPECT_TRUE(search(files, false, true, 64).read.empty()) << "each block size keeps its own digest";
}

// Kinds of file system the cache does not vouch for: ramfs keeps fine times too but tells no
// identity of its own; an overlay may (with uuid=on, where it is asked), but its inode numbers
// need not last.
struct OtherKind {
  const char* name;
  const char* type;
  bool layered;  // mounted over folders of its own (lower, upper, work)
};

class OtherKindTest : public VerdictCacheTest, public ::testing::WithParamInterface<OtherKind> {};

TEST_P(OtherKindTest, FilesOnItAreNeverTakenFromTheCache) {
  const OtherKind& kind = GetParam();
  const std::string at = dir.makeDir("mounted");
  // Kept in a named string for as long as the mount, which is handed a bare pointer into it. The
  // folders are all made inside the test's own folder, and an overlay needs its upper and work
  // folders on the same file system.
  const std::string options = "lowerdir=" + dir.makeDir("lower") + ",upperdir=" + dir.makeDir("upper") +
                              ",workdir=" + dir.makeDir("work") + ",uuid=on";
  test::ScopedMount mount("ombrell-test", at, kind.type, 0, kind.layered ? options.c_str() : nullptr);
  // Mounting needs rights and kernel support that not every machine grants; the test is then
  // skipped rather than failed.
  if (!mount.mounted()) GTEST_SKIP() << mount.refusal();
  const std::vector<std::string> files = {file("mounted/a1", bytesOf(300, 'a')),
                                          file("mounted/a2", bytesOf(300, 'a'))};
  // Checks the ground the test stands on: the mounted file system must really be classed as Other.
  // Were it taken for a known kind, the reads below would be judged by the wrong rule.
  const std::optional<FileSystemFacts> facts = FileSystemAt(files[0], CurrentIdentity(files[0])->device);
  ASSERT_TRUE(facts);
  EXPECT_EQ(facts->kind, FileSystemKind::Other);
  settle(files);
  for (const bool whole : {true, false}) {
    // This run would fill the store if it were allowed to. Its result is not looked at; the second
    // run, which must read both files again, is the one that counts.
    search(files, whole, true, 64, {at});
    const Outcome second = search(files, whole, true, 64, {at});
    EXPECT_EQ(second.read, files) << whole;
    EXPECT_TRUE(second.fromCache.empty()) << whole;
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, OtherKindTest,
                         ::testing::Values(OtherKind{"ramfs", "ramfs", false},
                                           OtherKind{"overlay", "overlay", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(VerdictCacheTest, AFileSystemOfWholeSecondsIsNeverTakenFromTheCache) {
  // Inodes of 128 bytes have no room for finer times: a change within the second keeps them all.
  const std::string at = dir.makeDir("coarse");
  test::LoopMountedExt4 coarse(dir / "coarse.img", at, {"-I", "128"});
  if (!coarse.mounted()) GTEST_SKIP() << coarse.refusal();
  const std::vector<std::string> files = {file("coarse/a1", bytesOf(300, 'a')),
                                          file("coarse/a2", bytesOf(300, 'a'))};
  // Proves that this file system drops the fractions of a second: the change time, in nanoseconds,
  // is a whole multiple of a second. If it kept finer times, the test would be looking at a file
  // system it does not mean.
  ASSERT_EQ(CurrentIdentity(files[0])->changed % 1'000'000'000, 0);
  settle(files);
  for (const bool whole : {true, false}) {
    search(files, whole, true, 64, {at});
    EXPECT_EQ(search(files, whole, true, 64, {at}).read, files) << whole;
  }
}

TEST_F(VerdictCacheTest, AFileSystemMountedAgainOnAnotherDeviceKeepsItsVerdicts) {
  const std::string at = dir.makeDir("disk");
  test::LoopMountedExt4 disk(dir / "disk.img", at);
  if (!disk.mounted()) GTEST_SKIP() << disk.refusal();
  const std::vector<std::string> files = {file("disk/a1", bytesOf(300, 'a')),
                                          file("disk/a2", bytesOf(300, 'a'))};
  settle(files);
  ASSERT_EQ(search(files, true, true, 64, {at}).groups, (Groups{{files[0], files[1]}}));
  // The device number changes when the image is mounted through another loop device, whereas the
  // file system inside the image remains the same one. A verdict stored under the device number
  // would be lost here.
  const uint32_t before = CurrentIdentity(files[0])->device;
  ASSERT_EQ(disk.Unmount(), "");
  ASSERT_EQ(disk.MountAgain(true), "");
  // With the same device number a cache keyed by device would pass as well, so the test would
  // prove nothing and is skipped.
  if (CurrentIdentity(files[0])->device == before)
    GTEST_SKIP() << "the image came back on the same loop device";
  const Outcome again = search(files, true, true, 64, {at});
  EXPECT_EQ(again.groups, (Groups{{files[0], files[1]}}));
  EXPECT_TRUE(again.read.empty()) << "the file system is known by its own identity, not by its device";
}

// Works on the store and the cache run directly, because a search cannot be made to meet two files
// with identical identities on demand. The twin is built by hand instead.
TEST_F(VerdictCacheTest, TheSameIdentityOnAnotherFileSystemIsAnotherFile) {
  const std::string one = dir.makeDir("one");
  const std::string two = dir.makeDir("two");
  test::ScopedTmpfs first(one);
  test::ScopedTmpfs second(two);
  if (!first.mounted() || !second.mounted()) GTEST_SKIP() << first.refusal() << second.refusal();
  const std::string a = file("one/a", "bytes");
  const std::string b = file("two/b", "bytes");
  settle({a, b});
  VerdictStore store;
  ASSERT_TRUE(store.Open(cacheDir.path(), std::chrono::milliseconds(300)));
  TCacheRun cache(store, run.CacheOptions);
  const FileIdentity identity = *CurrentIdentity(a);
  const std::optional<StoredKey> keyA = cache.KeyOf(a, identity);
  ASSERT_TRUE(keyA);
  cache.RecordClass(*keyA, identity, 7);
  // Ends the first cache run, so that the one after it looks the verdict up as a later search
  // would.
  cache.Finish();
  TCacheRun later(store, run.CacheOptions);
  EXPECT_EQ(later.ClassOf(*later.KeyOf(a, identity), identity).Member, 7u);
  // b as a's twin: every field of a's identity, but b's file system.
  FileIdentity twin = identity;
  // Changes the device and nothing else, so inode, size and times all match the recorded file.
  // What keeps the two apart is then the file system part of the key.
  twin.device = CurrentIdentity(b)->device;
  const std::optional<StoredKey> keyB = later.KeyOf(b, twin);
  ASSERT_TRUE(keyB);
  EXPECT_NE(keyB->fileSystem, keyA->fileSystem);
  // A run of 0 means that no verdict was found; other tests check for a value other than 0 to show
  // that one was.
  EXPECT_EQ(later.ClassOf(*keyB, twin).Run, 0);
}

TEST_F(VerdictCacheTest, WhereTheFileReadForItsClassFailsTheOthersAreComparedAfterAll) {
  // b first: its look-up tells the store the file system, which a1 gone could not.
  const std::vector<std::string> files = {file("b", bytesOf(300, 'b')), file("a1", bytesOf(300, 'a')),
                                          file("a2", bytesOf(300, 'a')), file("a3", bytesOf(300, 'a')),
                                          file("n", bytesOf(300, 'a'))};
  settle(files);
  ASSERT_EQ(search({files[0], files[1], files[2], files[3]}).groups,
            (Groups{{files[1], files[2], files[3]}}));
  // By phase 2 the look-ups are done: a1, a2 and a3 are known as one class, and a1 is the file
  // that would be read for it. Removing it at this moment leaves the new file with nothing to be
  // compared with, so the run has to fall back on the bytes of a2 and a3.
  host.onPhase = [&](int phase) {
    if (phase == 2) ::unlink(files[1].c_str());  // looked up, not yet read
  };
  const Outcome outcome = search(files);
  // The stored class is not simply carried over: a2, a3 and the new file are grouped because their
  // bytes were compared in this run, which is why no row is marked. The lost file appears in no
  // group and is reported once with its error.
  EXPECT_EQ(outcome.groups, (Groups{{files[2], files[3], files[4]}}));
  EXPECT_TRUE(outcome.fromCache.empty()) << "all of them were read";
  EXPECT_EQ(host.readFailed, (std::vector<std::pair<std::string, int>>{{files[1], ENOENT}}));
}

TEST_F(VerdictCacheTest, AFileThatCannotBeReadIsTriedAgainByEveryRun) {
  if (test::rerunWithoutRootRights()) return;  // root reads every file
  const std::vector<std::string> files = {file("a1", bytesOf(300, 'a')), file("a2", bytesOf(300, 'a')),
                                          file("a3", bytesOf(300, 'a'))};
  // Done before settle(), because chmod moves the change time just as a write does.
  ASSERT_EQ(::chmod(files[1].c_str(), 0), 0);
  ASSERT_EQ(::chmod(files[2].c_str(), 0), 0);
  settle(files);
  const std::vector<std::pair<std::string, int>> unread = {{files[1], EACCES}, {files[2], EACCES}};
  for (int round = 0; round < 2; ++round) {
    // The host keeps its list from run to run. Cleared here, it shows that the second round fails
    // on both files afresh, so a failed read is not stored as a verdict. With one readable file
    // left there is no group to show.
    host.readFailed.clear();
    EXPECT_TRUE(search(files).groups.empty());
    EXPECT_EQ(host.readFailed, unread) << "round " << round;
  }
}

TEST_F(VerdictCacheTest, ADigestOfFewerBytesThanTheFileHadIsNotRecorded) {
  const std::string path = file("a", bytesOf(300, 'a'));
  settle({path});
  VerdictStore store;
  ASSERT_TRUE(store.Open(cacheDir.path(), std::chrono::milliseconds(300)));
  const FileIdentity identity = *CurrentIdentity(path);
  // The file has 300 bytes, so a block of 64 should give 64 bytes. A digest of 40 falls short and
  // is refused. With a block of 128, a digest of 129 bytes covers the block and is kept.
  for (const auto& [block, read] : {std::pair(64, 40), std::pair(128, 129)}) {
    TCacheRun cache(store, run.CacheOptions, block);
    const std::optional<StoredKey> key = cache.KeyOf(path, identity);
    ASSERT_TRUE(key);
    cache.RecordDigest(*key, identity, DigestOf(bytesOf(300, 'a').data(), static_cast<std::size_t>(read)));
    cache.Finish();
  }
  // Fresh cache runs are used for the checks, one per block size, so the answers come from what
  // the first two left in the store.
  TCacheRun shrunk(store, run.CacheOptions, 64);
  EXPECT_FALSE(shrunk.DigestOf(*shrunk.KeyOf(path, identity), identity)) << "it shrank as it was read";
  TCacheRun whole(store, run.CacheOptions, 128);
  EXPECT_EQ(whole.DigestOf(*whole.KeyOf(path, identity), identity), DigestOf(bytesOf(300, 'a').data(), 129));
}

// A store in the cache folder that cannot be used: the run goes on without it, the store is set
// aside with one notice, and the next runs make and use a new one.
struct BadStore {
  const char* name;
  StoreProblem problem;
  std::function<void(const std::string& path)> spoil;  // the store at path, made by a run
  bool whole = true;                                   // the runs compare whole files, or a block
  bool fileByFile = false;                             // the runs look the files up one by one
};

class BadStoreTest : public VerdictCacheTest, public ::testing::WithParamInterface<BadStore> {};

// The course of every case: a run makes a good store, the store is closed and spoilt, the next run
// must work without it and report it once, and the two runs after that must fill and then use a
// new one.
TEST_P(BadStoreTest, IsSetAsideAndTheRunGoesOnWithoutIt) {
  const BadStore& bad = GetParam();
  if (bad.fileByFile) run.CacheOptions.MostRowsRead = 0;
  const std::vector<std::string> files = {file("a1", bytesOf(300, 'a')), file("a2", bytesOf(300, 'a')),
                                          file("b", bytesOf(300, 'b'))};
  settle(files);
  ASSERT_TRUE(search(files, bad.whole).fromCache.empty());
  const std::string path = cacheDir / VerdictStore::kFileName;
  run.VerdictCache.Close();  // as another program finds it
  bad.spoil(path);

  const Outcome outcome = search(files, bad.whole);
  EXPECT_EQ(outcome.groups, (Groups{{files[0], files[1]}}));
  EXPECT_EQ(outcome.read, files) << "nothing taken from a spoilt store";
  ASSERT_EQ(host.notices.size(), 1u);
  EXPECT_EQ(host.notices[0].Problem, bad.problem);
  EXPECT_EQ(host.notices[0].Path, path);
  ASSERT_FALSE(host.notices[0].SetAsidePath.empty());
  EXPECT_TRUE(test::pathExists(host.notices[0].SetAsidePath));
  // SQLite finds a database's log and shared memory by the database's name plus these endings.
  // Left behind, they would be taken for those of the new store made under the same name.
  for (const char* companion : {"-wal", "-shm"})
    EXPECT_FALSE(test::pathExists(path + companion)) << "a new store must not find the old one's log";

  search(files, bad.whole);
  EXPECT_TRUE(search(files, bad.whole).read.empty()) << "a new store is made and used";
  // Still the one notice from the run that found the spoilt store: the new store gives no cause
  // for another.
  EXPECT_EQ(host.notices.size(), 1u);
}

// Runs SQL on a connection of its own, as another program would. It creates the database if there
// is none at the path, which the case with a foreign database uses after removing the store.
void execute(const std::string& path, const char* sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

// Changes the bytes of every chunk of verdicts in the store, leaving their seals as they are.
void changeChunks(const std::string& path, const std::function<void(std::string& data)>& change) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* read = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT layer, first, data FROM chunk", -1, &read, nullptr), SQLITE_OK);
  // All rows are copied out before the first update, so the table is not changed under a query
  // that is still walking through it.
  std::vector<std::tuple<int64_t, int64_t, std::string>> chunks;
  while (sqlite3_step(read) == SQLITE_ROW)
    chunks.emplace_back(sqlite3_column_int64(read, 0), sqlite3_column_int64(read, 1),
                        std::string(static_cast<const char*>(sqlite3_column_blob(read, 2)),
                                    static_cast<std::size_t>(sqlite3_column_bytes(read, 2))));
  sqlite3_finalize(read);
  // With no chunk to change the store would stay sound and the case would test nothing.
  ASSERT_FALSE(chunks.empty());
  sqlite3_stmt* write = nullptr;
  // Writes back the data column alone. The seal stays the one made for the old bytes, and this
  // mismatch is what the store has to notice.
  ASSERT_EQ(sqlite3_prepare_v2(db, "UPDATE chunk SET data = ?3 WHERE layer = ?1 AND first = ?2", -1, &write,
                               nullptr),
            SQLITE_OK);
  for (auto& [layer, first, data] : chunks) {
    change(data);
    sqlite3_bind_int64(write, 1, layer);
    sqlite3_bind_int64(write, 2, first);
    // SQLITE_TRANSIENT makes SQLite take its own copy, so the statement does not depend on the
    // string's buffer.
    sqlite3_bind_blob(write, 3, data.data(), static_cast<int>(data.size()), SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(write), SQLITE_DONE) << sqlite3_errmsg(db);
    // A statement that has run must be reset before new values can be bound for the next chunk.
    sqlite3_reset(write);
  }
  sqlite3_finalize(write);
  sqlite3_close(db);
}

// Three cases break the store as a whole: a file that is no database, a sound database of another
// program, and a table of the wrong shape. The other four change one byte without changing any
// length, once for each pairing of mode and look-up, because each pairing checks the seals on its
// own path.
const BadStore kBadStores[] = {
    {"NotADatabase", StoreProblem::Corrupt,
     [](const std::string& path) { std::ofstream(path, std::ios::trunc) << std::string(8192, 'x'); }},
    {"AnotherProgramsDatabase", StoreProblem::Corrupt,
     [](const std::string& path) {
       // The new file is a perfectly valid SQLite database, so opening it succeeds. The store has
       // to recognise from its contents that it is not its own.
       std::filesystem::remove(path);
       execute(path, "CREATE TABLE notes(text); INSERT INTO notes VALUES('mine');");
     }},
    // The last byte of a chunk is its last file's: the class's member over whole files, the
    // digest's over a leading block.
    {"AClassChangedBehindItsSeal", StoreProblem::Corrupt,
     [](const std::string& path) { changeChunks(path, [](std::string& data) { ++data.back(); }); }},
    {"ADigestChangedBehindItsSeal", StoreProblem::Corrupt,
     [](const std::string& path) { changeChunks(path, [](std::string& data) { ++data.back(); }); }, false},
    {"AClassChangedBehindItsSealFileByFile", StoreProblem::Corrupt,
     [](const std::string& path) { changeChunks(path, [](std::string& data) { ++data.back(); }); }, true,
     true},
    {"ADigestChangedBehindItsSealFileByFile", StoreProblem::Corrupt,
     [](const std::string& path) { changeChunks(path, [](std::string& data) { ++data.back(); }); }, false,
     true},
    {"ATableOfAnotherShape", StoreProblem::Corrupt,
     [](const std::string& path) { execute(path, "DROP TABLE chunk; CREATE TABLE chunk(x);"); }},
};

INSTANTIATE_TEST_SUITE_P(Stores, BadStoreTest, ::testing::ValuesIn(kBadStores),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(VerdictCacheTest, AStoreHeldTooLongByAnotherProgramIsSetAside) {
  const std::vector<std::string> files = {file("a1", bytesOf(300, 'a')), file("a2", bytesOf(300, 'a'))};
  settle(files);
  search(files);
  // Lets go of the run's own connection, without which the other one could not get its exclusive
  // lock.
  run.VerdictCache.Close();
  const std::string path = cacheDir / VerdictStore::kFileName;
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
  // Held as a program that never lets go: an exclusive lock, kept past its write.
  ASSERT_EQ(sqlite3_exec(other, "PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE; DELETE FROM run;", nullptr,
                         nullptr, nullptr),
            SQLITE_OK)
      << sqlite3_errmsg(other);

  // The run gives up after the 300 milliseconds of LockWait, moves the store away although it is
  // still held, and compares the files by reading them.
  const Outcome outcome = search(files);
  EXPECT_EQ(outcome.groups, (Groups{{files[0], files[1]}}));
  EXPECT_EQ(outcome.read, files);
  ASSERT_EQ(host.notices.size(), 1u);
  EXPECT_EQ(host.notices[0].Problem, StoreProblem::Locked);
  EXPECT_FALSE(host.notices[0].SetAsidePath.empty());
  EXPECT_FALSE(test::pathExists(path + "-wal")) << "the log went with its store";
  // The other connection held on to the file under its new name all the while. Its unfinished
  // DELETE is rolled back when it closes.
  sqlite3_close(other);
  search(files);
  EXPECT_TRUE(search(files).read.empty());
}

TEST_F(VerdictCacheTest, AStoreHeldTooLongWhileTheRunWritesIsSetAsideOnceTheWritesAreOver) {
  std::vector<std::string> files = {file("a1", bytesOf(300, 'a')), file("a2", bytesOf(300, 'a'))};
  settle(files);
  search(files);
  // Without something new the next run would have nothing to write. The third file gives it a
  // verdict to record while the lock is held.
  files.push_back(file("a3", bytesOf(300, 'a')));
  settle(files);
  const std::string path = cacheDir / VerdictStore::kFileName;
  sqlite3* other = nullptr;
  // The hook opens the second connection in the middle of the run, at the start of the compare
  // phase, and the check on the pointer keeps it to one. BEGIN IMMEDIATE takes the write lock but
  // leaves readers alone, so what fails is the recording and not the look-up.
  host.onPhase = [&](int phase) {
    // The run has read the store by the time it reads the files: it only writes to it from now on.
    if (phase != 3 || other) return;
    ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
    // Its write lock, kept: the run still reads.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE; DELETE FROM run;", nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(other);
  };
  const Outcome outcome = search(files);
  // Shows that the hook really ran; otherwise the rest would pass or fail for reasons that have
  // nothing to do with a lock.
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(outcome.groups, (Groups{{files[0], files[1], files[2]}}));
  EXPECT_TRUE(host.notices.empty()) << "the run does not wait for its writes";
  host.onPhase = {};
  // The next run waits for them first.
  EXPECT_EQ(search(files).read, files) << "a new store knows nothing yet";
  ASSERT_EQ(host.notices.size(), 1u);
  EXPECT_EQ(host.notices[0].Problem, StoreProblem::Locked);
  EXPECT_FALSE(host.notices[0].SetAsidePath.empty());
  sqlite3_close(other);
  EXPECT_TRUE(search(files).read.empty()) << "the new store is used";
  EXPECT_EQ(host.notices.size(), 1u);
}

TEST_F(VerdictCacheTest, WhatARunProvedIsKeptThoughTheProgramEndsRightAfterIt) {
  const std::vector<std::string> files = {file("a1", bytesOf(300, 'a')), file("a2", bytesOf(300, 'a'))};
  settle(files);
  {
    // A second run object on the same cache folder. Its destruction at the end of the block stands
    // for the program ending, and the fixture's own run then plays the next start of the program.
    TSearchRun once;
    once.CacheOptions = run.CacheOptions;
    TSearchInputs inputs;
    inputs.Targets = files;
    inputs.Mode = smContentMatch;
    inputs.WholeFile = true;
    inputs.UseCache = true;
    TResultRows shown;
    once.Execute(inputs, host, host, shown);
    ASSERT_EQ(shown.Count(), 2u);
  }  // its writes may still be going on here
  EXPECT_TRUE(search(files).read.empty());
}

TEST_F(VerdictCacheTest, AStoreThatCannotBeWrittenIsUsedByNoRunAndToldOnce) {
  if (test::rerunWithoutRootRights()) return;  // root writes everywhere
  TempDir ownCache;                            // made by this user
  run.CacheOptions.Folder = ownCache.path();
  const std::vector<std::string> files = {file("a1", bytesOf(300, 'a')), file("a2", bytesOf(300, 'a'))};
  settle(files);
  search(files);
  run.VerdictCache.Close();
  // The store can be read but not written, and the folder allows no renaming either, so the usual
  // way out of setting it aside is closed. The run then reads every file, even though the store
  // holds fitting verdicts.
  ASSERT_EQ(::chmod((ownCache / VerdictStore::kFileName).c_str(), 0400), 0);
  ASSERT_EQ(::chmod(ownCache.path().c_str(), 0500), 0);  // nor can it be renamed

  for (int round = 0; round < 2; ++round) {
    const Outcome outcome = search(files);
    EXPECT_EQ(outcome.groups, (Groups{{files[0], files[1]}}));
    EXPECT_EQ(outcome.read, files);
  }
  // Two runs met the same trouble. A repeated notice for an unchanged problem is held back, unlike
  // with Clear, which tells it each time.
  ASSERT_EQ(host.notices.size(), 1u) << "one notice for the same store and problem";
  EXPECT_EQ(host.notices[0].Problem, StoreProblem::ReadOnly);
  EXPECT_TRUE(host.notices[0].SetAsidePath.empty());
  ::chmod(ownCache.path().c_str(), 0700);
}

TEST_F(VerdictCacheTest, AFolderOthersMayWriteIsNotUsed) {
  const std::string shared = dir.makeDir("shared");
  // Set by chmod after the folder is made, so that the umask cannot take any of the bits away.
  ASSERT_EQ(::chmod(shared.c_str(), 0777), 0);
  run.CacheOptions.Folder = shared;
  const std::vector<std::string> files = {file("a1", bytesOf(300, 'a')), file("a2", bytesOf(300, 'a'))};
  settle(files);
  search(files);
  EXPECT_EQ(search(files).read, files);
  ASSERT_EQ(host.notices.size(), 1u);
  EXPECT_EQ(host.notices[0].Problem, StoreProblem::Unsafe);
  EXPECT_FALSE(test::pathExists(shared + "/" + VerdictStore::kFileName));
}

TEST_F(VerdictCacheTest, AStoreSetAsideByAnotherProgramIsFollowedByANewOne) {
  const std::vector<std::string> files = {file("a1", bytesOf(300, 'a')), file("a2", bytesOf(300, 'a'))};
  settle(files);
  search(files);  // the store stays open from run to run
  // Moves the store by its path while the run still has it open. The open connection would go on
  // working on the renamed file, so the next run must see that its path no longer leads to the
  // store it holds and make a new one there.
  const std::string aside = VerdictStore::SetAside(cacheDir / VerdictStore::kFileName);
  ASSERT_FALSE(aside.empty());
  EXPECT_EQ(search(files).read, files) << "the new store knows nothing yet";
  EXPECT_TRUE(search(files).read.empty());
  EXPECT_TRUE(host.notices.empty());
}

TEST_F(VerdictCacheTest, ARunWithoutTheCacheMakesNoStore) {
  const std::vector<std::string> files = {file("a1", bytesOf(300, 'a')), file("a2", bytesOf(300, 'a'))};
  search(files, true, false);
  search(files, false, false);
  EXPECT_FALSE(test::pathExists(cacheDir / VerdictStore::kFileName));
}

TEST_F(VerdictCacheTest, ClearingForgetsEveryVerdict) {
  const std::vector<std::string> files = {file("a1", bytesOf(300, 'a')), file("a2", bytesOf(300, 'a'))};
  settle(files);
  // Whole files and leading blocks leave different verdicts, classes here and digests in the next
  // search. Both are recorded so that clearing can be seen to remove both.
  search(files);
  search(files, false);
  ASSERT_TRUE(run.VerdictCache.Clear(run.CacheOptions, host));
  EXPECT_EQ(search(files).read, files);
  EXPECT_EQ(search(files, false).read, files);
}

// A store of many more files than the run meets is not read whole: its files are looked up one by
// one; a fair share of them is read in one go, once the run has met them.
TEST_F(VerdictCacheTest, AStoreIsReadWholeOnlyForAFairShareOfItsFiles) {
  std::vector<std::string> files;
  // Twenty contents for forty files: f0 and f20 are twins, f1 and f21, and so on. All have the
  // same size, and each leaves a row in the store.
  for (int k = 0; k < 40; ++k)
    files.push_back(file("f" + std::to_string(k), bytesOf(300, static_cast<char>('a' + k % 20))));
  settle(files);
  search(files);
  run.VerdictCache.Close();
  // The limits for one cache run, the numbers of files it is told it has met, and whether it must
  // then hold all rows of the store or none.
  struct Case {
    const char* name;
    std::size_t rowsAlwaysRead;
    std::size_t rowsPerFileMet;
    std::vector<uint64_t> met;  // told one after another
    bool readWhole;
    std::size_t mostRowsRead = 4'000'000;
  };
  // The store has 40 rows. At 16 rows per file met, one file allows 16 and two allow 32, both too
  // few; three allow 48 and the store is read. Counts told one after another add up, so 1 and then
  // 2 do the same. In the last case 40 files would allow 640 rows, but the upper limit of 39 rules
  // the store out.
  const Case cases[] = {
      {"a small store at once", 32768, 16, {1}, true},
      {"a few files of a larger store", 0, 16, {1}, false},
      {"a few files more, still too few", 0, 16, {1, 1}, false},
      {"a fair share of it", 0, 16, {3}, true},
      {"a fair share reached later", 0, 16, {1, 2}, true},
      {"more than it may hold", 0, 16, {40}, false, 39},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TCacheOptions options = run.CacheOptions;
    options.RowsAlwaysRead = c.rowsAlwaysRead;
    options.RowsPerFileMet = c.rowsPerFileMet;
    options.MostRowsRead = c.mostRowsRead;
    VerdictStore store;
    ASSERT_TRUE(store.Open(options.Folder, options.LockWait));
    TCacheRun cacheRun(store, options);
    const std::optional<FileIdentity> first = CurrentIdentity(files[0]);
    ASSERT_TRUE(first);
    // Tells the cache run which file system to expect before any file is looked up; the counts
    // passed to Met below are for the same device.
    cacheRun.Expect(files[0], *first);
    for (const uint64_t met : c.met) {
      // Waits for any reading under way before the next count is told, so each count meets a
      // settled state and the outcome does not hang on the timing of threads.
      ASSERT_TRUE(cacheRun.RowsRead(std::chrono::seconds(20)));
      cacheRun.Met(first->device, met);
    }
    ASSERT_TRUE(cacheRun.RowsRead(std::chrono::seconds(20)));
    // Either all 40 rows are held or none at all; a part of the store is not a valid outcome.
    EXPECT_EQ(cacheRun.RowsHeld(), c.readWhole ? files.size() : 0u);
    for (const std::string& path : files) {
      const std::optional<FileIdentity> identity = CurrentIdentity(path);
      ASSERT_TRUE(identity);
      const std::optional<StoredKey> key = cacheRun.KeyOf(path, *identity);
      ASSERT_TRUE(key) << path;
      // Whichever way was taken, each file's verdict must be found: from the held rows, or by a
      // look-up of its own.
      EXPECT_NE(cacheRun.ClassOf(*key, *identity).Run, 0) << path;
    }
    EXPECT_FALSE(cacheRun.Failed());
  }
}

// The last run's writes wait for another program: the host is kept alive meanwhile (its pump is
// where the other program lets go here), and the writes land.
TEST_F(VerdictCacheTest, TheLastRunsWritesAreWaitedForWithTheHostPumped) {
  std::vector<std::string> files = {file("a1", bytesOf(300, 'a')), file("a2", bytesOf(300, 'a'))};
  settle(files);
  search(files);
  files.push_back(file("a3", bytesOf(300, 'a')));
  settle(files);
  run.CacheOptions.LockWait = std::chrono::seconds(30);  // the writes wait, rather than fail
  // The wait is handed over when a store is opened, so the store is closed here for the next
  // search to open it with the longer one.
  run.VerdictCache.Close();
  const std::string path = cacheDir / VerdictStore::kFileName;
  sqlite3* other = nullptr;
  host.onPhase = [&](int phase) {
    // The run has read the store by the time it reads the files: it only writes to it from now on.
    if (phase != 3 || other) return;
    ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
    sqlite3_busy_timeout(other, 10000);
    // Holds the write lock from the compare phase on. The search itself can finish, and its writes
    // stay pending until the pump below lets go.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(other);
  };
  search(files);
  host.onPhase = {};
  ASSERT_NE(other, nullptr);
  class PumpedHost : public CacheHost {
   public:
    std::function<void()> onPump;
    int pumps = 0;
    void Pump() override {
      // Fires on exactly the third call. The test for equality matters: the hook closes its
      // connection, so it must not run a second time.
      if (++pumps == 3) onPump();
    }
  } pumped;
  pumped.onPump = [&] {
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(other);
  };
  // Waits for the pending writes and pumps the host in the meantime. Since the lock is let go from
  // inside the pump, a wait that did not pump would last until the writes had used up their 30
  // seconds.
  run.VerdictCache.Settle(pumped);
  EXPECT_GE(pumped.pumps, 3);
  EXPECT_TRUE(pumped.notices.empty());
  EXPECT_TRUE(search(files).read.empty()) << "the writes landed";
  EXPECT_TRUE(host.notices.empty());
}

// Clearing, which the user waits for, waits for another program a short while only, however long
// the searches wait: a store busy with another program's work stays as it is, told each time.
TEST_F(VerdictCacheTest, ClearingAStoreBusyWithAnotherProgramKeepsItAndSaysSo) {
  const std::vector<std::string> files = {file("a1", bytesOf(300, 'a')), file("a2", bytesOf(300, 'a'))};
  settle(files);
  // If Clear used this wait too, the test would hang for an hour at the first click. That it ends
  // soon shows that clearing has a shorter limit of its own.
  run.CacheOptions.LockWait = std::chrono::hours(1);
  search(files);
  const std::string path = cacheDir / VerdictStore::kFileName;
  for (const bool open : {true, false}) {
    SCOPED_TRACE(open ? "the store open" : "the store closed");
    if (!open) run.VerdictCache.Close();
    // Writes still pending from the last search would compete with the other connection for the
    // lock, and could add notices of their own.
    run.VerdictCache.Settle(host);  // the last search's writes are over
    host.notices.clear();
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
    sqlite3_busy_timeout(other, 10000);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(other);
    for (int click = 0; click < 2; ++click)
      EXPECT_FALSE(run.VerdictCache.Clear(run.CacheOptions, host));
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    // Two clicks, two notices: the user asked twice and is answered twice, although the store and
    // the problem are the same.
    ASSERT_EQ(host.notices.size(), 2u);
    EXPECT_EQ(host.notices[0].Problem, StoreProblem::Locked);
    EXPECT_EQ(host.notices[0].Path, path);
    EXPECT_TRUE(host.notices[0].SetAsidePath.empty());
    EXPECT_TRUE(test::pathExists(path));
    EXPECT_TRUE(search(files).read.empty()) << "its verdicts are still there";
  }
  // With the other connection gone the same call succeeds, which shows that the refusals before
  // came from the lock and left nothing behind.
  host.notices.clear();
  ASSERT_TRUE(run.VerdictCache.Clear(run.CacheOptions, host));
  EXPECT_EQ(search(files).read, files);
  EXPECT_TRUE(host.notices.empty());
}

// A system with no thread to give: the runs go on without the cache, as runs without it would, and
// say so once; the cache works again once threads can be had.
TEST_F(VerdictCacheTest, WithoutThreadsForTheCacheTheRunsGoOnWithoutItAndSaySoOnce) {
  const std::vector<std::string> files = {file("a1", bytesOf(300, 'a')), file("a2", bytesOf(300, 'a')),
                                          file("b", bytesOf(300, 'b'))};
  settle(files);
  const Groups expected = {{files[0], files[1]}};
  for (const bool whole : {true, false}) {
    SCOPED_TRACE(whole ? "whole" : "block");
    {
      // Threads are refused for as long as this object lives. The block around it ends before the
      // last two searches, which need them again.
      const RefuseWorkerThreads refused;
      for (int round = 0; round < 2; ++round) {
        const Outcome outcome = search(files, whole);
        EXPECT_EQ(outcome.groups, expected);
        EXPECT_EQ(outcome.read, files) << "nothing is taken from a cache that could not work";
      }
      // Must return even though no thread could be started: there are no writes to wait for. The
      // cache run below checks the same directly, with a limit of 20 seconds in case it should
      // wait.
      run.VerdictCache.Settle(host);
      VerdictStore store;
      ASSERT_TRUE(store.Open(run.CacheOptions.Folder, run.CacheOptions.LockWait));
      TCacheRun alone(store, run.CacheOptions);
      EXPECT_TRUE(alone.Written(std::chrono::seconds(20))) << "no writes to wait for where none could start";
    }
    // Holds in both passes of the outer loop. The second pass, over leading blocks, meets the same
    // problem with the same store and adds no notice, though the cache worked in between.
    ASSERT_EQ(host.notices.size(), 1u) << "one notice for the store and its problem";
    EXPECT_EQ(host.notices[0].Problem, StoreProblem::Other);
    EXPECT_TRUE(host.notices[0].SetAsidePath.empty()) << "a store that is sound stays where it is";
    // The first search after the refusal records the verdicts, the second one lives off them.
    search(files, whole);
    EXPECT_TRUE(search(files, whole).read.empty());
  }
}

// The cache's threads where memory runs out: rows that cannot be held are looked up one by one, and
// a write that cannot be made ends the run's use of the cache, told, never the program.
TEST_F(VerdictCacheTest, MemoryRunningOutOnTheCachesThreadsEndsOnlyItsUse) {
  const std::vector<std::string> files = {file("a1", bytesOf(300, 'a')), file("a2", bytesOf(300, 'a'))};
  settle(files);
  search(files);
  run.VerdictCache.Close();
  VerdictStore store;
  ASSERT_TRUE(store.Open(run.CacheOptions.Folder, run.CacheOptions.LockWait));
  TCacheRun cacheRun(store, run.CacheOptions);
  {
    // Makes allocations fail on the cache's worker threads, not on the test's own. Reading the
    // store's rows in one go fails this way, and the look-ups by ClassOf must still find the
    // verdicts recorded by the first search.
    const FailWorkerAllocations failing;
    for (const std::string& path : files) {
      const std::optional<FileIdentity> identity = CurrentIdentity(path);
      ASSERT_TRUE(identity);
      cacheRun.Expect(path, *identity);
      const std::optional<StoredKey> key = cacheRun.KeyOf(path, *identity);
      ASSERT_TRUE(key) << path;
      EXPECT_NE(cacheRun.ClassOf(*key, *identity).Run, 0) << "its verdict is looked up by itself";
      // This record cannot be written. The call itself gives no sign of it; the failure shows
      // below in Failed() and in the store's problem.
      cacheRun.RecordClass(*key, *identity, 0);
    }
    // A write that failed counts as over. Were it still waited for, this would use up its 20
    // seconds and return false.
    EXPECT_TRUE(cacheRun.Written(std::chrono::seconds(20)));
  }
  EXPECT_TRUE(cacheRun.Failed());
  EXPECT_EQ(store.Problem(), StoreProblem::Other);
}

}  // namespace
}  // namespace ombrell
