#include "components/core/FindFile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <stdexcept>

#include "platform/core/DateTime.h"
#include "platform/core/DirectoryReader.h"
#include "tests/components/core/DescriptorsRunningOut.h"
#include "tests/support/DeepChain.h"
#include "tests/support/FileEntries.h"
#include "tests/support/OpenDescriptors.h"
#include "tests/support/TempDir.h"
#include "tests/support/Unprivileged.h"

namespace ombrell {
namespace {

using test::Utc;

namespace fs = std::filesystem;
using test::TempDir;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// A TFindFile whose reports are recorded as Path + FileName.
struct Recorder {
  TFindFile find;
  std::vector<std::string> paths;
  std::vector<TSearchRec> records;

  explicit Recorder(const std::string& folder) {
    find.FolderName = folder;
    find.OnFind = [this](const std::string& FileName, const std::string& Path, TSearchRec Search, bool&) {
      paths.push_back(Path + FileName);
      records.push_back(Search);
    };
  }
};

// Files below path in depth-first order, each subfolder's files where it comes among the entries
// of its parent, leaving out folders whose name begins with ".".
void ReferenceWalk(const fs::path& folder, std::vector<std::string>& out) {
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.is_symlink()) continue;
    if (entry.is_directory()) {
      if (entry.path().filename().string()[0] != '.') ReferenceWalk(entry.path(), out);
    } else if (entry.is_regular_file()) {
      out.push_back(entry.path().string());
    }
  }
}

struct Tree {
  TempDir dir;
  std::string top = dir.makeDir("top");
  Tree() {
    for (const char* f : {"top/1.txt", "top/2.txt", "top/a/a1.txt", "top/a/a2.txt", "top/a/deep/x.dat",
                          "top/b/b1.txt", "top/.svn/hidden.txt", "top/.profile", "top/z.txt"})
      dir.writeFile(f);
    dir.makeDir("top/empty");
  }
};

TEST(FindFileWalk, ReportsEveryFileDepthFirstInListingOrder) {
  Tree t;
  Recorder r(t.top);
  std::vector<std::string> expected;
  ReferenceWalk(t.top, expected);
  EXPECT_EQ(r.find.Execute(), static_cast<int32_t>(expected.size()));
  EXPECT_THAT(r.paths, ElementsAreArray(expected));
  EXPECT_EQ(expected.size(), 8u);  // .svn is not entered, .profile is reported
}

TEST(FindFileWalk, NamesOnlyReportsTheSameFilesFromTheListingAlone) {
  Tree t;
  t.dir.writeFile("top/a/big.bin", std::string(5000, 'b'));
  fs::create_symlink(t.dir / "top/a", t.dir / "top/link");
  test::makeFifo(t.dir / "top/pipe");
  Recorder full(t.top);
  Recorder names(t.top);
  names.find.NamesOnly = true;
  EXPECT_EQ(names.find.Execute(), full.find.Execute());
  EXPECT_EQ(names.paths, full.paths);
  for (const TSearchRec& rec : names.records) {
    EXPECT_EQ(rec.FindData.kind, EntryKind::Regular) << rec.Name;
    EXPECT_EQ(rec.FindData.name, rec.Name);
  }
}

TEST(FindFileWalk, TheProgramsOwnTemporaryFilesAreNotListed) {
  TempDir dir;
  dir.writeFile("a/photo.jpg", "p");
  dir.writeFile("a/.ombrell-link-4242-0123456789abcdef", "p");
  dir.writeFile(".ombrell-save-77-fedcba9876543210", "half");
  dir.writeFile(".ombrell-notes", "the user's own");
  Recorder r(dir.path());
  r.find.IsFindSub = true;
  r.find.Execute();
  std::sort(r.paths.begin(), r.paths.end());
  EXPECT_THAT(r.paths, ElementsAre(dir / ".ombrell-notes", dir / "a/photo.jpg"));
}

// Folders that cannot be opened for want of a descriptor, as when the process has none left (the
// real limit is tested in FindFileDescriptorLimit_test, outside the sanitizer build).
TEST(FindFileWalk, RunningOutOfDescriptorsStopsTheWalkAndSaysWhere) {
  TempDir dir;
  test::makeTreeDeeperThanTwentyDescriptors(dir);
  Recorder whole(dir.path());
  whole.find.IsFindSub = true;
  EXPECT_EQ(whole.find.Execute(), test::kFilesInTheDeepTree)
      << "with its descriptors, the walk reaches every file";
  test::expectTheWalkStopsAndSaysWhere(dir.path(),
                                       [] { return std::make_unique<RunOutOfFolderDescriptors>(8); });
}

TEST(FindFileWalk, PathAlwaysEndsInOneDelimiter) {
  Tree t;
  for (const std::string& folder : {t.top, t.top + "/"}) {
    Recorder r(folder);
    r.find.IsFindSub = false;
    r.find.OnFind = [&](const std::string& FileName, const std::string& Path, TSearchRec, bool&) {
      EXPECT_EQ(Path, t.top + "/");
      r.paths.push_back(FileName);
    };
    EXPECT_EQ(r.find.Execute(), 4);
    EXPECT_THAT(r.paths, UnorderedElementsAre("1.txt", "2.txt", "z.txt", ".profile"));
  }
}

TEST(FindFileWalk, RelativeFolderIsTakenAsGiven) {
  Tree t;
  const fs::path cwd = fs::current_path();
  fs::current_path(t.dir.path());
  Recorder r("top/a");
  const int32_t count = r.find.Execute();
  fs::current_path(cwd);
  EXPECT_EQ(count, 3);
  EXPECT_THAT(r.paths, UnorderedElementsAre("top/a/a1.txt", "top/a/a2.txt", "top/a/deep/x.dat"));
}

TEST(FindFileWalk, EmptyOrMissingFolder) {
  TempDir dir;
  Recorder r("");
  EXPECT_EQ(r.find.Execute(), -1);
  r.find.FolderName = dir / "missing";
  EXPECT_EQ(r.find.Execute(), 0);
  EXPECT_THAT(r.paths, IsEmpty());
}

TEST(FindFileWalk, CountsWithoutAHandler) {
  Tree t;
  TFindFile find;
  find.FolderName = t.top;
  EXPECT_EQ(find.Execute(), 8);
}

TEST(FindFileWalk, DefaultsOfANewComponent) {
  TFindFile find;
  EXPECT_EQ(find.FolderName, "/");
  EXPECT_TRUE(find.IsFindSub);
  EXPECT_EQ(find.CheckTimeIs, tmNone);
  EXPECT_EQ(find.CheckTimeKind, tmLastWrite);
  EXPECT_THAT(find.FileMask, IsEmpty());
  EXPECT_NEAR(find.CheckedTime, Now(), 1.0 / 24);
}

TEST(FindFileWalk, SearchRecordDescribesTheFile) {
  TempDir dir;
  const std::string file = dir.writeFile("f.bin", std::string(300, 'x'));
  fs::permissions(file, fs::perms::owner_read);
  test::setFileTimes(file, Utc(2020, 1, 1, 0, 0, 3));
  Recorder r(dir.path());
  ASSERT_EQ(r.find.Execute(), 1);
  const TSearchRec& rec = r.records[0];
  EXPECT_EQ(rec.Name, "f.bin");
  EXPECT_EQ(rec.Size, 300);
  EXPECT_EQ(rec.Attr, 0x01);
  EXPECT_EQ(static_cast<uint32_t>(rec.Time), ((((40u << 9) | (1u << 5) | 1u)) << 16) | ((9u << 11) | 1u));
  EXPECT_EQ(rec.FindData.name, "f.bin");
  EXPECT_EQ(rec.FindData.kind, EntryKind::Regular);
  EXPECT_EQ(rec.FindData.lastWriteTime.seconds, Utc(2020, 1, 1, 0, 0, 3));
}

TEST(FindFileWalk, CancelOnFirstFileEndsEverything) {
  Tree t;
  TFindFile find;
  find.FolderName = t.top;
  int calls = 0;
  find.OnFind = [&](const std::string&, const std::string&, TSearchRec, bool& Cancel) {
    ++calls;
    Cancel = true;
  };
  EXPECT_EQ(find.Execute(), 1);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(find.Execute(), 1);  // a new run starts uncancelled
}

TEST(FindFileWalk, NestedExecuteResetsTheStateTheOuterRunGoesOnWith) {
  TempDir dir;
  for (const char* f : {"outer/o1", "outer/o2", "outer/o3", "inner/i1", "inner/i2"})
    dir.writeFile(f);
  TFindFile find;
  find.FolderName = dir / "outer";
  std::vector<std::string> seen;
  int32_t innerResult = 0;
  bool cancelInInner = false;
  find.OnFind = [&](const std::string& FileName, const std::string&, TSearchRec, bool& Cancel) {
    seen.push_back(FileName);
    if (seen.size() == 1) {
      find.FolderName = dir / "inner";
      innerResult = find.Execute();
      find.FolderName = dir / "outer";
    } else if (cancelInInner && FileName[0] == 'i') {
      Cancel = true;
    }
  };
  // The inner run counts from 0; the outer run ends with the inner count plus its own remaining files.
  EXPECT_EQ(find.Execute(), 4);
  EXPECT_EQ(innerResult, 2);
  EXPECT_EQ(seen.size(), 5u);

  seen.clear();
  cancelInInner = true;
  EXPECT_EQ(find.Execute(), 1);  // cancelled on the inner run's first file; the outer run stops too
  EXPECT_EQ(innerResult, 1);
  EXPECT_EQ(seen.size(), 2u);
}

TEST(FindFileWalk, ErrorInHandlerPassesOutWithNothingLeftOpen) {
  Tree t;
  TFindFile find;
  find.FolderName = t.top;
  const int before = test::openDescriptorCount();
  find.OnFind = [](const std::string&, const std::string&, TSearchRec, bool&) {
    throw std::runtime_error("boom");
  };
  EXPECT_THROW(find.Execute(), std::runtime_error);
  EXPECT_EQ(test::openDescriptorCount(), before);
}

TEST(FindFileWalk, LinksAndSpecialFilesAreNotReportedNorEntered) {
  TempDir dir;
  dir.writeFile("top/real.txt");
  dir.writeFile("outside/secret.txt");
  fs::create_symlink(dir / "outside", dir / "top/linked-folder");
  fs::create_symlink(dir / "outside/secret.txt", dir / "top/linked-file.txt");
  fs::create_symlink("..", dir / "top/up");
  test::makeFifo(dir / "top/pipe");
  Recorder r(dir / "top");
  EXPECT_EQ(r.find.Execute(), 1);
  EXPECT_THAT(r.paths, ElementsAre(dir / "top/real.txt"));
}

TEST(FindFileWalk, StartFolderGivenThroughALinkIsWalked) {
  TempDir dir;
  dir.writeFile("real/a.txt");
  fs::create_symlink(dir / "real", dir / "alias");
  Recorder r(dir / "alias");
  EXPECT_EQ(r.find.Execute(), 1);
  EXPECT_THAT(r.paths, ElementsAre(dir / "alias/a.txt"));
}

TEST(FindFileWalk, RawBytesAndNewlinesInNames) {
  TempDir dir;
  const std::string invalid = "\xff\xfe.txt";
  const std::string newline = "line\nbreak";
  dir.writeFile("d/" + invalid);
  dir.writeFile("d/" + newline);
  dir.writeFile("d/sub\xff/" + newline);
  Recorder r(dir / "d");
  EXPECT_EQ(r.find.Execute(), 3);
  EXPECT_THAT(r.paths, UnorderedElementsAre(dir / ("d/" + invalid), dir / ("d/" + newline),
                                            dir / ("d/sub\xff/" + newline)));
}

TEST(FindFileWalk, FolderDeletedDuringTheWalkIsPassedOver) {
  Tree t;
  Recorder r(t.top);
  std::vector<std::string> errors;
  r.find.OnError = [&errors](const std::string& Path, int) { errors.push_back(Path); };
  std::size_t reportedBeforeDelete = 0;
  r.find.OnFind = [&](const std::string& FileName, const std::string& Path, TSearchRec, bool&) {
    r.paths.push_back(Path + FileName);
    // On the first file directly in top, the subfolders not yet walked are deleted.
    if (reportedBeforeDelete == 0 && Path == t.top + "/") {
      reportedBeforeDelete = r.paths.size();
      for (const char* sub : {"a", "b"})
        fs::remove_all(t.top + "/" + sub);
    }
  };
  const int32_t count = r.find.Execute();
  EXPECT_EQ(count, static_cast<int32_t>(r.paths.size()));
  ASSERT_GT(reportedBeforeDelete, 0u);
  for (std::size_t i = reportedBeforeDelete; i < r.paths.size(); ++i)
    EXPECT_TRUE(fs::exists(r.paths[i])) << r.paths[i];
  EXPECT_THAT(errors, IsEmpty());  // a tree that changes is no failure to read
}

TEST(FindFileWalk, UnreadableFolderContributesNothingAndIsReported) {
  Tree t;
  test::openToEveryone(t.dir.path());
  fs::permissions(t.top + "/a", fs::perms::none);
  const std::optional<std::string> walked = test::runWithoutRootRights([&t] {
    Recorder r(t.top);
    std::string text;
    r.find.OnError = [&text](const std::string& Path, int Error) {
      text += "error " + Path + " " + std::to_string(Error) + "\n";
    };
    text += "count " + std::to_string(r.find.Execute()) + "\n";
    for (const std::string& p : r.paths)
      text += p + "\n";
    return text;
  });
  ASSERT_TRUE(walked);
  EXPECT_NE(walked->find("error " + t.top + "/a " + std::to_string(EACCES) + "\n"), std::string::npos)
      << *walked;
  EXPECT_NE(walked->find("count 5\n"), std::string::npos) << *walked;
  EXPECT_EQ(walked->find("/a/"), std::string::npos) << *walked;
}

TEST(FindFileWalk, ThousandLevelsDeepWithFewDescriptors) {
  TempDir dir;
  constexpr int kDepth = 1000;
  const test::DeepChain chain(kDepth, 1, "", {.folder = "level", .file = "f.txt", .in = dir.path()});
  const int before = test::openDescriptorCount();
  int most = before;
  std::size_t longest = 0;
  TFindFile find;
  find.FolderName = dir.path();
  find.OnFind = [&](const std::string&, const std::string& Path, TSearchRec, bool&) {
    longest = std::max(longest, Path.size());
    most = std::max(most, test::openDescriptorCount());
  };
  EXPECT_EQ(find.Execute(), kDepth);
  EXPECT_LE(most, before + 20);  // a few upper levels stay open, never one per level
  EXPECT_EQ(longest, dir.path().size() + 1 + 6 * kDepth);
}

// One chain of twenty thousand folders with a file in each, shared by the tests below: making and
// removing it takes longer than walking it.
class TwentyThousandLevels : public ::testing::Test {
 protected:
  static constexpr int kDepth = 20000;
  static void SetUpTestSuite() { chain = new test::DeepChain(kDepth); }
  static void TearDownTestSuite() { delete chain; }
  static WalkTuning singleThreaded() {
    WalkTuning tuning = DefaultWalkTuning();
    tuning.workers = 0;
    return tuning;
  }
  static inline test::DeepChain* chain = nullptr;
};

// Far beyond the system's path limit: every folder is reached from its parent's descriptor, so the
// walk costs the same at every level and keeps few descriptors open, with the workers or without.
TEST_F(TwentyThousandLevels, AreWalkedWholeWithFewDescriptors) {
  const std::string deepest = chain->folder(kDepth);
  for (const WalkTuning& tuning : {DefaultWalkTuning(), singleThreaded()}) {
    const int before = test::openDescriptorCount();
    int most = before;
    std::vector<int> seen(kDepth + 1, 0);
    std::size_t wrong = 0;
    TFindFile find;
    find.FolderName = chain->root();
    find.Tuning = tuning;
    find.OnFind = [&](const std::string& FileName, const std::string& Path, TSearchRec, bool&) {
      // The file of level k is in root + "/d" * k + "/".
      const std::size_t level = (Path.size() - chain->root().size() - 1) / 2;
      const bool right = FileName == "f" && level >= 1 && level <= kDepth && Path.back() == '/' &&
                         Path.compare(0, Path.size() - 1, deepest, 0, Path.size() - 1) == 0;
      if (!right) {
        ++wrong;
        return;
      }
      if (++seen[level] == 1 && level % 500 == 0) most = std::max(most, test::openDescriptorCount());
    };
    EXPECT_EQ(find.Execute(), kDepth);
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(std::count(seen.begin() + 1, seen.end(), 1), kDepth) << "each level's file once";
    // The top levels keep theirs; below them the deepest folder with subfolders, and about one
    // for each worker reading ahead.
    EXPECT_LE(most, before + 16 + static_cast<int>(tuning.workers) + 4);
    EXPECT_EQ(test::openDescriptorCount(), before);
  }
}

// Folders that hold no file the walk reports (a mask lets none through) give the handler no chance
// to pass the stop on: the finder asks for it before each folder. Stopped at a scripted point half
// way down, it asks no more and reports nothing.
TEST_F(TwentyThousandLevels, StopEndsTheWalkBeforeTheNextFolder) {
  constexpr int kStopAt = kDepth / 2;
  for (const WalkTuning& tuning : {DefaultWalkTuning(), singleThreaded()}) {
    int asked = 0;
    int reported = 0;
    TFindFile find;
    find.FolderName = chain->root();
    find.FileMask = {"*.none"};
    find.Tuning = tuning;
    find.OnFind = [&](const std::string&, const std::string&, TSearchRec, bool&) { ++reported; };
    find.StopRequested = [&] { return ++asked >= kStopAt; };
    EXPECT_EQ(find.Execute(), 0);
    EXPECT_EQ(asked, kStopAt) << "the walk looked at nothing after the stop";
    EXPECT_EQ(reported, 0);
  }
  // Without a stop the same walk goes down to the bottom and up again, asking at every folder.
  TFindFile find;
  find.FolderName = chain->root();
  find.FileMask = {"*.none"};
  int asked = 0;
  find.StopRequested = [&] { return ++asked < 0; };
  EXPECT_EQ(find.Execute(), 0);
  EXPECT_EQ(asked, 2 * kDepth + 1);
}

// The stop is asked for where no file is reported; a reported file still goes to the handler, which
// passes the stop on in Cancel (so one more file comes, as the target list wants it).
TEST(FindFileWalk, StopRequestIsAskedBeforeFoldersAndFilesPassedOverOnly) {
  TempDir dir;
  const std::string a = dir.writeFile("top/a.txt");
  const std::string old = dir.writeFile("top/old.txt");
  const std::string c = dir.writeFile("top/sub/c.txt");
  test::setFileTimes(a, Utc(2020, 1, 1));
  test::setFileTimes(old, Utc(2001, 1, 1));
  test::setFileTimes(c, Utc(2020, 1, 1));
  TFindFile find;
  find.FolderName = dir / "top";
  find.CheckTimeIs = tmNewer;
  ASSERT_TRUE(LocalDateTimeFromUnix(Utc(2010, 1, 1), 0, find.CheckedTime));
  int asked = 0;
  int reported = 0;
  find.OnFind = [&](const std::string&, const std::string&, TSearchRec, bool&) { ++reported; };
  find.StopRequested = [&] { return ++asked < 0; };
  EXPECT_EQ(find.Execute(), 2);
  EXPECT_EQ(reported, 2);
  // old.txt (passed over by the time filter) and the folder sub, and each folder as it is left.
  EXPECT_EQ(asked, 4);
  // A stop asked for at once ends the walk before anything is reported, whatever comes first.
  find.StopRequested = [] { return true; };
  reported = 0;
  const int32_t count = find.Execute();
  EXPECT_LE(count, 1) << "at most a reported file that came before anything else";
  EXPECT_EQ(reported, count);
}

// ---- masks ----

struct MaskCase {
  const char* mask;
  const char* name;
  bool matches;
};

TEST(FindFileMask, MatchesMaskTable) {
  const MaskCase cases[] = {
      {"*.TXT", "readme.txt", true},
      {"*.TXT", "a.b.txt", true},
      {"*.TXT", "readme", false},
      {"*.TXT", "readme.doc", false},
      {"*.*", "readme", true},
      {"*.*", "readme.doc", true},
      {"*.*", ".profile", false},
      {"*", "readme", true},
      {"*", "readme.doc", true},
      {"*", ".profile", false},
      {"DATA??.CSV", "data01.csv", true},
      {"DATA??.CSV", "data1.csv", false},
      {"*ABC", "ABC", true},
      {"*ABC", "XABC", true},
      {"*ABC", "C", false},
      {"A*Z.LOG", "ABCZ.log", true},
      {"A*Z.LOG", "AZ.log", true},
      {"A*Z.LOG", "A.log", true},
      {"A*Z.LOG", "B.log", false},
      {"README", "readme", true},
      {"README", "readme.txt", false},
      {".txt", "a.txt", false},
      {"", "a.txt", false},
      {"a?c.*", "ABC.x", true},
      {"a?c.*", "AC.x", false},
      {"*X*Y", "aXbY", true},
      {"*.T?T", "a.txt", true},
  };
  for (const MaskCase& c : cases)
    EXPECT_EQ(MatchesMask(c.name, c.mask), c.matches) << c.mask << " / " << c.name;
}

TEST(FindFileMask, PartAndTailLookOnlyAtTheEnds) {
  EXPECT_TRUE(MatchPart("ABCDEF", "AB*EF"));
  EXPECT_TRUE(
      MatchPart("ABQQQF", "AB*X*F"));  // what lies between the first and the last "*" is not looked at
  EXPECT_FALSE(MatchPart("ABCDEF", "AB*EG"));
  EXPECT_TRUE(MatchPart("", ""));
  EXPECT_FALSE(MatchPart("A", ""));
  EXPECT_TRUE(MatchTail("XYZ", "*?Z"));
  EXPECT_FALSE(MatchTail("Z", "*?Z"));
}

TEST(FindFileMask, FileMaskLinesFilterTheWalk) {
  Tree t;
  t.dir.writeFile("top/data01.csv");
  t.dir.writeFile("top/data1.csv");
  Recorder r(t.top);
  r.find.FileMask = {"DATA??.CSV", "*.DAT"};
  EXPECT_EQ(r.find.Execute(), 2);
  EXPECT_THAT(r.paths, UnorderedElementsAre(t.top + "/data01.csv", t.top + "/a/deep/x.dat"));
}

// ---- time filter ----

TEST(FindFileTime, OlderAndNewerAreStrict) {
  TempDir dir;
  const std::string file = dir.writeFile("f.txt");
  test::setFileTimes(file, Utc(2010, 3, 4, 5, 6, 7), 250'000'000);
  TDateTime exact = 0;
  ASSERT_TRUE(LocalDateTimeFromUnix(Utc(2010, 3, 4, 5, 6, 7), 250'000'000, exact));
  EXPECT_DOUBLE_EQ(exact, EncodeDateTime({2010, 3, 4, 14, 6, 7, 250}));  // milliseconds kept, Tokyo time

  struct Case {
    TTimeFunc func;
    TDateTime checked;
    int32_t expected;
  };
  const Case cases[] = {
      {tmOlder, exact, 0},     {tmNewer, exact, 0},     {tmOlder, exact + 1, 1},
      {tmNewer, exact + 1, 0}, {tmNewer, exact - 1, 1}, {tmOlder, exact - 1, 0},
  };
  for (TTimeKind kind : {tmLastWrite, tmLastAccess}) {
    for (const Case& c : cases) {
      TFindFile find;
      find.FolderName = dir.path();
      find.CheckTimeIs = c.func;
      find.CheckTimeKind = kind;
      find.CheckedTime = c.checked;
      EXPECT_EQ(find.Execute(), c.expected) << int(c.func) << " " << int(kind) << " " << c.checked - exact;
    }
  }
}

TEST(FindFileTime, CreationTimeFilter) {
  TempDir dir;
  dir.writeFile("new.txt");
  TFindFile find;
  find.FolderName = dir.path();
  find.CheckTimeKind = tmCreate;
  find.CheckTimeIs = tmNewer;
  find.CheckedTime = Now() - 1;
  EXPECT_EQ(find.Execute(), 1);
  find.CheckTimeIs = tmOlder;
  EXPECT_EQ(find.Execute(), 0);
  find.NamesOnly = true;  // a time filter still looks every file up
  EXPECT_EQ(find.Execute(), 0);
}

}  // namespace
}  // namespace ombrell
