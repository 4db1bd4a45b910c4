/*
 * Runs TSearchFile and TSearchDir against real folders on disk and checks what their handlers
 * receive. A typical test builds a TempDir or a Tree, sets the search properties, starts Execute
 * and compares the recorded names, records or event order with what it wrote. The result of
 * TSearchFile::Execute tells whether the run went through, not whether something was found, so the
 * two are checked apart. A Recorder keeps adding to its lists over several runs, and a test that
 * reuses one either clears it or counts on the sum. Expected walk orders are read from the disk,
 * because the system's listing order is not fixed.
 */
#include "components/core/SearchFile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "platform/core/DateTime.h"
#include "platform/core/FolderCache.h"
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

struct Found {
  std::string name;
  TSearchFileData data;
};

// A TSearchFile whose events are recorded.
struct Recorder {
  TSearchFile search;
  // Entries given to OnFind, with folders among them when the name matches. A test that puts its
  // own handler in place of the constructor's has to fill this itself.
  std::vector<Found> files;
  std::vector<std::string> folders;
  std::vector<std::string> events;  // "dir:" or "file:" plus the path, in arrival order

  // Both handlers capture this, so a Recorder must stay where it was built: a copy's handlers
  // would go on writing into the first one's lists. The bool references are left as they arrive,
  // so nothing is skipped or stopped.
  Recorder() {
    search.OnFind = [this](TSearchFile*, const std::string& name, TSearchFileData data, bool&) {
      files.push_back({name, data});
      events.push_back("file:" + name);
    };
    search.OnFindDir = [this](TSearchFile*, const std::string& name, TSearchFileData, bool&, bool&) {
      folders.push_back(name);
      events.push_back("dir:" + name);
    };
  }
  // Sets three properties anew for each run. The recorded lists and other properties, such as
  // LiteralName, carry over from the run before.
  bool Run(const std::string& directory, const std::string& name, bool recursive = false) {
    search.Directory = directory;
    search.SearchName = name;
    search.Recursive = recursive;
    return search.Execute();
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const Found& f : files)
      names.push_back(f.name);
    return names;
  }
};

// Subfolders of path in the order the system lists them.
std::vector<std::string> ListedFolders(const std::string& path) {
  std::vector<std::string> names;
  // is_directory follows links, so a link to a folder passes the first test and needs the second
  // to be left out. The order can be compared with a search only while the folder stays unchanged
  // between the two readings.
  for (const auto& entry : fs::directory_iterator(path))
    if (entry.is_directory() && !entry.is_symlink()) names.push_back(entry.path().string());
  return names;
}

// Files and folders alike, in listing order. Nothing is filtered, so links would be included; it
// suits only folders whose entries a search would all report.
std::vector<std::string> ListedEntries(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(path))
    names.push_back(entry.path().string());
  return names;
}

TEST(SearchFileLookup, FindsAKnownNameAndReportsNothingForAMissingOne) {
  TempDir dir;
  dir.writeFile("file.txt", "12345");
  Recorder r;
  EXPECT_TRUE(r.Run(dir.path(), "file.txt"));
  ASSERT_EQ(r.files.size(), 1u);
  EXPECT_EQ(r.files[0].name, dir / "file.txt");
  EXPECT_EQ(r.files[0].data.FileName, "file.txt");
  EXPECT_EQ(r.files[0].data.ShortName, "file.txt");
  EXPECT_EQ(r.files[0].data.Size, 5);
  EXPECT_FALSE(r.files[0].data.IsDirectory);

  // Cleared because the finds of the first run would otherwise hide whether the next ones report
  // anything. A missing file and a missing folder both still return true.
  r.files.clear();
  EXPECT_TRUE(r.Run(dir.path(), "gone.txt"));
  EXPECT_THAT(r.files, IsEmpty());
  EXPECT_TRUE(r.Run(dir / "no-such-folder", "file.txt"));
  EXPECT_THAT(r.files, IsEmpty());
}

TEST(SearchFileLookup, TheProgramsOwnTemporaryFilesAreNeverFound) {
  TempDir dir;
  // Left by a process ended in the middle of an act: a second name of a kept file, a copy and a
  // save not yet whole. Names of the user's that only look alike are theirs.
  const std::vector<std::string> ours = {".ombrell-link-4242-0123456789abcdef",
                                         ".ombrell-copy-4242-0123456789abcdef",
                                         ".ombrell-save-4242-0123456789abcdef"};
  const std::vector<std::string> theirs = {".ombrell-link-notes", "photo.jpg"};
  for (const std::string& name : ours)
    dir.writeFile(name, "same");
  for (const std::string& name : theirs)
    dir.writeFile(name, "same");
  for (const char* pattern : {"*", "*.*", ".ombrell*"}) {
    Recorder r;
    EXPECT_TRUE(r.Run(dir.path(), pattern));
    std::vector<std::string> names = r.Names();
    std::sort(names.begin(), names.end());
    // A pattern that starts with a dot leaves out photo.jpg, so one name is expected; the other
    // two patterns give both. The names were sorted first, and '.' sorts before 'p'.
    EXPECT_EQ(names,
              (pattern[0] == '.' ? std::vector<std::string>{dir / ".ombrell-link-notes"}
                                 : std::vector<std::string>{dir / ".ombrell-link-notes", dir / "photo.jpg"}))
        << pattern;
  }
  for (const std::string& name : ours) {
    Recorder r;
    // Asking for the exact name must not get round the rule either, so each name is also looked up
    // on its own.
    r.search.LiteralName = true;
    EXPECT_TRUE(r.Run(dir.path(), name));
    EXPECT_THAT(r.files, IsEmpty()) << name;
  }
}

TEST(SearchFileLookup, TrailingDelimiterAndRelativeFolderGiveOneCleanPath) {
  TempDir dir;
  dir.writeFile("sub/file.txt");
  Recorder r;
  EXPECT_TRUE(r.Run(dir / "sub/", "file.txt"));
  EXPECT_TRUE(r.Run(dir / "sub/../sub/./", "file.txt"));
  // The working folder belongs to the whole process. The check in between is an EXPECT, which goes
  // on after a failure, so the old folder is still put back for the tests that follow.
  const std::string cwd = fs::current_path();
  fs::current_path(dir.path());
  EXPECT_TRUE(r.Run("sub", "file.txt"));
  fs::current_path(cwd);
  // One find from each of the three runs. The relative start comes back as a full path, and the
  // "..", "." and trailing "/" are gone.
  EXPECT_THAT(r.Names(), ElementsAre(dir / "sub/file.txt", dir / "sub/file.txt", dir / "sub/file.txt"));
}

TEST(SearchFileLookup, ReportsFoldersButNeverLinksOrSpecialFiles) {
  TempDir dir;
  dir.writeFile("target.txt");
  dir.makeDir("folder");
  fs::create_symlink(dir / "target.txt", dir / "link.txt");
  fs::create_symlink(dir / "folder", dir / "link-folder");
  test::makeFifo(dir / "pipe");
  Recorder r;
  // These names exist, yet an exact look-up of a link, a pipe or the dot entries reports nothing
  // and still counts as a successful run.
  for (const char* name : {"link.txt", "link-folder", "pipe", ".", ".."})
    EXPECT_TRUE(r.Run(dir.path(), name));
  EXPECT_THAT(r.files, IsEmpty());
  EXPECT_TRUE(r.Run(dir.path(), "folder"));
  ASSERT_EQ(r.files.size(), 1u);
  EXPECT_TRUE(r.files[0].data.IsDirectory);

  r.files.clear();
  // An empty name reports the whole folder, so the same rule is checked for the listing: of the
  // five entries made, the two links and the pipe are left out.
  EXPECT_TRUE(r.Run(dir.path(), ""));
  EXPECT_THAT(r.Names(), UnorderedElementsAre(dir / "target.txt", dir / "folder"));
}

TEST(SearchFileLookup, KnownNameIsLookedUpWithoutReadingTheFolder) {
  if (test::rerunWithoutRootRights()) return;  // root reads any folder; this needs one it may only search
  TempDir dir;
  dir.writeFile("locked/file.txt");
  // Execute permission alone lets a known name be reached but not the folder be listed. The
  // pattern needs the listing and finds nothing; the plain name does not and is found. A look-up
  // that listed the folder first would fail the last check.
  fs::permissions(dir / "locked", fs::perms::owner_exec);
  Recorder r;
  EXPECT_TRUE(r.Run(dir / "locked", "*.txt"));
  EXPECT_THAT(r.files, IsEmpty());
  EXPECT_TRUE(r.Run(dir / "locked", "file.txt"));
  EXPECT_THAT(r.Names(), ElementsAre(dir / "locked/file.txt"));
}

// An empty Directory means no folder at all: it is not taken as the current folder or the root,
// even when the name is empty too.
TEST(SearchFileLookup, EmptyDirectoryReportsNothingAndSucceeds) {
  Recorder r;
  EXPECT_TRUE(r.Run("", "file.txt"));
  EXPECT_TRUE(r.Run("", ""));
  EXPECT_THAT(r.files, IsEmpty());
}

TEST(SearchFileLookup, RootFolderEntriesHaveOneDelimiter) {
  Recorder r;
  EXPECT_TRUE(r.Run("/", ""));
  // Without this the loop below would pass on an empty result.
  ASSERT_FALSE(r.files.empty());
  for (const Found& f : r.files) {
    EXPECT_EQ(f.name, "/" + f.data.FileName);
    EXPECT_NE(f.name.substr(0, 2), "//");
  }
  // Needs /tmp to be a real folder on the machine running the test, since a link there would not
  // be reported.
  const auto tmp =
      std::find_if(r.files.begin(), r.files.end(), [](const Found& f) { return f.name == "/tmp"; });
  ASSERT_NE(tmp, r.files.end());
  EXPECT_TRUE(tmp->data.IsDirectory);
}

// A pattern and the file names it must report, in any order. An empty list means that nothing may
// match.
struct PatternCase {
  const char* pattern;
  std::vector<std::string> matches;
};

TEST(SearchFilePattern, WildcardsMatchCaseSensitively) {
  TempDir dir;
  for (const char* name : {"a.txt", "B.TXT", "README", "data01.csv", "data1.csv", "x.tar.gz", ".profile"})
    dir.writeFile(name);
  const PatternCase cases[] = {
      {"*.*", {"a.txt", "B.TXT", "README", "data01.csv", "data1.csv", "x.tar.gz", ".profile"}},
      {"*", {"a.txt", "B.TXT", "README", "data01.csv", "data1.csv", "x.tar.gz", ".profile"}},
      {"*.txt", {"a.txt"}},
      {"*.TXT", {"B.TXT"}},
      {"data??.csv", {"data01.csv"}},
      {"data*.csv", {"data01.csv", "data1.csv"}},
      {"?.*", {"a.txt", "B.TXT", "x.tar.gz"}},
      {"*.gz", {"x.tar.gz"}},
      {"*E*", {"README"}},
      {".*", {".profile"}},
      {"*.doc", {}},
  };
  for (const PatternCase& c : cases) {
    Recorder r;
    EXPECT_TRUE(r.Run(dir.path(), c.pattern));
    std::vector<std::string> names;
    for (const Found& f : r.files)
      names.push_back(f.data.FileName);
    EXPECT_THAT(names, ::testing::UnorderedElementsAreArray(c.matches)) << c.pattern;
  }
}

TEST(SearchFileNames, RawBytesAndNewlinesComeBackUnchanged) {
  TempDir dir;
  // Not valid UTF-8, so any conversion to text and back on the way would change the name or lose
  // the file.
  const std::string invalid = "\xff\xfe.txt";
  const std::string newline = "two\nlines.txt";
  dir.writeFile(invalid);
  dir.writeFile(newline);
  Recorder r;
  EXPECT_TRUE(r.Run(dir.path(), "*.txt"));
  EXPECT_THAT(r.Names(), UnorderedElementsAre(dir / invalid, dir / newline));
  r.files.clear();
  // The same names again as exact look-ups, run one after the other so that index 0 and 1 are
  // known; the pattern run above gives no fixed order.
  EXPECT_TRUE(r.Run(dir.path(), invalid));
  EXPECT_TRUE(r.Run(dir.path(), newline));
  ASSERT_EQ(r.files.size(), 2u);
  EXPECT_EQ(r.files[0].data.FileName, invalid);
  EXPECT_EQ(r.files[1].data.FileName, newline);
}

TEST(SearchFileData, TimesAreLocalOnTheDosGridAndInvalidBefore1980) {
  TempDir dir;
  const std::string recent = dir.writeFile("recent.txt");
  const std::string old = dir.writeFile("old.txt");
  test::setFileTimes(recent, Utc(2021, 6, 15, 3, 4, 5), 900'000'000);
  test::setFileTimes(old, Utc(1975, 5, 1));
  Recorder r;
  // Two exact look-ups instead of one pattern, so that the recent file is surely the first record
  // and the old one the second.
  r.Run(dir.path(), "recent.txt");
  r.Run(dir.path(), "old.txt");
  ASSERT_EQ(r.files.size(), 2u);
  const TSearchFileData& a = r.files[0].data;
  EXPECT_TRUE(a.LastWriteTimeValid);
  // The time set is 03:04:05 UTC and a fraction. Nine hours on it is 12:04:05, and on a grid of
  // two seconds that becomes 12:04:04; the fraction must not push it up to 12:04:06.
  EXPECT_DOUBLE_EQ(a.LastWriteTime, EncodeDateTime({2021, 6, 15, 12, 4, 4, 0}));  // Tokyo, odd second down
  EXPECT_TRUE(a.LastAccessTimeValid);
  EXPECT_DOUBLE_EQ(a.LastAccessTime, a.LastWriteTime);
  EXPECT_TRUE(a.CreationTimeValid);
  const TSearchFileData& b = r.files[1].data;
  // A time before 1980 cannot be held on the grid. The flag is false and the value is 0, so a
  // reader has to look at the flag before using the time.
  EXPECT_FALSE(b.LastWriteTimeValid);
  EXPECT_EQ(b.LastWriteTime, 0);
  EXPECT_FALSE(b.LastAccessTimeValid);
  EXPECT_EQ(b.LastAccessTime, 0);
}

TEST(SearchFileData, CreationFallsBackToLastWriteAndAttributesFollowTheEntry) {
  // The entry is built by hand because a file on disk can't be relied on to lack a creation time.
  // Creation and last access are left unset here: the first borrows the last write time, the
  // second stays invalid.
  DirectoryEntry entry;
  entry.name = ".hidden";
  entry.kind = EntryKind::Regular;
  // 5 GiB does not fit in 32 bits. A size cut down on the way would come out as 1073741824.
  entry.size = 5'368'709'120;
  entry.lastWriteTime = {true, Utc(2020, 1, 1), 0};
  entry.readOnly = true;
  entry.hidden = true;
  TSearchFileData data;
  FillSearchFileData(entry, data);
  EXPECT_TRUE(data.CreationTimeValid);
  EXPECT_DOUBLE_EQ(data.CreationTime, EncodeDateTime({2020, 1, 1, 9, 0, 0, 0}));
  EXPECT_FALSE(data.LastAccessTimeValid);  // not recorded
  EXPECT_EQ(data.Size, 5'368'709'120);
  EXPECT_TRUE(data.IsReadOnly);
  EXPECT_TRUE(data.IsHidden);
  EXPECT_FALSE(data.IsSystem);
  EXPECT_FALSE(data.IsArchive);
  EXPECT_FALSE(data.IsDirectory);
}

TEST(SearchFileData, ReadOnlyMeansNoOwnerWriteBit) {
  TempDir dir;
  dir.writeFile("ro.txt");
  dir.writeFile("rw.txt");
  // The group may write and the owner may not, which still counts as read-only. A test for any
  // write bit at all would get this file wrong.
  fs::permissions(dir / "ro.txt", fs::perms::owner_read | fs::perms::group_write);
  Recorder r;
  r.Run(dir.path(), "ro.txt");
  r.Run(dir.path(), "rw.txt");
  ASSERT_EQ(r.files.size(), 2u);
  EXPECT_TRUE(r.files[0].data.IsReadOnly);
  EXPECT_FALSE(r.files[1].data.IsReadOnly);
}

// A/B/D and A/C with one file in each, plus a top-level file.
struct Tree {
  // Must stay above a: members are built in the order they are declared, and a is created inside
  // dir.
  TempDir dir;
  std::string a = dir.makeDir("A");
  Tree() {
    dir.writeFile("A/a.txt");
    dir.writeFile("A/B/b.txt");
    dir.writeFile("A/C/c.txt");
    dir.writeFile("A/B/D/d.txt");
  }
  // Folders in the order of a breadth-first walk.
  std::vector<std::string> WalkOrder() const {
    std::vector<std::string> order{a};
    // order is the queue and the result at once. It starts as A; A adds B and C, and B adds D, so
    // the loop runs until no folder adds more. An index is used because push_back may move the
    // storage and leave an iterator dangling.
    for (std::size_t i = 0; i < order.size(); ++i)
      for (const std::string& sub : ListedFolders(order[i]))
        order.push_back(sub);
    return order;
  }
};

TEST(SearchFileRecursive, AllFoldersFirstThenEachFolderEntriesInWalkOrder) {
  Tree t;
  Recorder r;
  // The empty name matches folders as well, so B, C and D arrive twice: as "dir:" during the walk
  // and as "file:" among the entries of their parent. That makes 4 folder events followed by 7
  // entry events.
  EXPECT_TRUE(r.Run(t.a, "", true));
  std::vector<std::string> expected;
  const std::vector<std::string> order = t.WalkOrder();
  for (const std::string& folder : order)
    expected.push_back("dir:" + folder);
  for (const std::string& folder : order)
    for (const std::string& entry : ListedEntries(folder))
      expected.push_back("file:" + entry);
  EXPECT_THAT(r.events, ElementsAreArray(expected));
  EXPECT_EQ(r.folders.front(), t.a);
}

TEST(SearchFileRecursive, SkipLeavesOutEntriesIgnoreSubDirLeavesOutSubfolders) {
  Tree t;
  Recorder skip;
  // Takes the place of the Recorder's own handler. With Skip set for A/B its b.txt is missing, yet
  // the walk still goes below it and finds d.txt.
  skip.search.OnFindDir = [&](TSearchFile*, const std::string& name, TSearchFileData, bool& Skip, bool&) {
    skip.folders.push_back(name);
    Skip = name == t.dir / "A/B";
  };
  EXPECT_TRUE(skip.Run(t.a, "*.txt", true));
  EXPECT_THAT(skip.Names(),
              UnorderedElementsAre(t.dir / "A/a.txt", t.dir / "A/C/c.txt", t.dir / "A/B/D/d.txt"));

  Recorder ignore;
  // The reverse case: b.txt is found, but D is neither searched nor even given to OnFindDir.
  ignore.search.OnFindDir = [&](TSearchFile*, const std::string& name, TSearchFileData, bool&,
                                bool& IgnoreSubDir) {
    ignore.folders.push_back(name);
    IgnoreSubDir = name == t.dir / "A/B";
  };
  EXPECT_TRUE(ignore.Run(t.a, "*.txt", true));
  EXPECT_THAT(ignore.Names(),
              UnorderedElementsAre(t.dir / "A/a.txt", t.dir / "A/B/b.txt", t.dir / "A/C/c.txt"));
  EXPECT_THAT(ignore.folders, UnorderedElementsAre(t.a, t.dir / "A/B", t.dir / "A/C"));
}

TEST(SearchFileRecursive, KnownNameIsLookedUpInEveryFolder) {
  Tree t;
  t.dir.writeFile("A/C/same.txt");
  t.dir.writeFile("A/B/D/same.txt");
  Recorder r;
  // A and A/B hold no same.txt. A miss in one folder must not end the run or change its result.
  EXPECT_TRUE(r.Run(t.a, "same.txt", true));
  EXPECT_THAT(r.Names(), UnorderedElementsAre(t.dir / "A/C/same.txt", t.dir / "A/B/D/same.txt"));
}

TEST(SearchFileRecursive, MissingStartReportsNothingAndSucceeds) {
  TempDir dir;
  Recorder r;
  // Still true, with no folder event even for the start itself. TSearchDir differs here and
  // returns false for a missing start.
  EXPECT_TRUE(r.Run(dir / "missing", "", true));
  EXPECT_THAT(r.events, IsEmpty());
}

TEST(SearchFileRun, ContinueFalseOnFirstEntryStops) {
  Tree t;
  int calls = 0;
  TSearchFile search;
  search.OnFind = [&](TSearchFile*, const std::string&, TSearchFileData, bool& Continue) {
    ++calls;
    // The tree would give 7 entries. A single call shows that the stop takes effect at once and
    // not at the end of the folder or the walk.
    Continue = false;
  };
  search.Directory = t.a;
  search.Recursive = true;
  EXPECT_FALSE(search.Execute());
  EXPECT_EQ(calls, 1);
}

TEST(SearchFileRun, WithoutHandlerNothingRuns) {
  Tree t;
  TSearchFile search;
  int folders = 0;
  search.OnFindDir = [&](TSearchFile*, const std::string&, TSearchFileData, bool&, bool&) { ++folders; };
  search.Directory = t.a;
  search.Recursive = true;
  // False without OnFind, and the walk is not begun either, although OnFindDir is set.
  EXPECT_FALSE(search.Execute());
  EXPECT_EQ(folders, 0);
}

TEST(SearchFileRun, NestedExecuteIsRefusedAndTheOuterRunGoesOn) {
  Tree t;
  Recorder r;
  int nestedCalls = 0;
  // Starts as true so that the false expected at the end can only come from the refused call.
  bool nestedResult = true;
  r.search.OnFind = [&](TSearchFile* sender, const std::string& name, TSearchFileData, bool&) {
    r.files.push_back({name, {}});
    // Just the first find tries to start the same component again. The other three of the four
    // text files must still arrive, so the refusal may not disturb the run in progress.
    if (r.files.size() == 1) {
      ++nestedCalls;
      nestedResult = sender->Execute();
    }
  };
  EXPECT_TRUE(r.Run(t.a, "*.txt", true));
  EXPECT_EQ(nestedCalls, 1);
  EXPECT_FALSE(nestedResult);
  EXPECT_EQ(r.files.size(), 4u);
}

TEST(SearchFileRun, ErrorInHandlerPassesOutAndLeavesTheComponentReady) {
  Tree t;
  TSearchFile search;
  // Captured by reference, so the same handler throws in the first run and works in the second.
  bool fail = true;
  int calls = 0;
  search.OnFind = [&](TSearchFile*, const std::string&, TSearchFileData, bool&) {
    ++calls;
    if (fail) throw std::runtime_error("handler failed");
  };
  search.Directory = t.a;
  search.Recursive = true;
  EXPECT_THROW(search.Execute(), std::runtime_error);
  fail = false;
  calls = 0;
  // If the first run had left the component marked as running, this call would be refused like a
  // nested one and return false.
  EXPECT_TRUE(search.Execute());
  EXPECT_EQ(calls, 7);  // a.txt, B, C, b.txt, D, c.txt, d.txt
}

TEST(SearchFileRobust, LinkToOwnParentIsNotFollowed) {
  Tree t;
  // A/B/up leads back to A, and A/self is A again, so a walk that followed either would go round
  // without end. The counts below are those of the plain tree: 4 folders and 7 entries.
  fs::create_symlink("..", t.dir / "A/B/up");
  fs::create_symlink(".", t.dir / "A/self");
  Recorder r;
  EXPECT_TRUE(r.Run(t.a, "", true));
  EXPECT_EQ(r.folders.size(), 4u);
  for (const Found& f : r.files) {
    // rfind with position 0 tries only the start of the string, which makes this a test for the
    // prefix.
    EXPECT_EQ(f.name.rfind(t.a + "/", 0), 0u) << f.name;
    EXPECT_NE(f.data.FileName, "up");
    EXPECT_NE(f.data.FileName, "self");
  }
  EXPECT_EQ(r.files.size(), 7u);
}

TEST(SearchFileRobust, FolderDeletedDuringTheWalkIsPassedOver) {
  Tree t;
  Recorder r;
  r.search.OnFindDir = [&](TSearchFile*, const std::string& name, TSearchFileData, bool&, bool&) {
    r.folders.push_back(name);
    // B disappears while it is being reported, after the walk has learnt of it and before its
    // entries are read. The run loses b.txt and d.txt but still succeeds.
    if (name == t.dir / "A/B") fs::remove_all(t.dir / "A/B");
  };
  EXPECT_TRUE(r.Run(t.a, "*.txt", true));
  EXPECT_THAT(r.Names(), UnorderedElementsAre(t.dir / "A/a.txt", t.dir / "A/C/c.txt"));
}

TEST(SearchFileRobust, FolderSwappedForALinkDuringTheWalkIsNotEntered) {
  Tree t;
  // Lies beside A and not in it, so a walk that starts at A can reach secret.txt only through the
  // link put in place of C. The file matches "*.txt" and would show up if the link were followed.
  fs::create_directories(t.dir / "outside");
  std::ofstream(t.dir / "outside/secret.txt") << "x";
  Recorder r;
  r.search.OnFindDir = [&](TSearchFile*, const std::string& name, TSearchFileData, bool&, bool&) {
    r.folders.push_back(name);
    if (name == t.dir / "A/C") {
      fs::remove_all(t.dir / "A/C");
      fs::create_directory_symlink(t.dir / "outside", t.dir / "A/C");
    }
  };
  EXPECT_TRUE(r.Run(t.a, "*.txt", true));
  for (const std::string& name : r.Names())
    EXPECT_EQ(name.find("secret"), std::string::npos) << name;
}

TEST(SearchFileRobust, UnreadableFolderYieldsNothingAndTheWalkGoesOn) {
  if (test::rerunWithoutRootRights()) return;  // root reads folders without read permission
  Tree t;
  // Without any rights on B its subfolder D can't be reached either, so both b.txt and d.txt are
  // missing while A and C are searched as usual.
  fs::permissions(t.dir / "A/B", fs::perms::none);
  Recorder r;
  EXPECT_TRUE(r.Run(t.a, "*.txt", true));
  EXPECT_THAT(r.Names(), UnorderedElementsAre(t.dir / "A/a.txt", t.dir / "A/C/c.txt"));
}

TEST(SearchFileRobust, ThousandLevelsDeepWithFewDescriptors) {
  TempDir dir;
  constexpr int kDepth = 1000;
  // 1000 levels of "level/" are longer than the system's path limit.
  const test::DeepChain chain(kDepth, 1, "", {.folder = "level", .file = "f.txt", .in = dir.path()});
  const int before = test::openDescriptorCount();
  int most = before;
  int files = 0;
  std::string deepest;
  TSearchFile search;
  search.OnFind = [&](TSearchFile*, const std::string& name, TSearchFileData data, bool&) {
    ++files;
    if (name.size() > deepest.size()) deepest = name;
    EXPECT_EQ(data.FileName, "f.txt");
    // Measured inside the handler, while the walk still holds its folder open. After Execute there
    // would be nothing left to see.
    most = std::max(most, test::openDescriptorCount());
  };
  search.Directory = dir.path();
  search.SearchName = "*.txt";
  search.Recursive = true;
  EXPECT_TRUE(search.Execute());
  EXPECT_EQ(files, kDepth);
  EXPECT_LE(most, before + 2);  // one folder at a time
  // Each level adds "/level", 6 characters, and the file adds "/f.txt", 6 more: 6006 beyond the
  // start path.
  EXPECT_EQ(deepest.size(), dir.path().size() + 6 * kDepth + 6);

  // Once more with an exact name, because a look-up takes another way than a listing and has to
  // manage the long paths too.
  files = 0;
  search.SearchName = "f.txt";
  EXPECT_TRUE(search.Execute());
  EXPECT_EQ(files, kDepth);
}

// The look-ups of a search run, one target at a time, down a chain of twenty thousand folders and
// back up: each finds its file (the right one), reached from the folder of the look-up before.
TEST(SearchFileRobust, TwentyThousandLevelsAreLookedUpOneTargetAtATime) {
  constexpr int kDepth = 20000;
  const test::DeepChain chain(kDepth);
  const int before = test::openDescriptorCount();
  // Has to outlive the look-ups: it lets folders stay open from one Execute to the next. That is
  // why the last check allows kKeptFolders more descriptors than before.
  const FolderCacheScope keptFolders;
  TSearchFile search;
  search.SearchName = "f";
  search.LiteralName = true;
  std::vector<Found> found;
  search.OnFind = [&found](TSearchFile*, const std::string& name, TSearchFileData data, bool&) {
    found.push_back({name, data});
  };
  int wrong = 0;
  // Failures are counted instead of reported one by one, since an error could repeat in up to
  // 40000 look-ups.
  const auto lookUp = [&](int level, const std::string& folder) {
    found.clear();
    search.Directory = folder;
    const bool ran = search.Execute();
    const std::string contents = test::DeepChain::contents(level);
    // The size is tested before found[0] is touched. As every file is called "f", the inode and
    // the length of the contents show that it is the one of this level and not of a neighbour.
    if (!ran || found.size() != 1 || found[0].name != folder + "/f" || found[0].data.FileName != "f" ||
        found[0].data.Size != static_cast<int64_t>(contents.size()) ||
        found[0].data.Identity.inode != chain.fileInode(level))
      ++wrong;
  };
  std::string folder = chain.root();
  for (int level = 1; level <= kDepth; ++level) {
    folder += "/d";
    lookUp(level, folder);
  }
  EXPECT_EQ(wrong, 0) << "going down";
  for (int level = kDepth; level >= 1; --level) {
    lookUp(level, folder);
    // Cuts the last "/d", so ".../d/d/d" becomes ".../d/d" for the next level up. The look-up
    // comes first, which means the deepest folder is looked up twice in a row.
    folder.resize(folder.size() - 2);
  }
  EXPECT_EQ(wrong, 0) << "going up";
  EXPECT_LE(test::openDescriptorCount(), before + static_cast<int>(kKeptFolders));
}

// ---- TSearchDir ----

TEST(SearchDir, BreadthFirstFromTheStartFolder) {
  Tree t;
  // Puts a folder E on the same level as D, so the walk has to finish B and C before it goes on to
  // either. The link to B must not be reported; WalkOrder leaves it out as well.
  t.dir.writeFile("A/C/E/e.txt");
  fs::create_symlink(t.dir / "A/B", t.dir / "A/link");
  TSearchDir walk;
  std::vector<std::string> seen;
  walk.OnFind = [&](TSearchDir*, const std::string& name, TSearchFileData data, bool&, bool&) {
    seen.push_back(name);
    EXPECT_TRUE(data.IsDirectory) << name;
  };
  walk.BaseDir = t.a;
  EXPECT_TRUE(walk.Execute());
  EXPECT_THAT(seen, ElementsAreArray(t.WalkOrder()));
}

TEST(SearchDir, StartWithTrailingDelimiterHasAnEmptyRecord) {
  Tree t;
  for (const std::string& start : {t.a + "/", std::string("/")}) {
    TSearchDir walk;
    std::vector<std::pair<std::string, TSearchFileData>> seen;
    walk.OnFind = [&](TSearchDir*, const std::string& name, TSearchFileData data, bool& IgnoreSubDir, bool&) {
      seen.emplace_back(name, data);
      IgnoreSubDir = start == "/";  // the root: only its first level
    };
    walk.BaseDir = start;
    EXPECT_TRUE(walk.Execute());
    ASSERT_FALSE(seen.empty());
    // The start is reported exactly as given, with its trailing "/", but its record stays empty:
    // no name, no folder flag, no time.
    EXPECT_EQ(seen[0].first, start);
    EXPECT_EQ(seen[0].second.FileName, "");
    EXPECT_FALSE(seen[0].second.IsDirectory);
    EXPECT_EQ(seen[0].second.LastWriteTime, 0);
    for (std::size_t i = 1; i < seen.size(); ++i)
      EXPECT_EQ(seen[i].first.find("//"), std::string::npos);
  }
}

TEST(SearchDir, StartRecordDescribesTheFolder) {
  Tree t;
  TSearchDir walk;
  TSearchFileData first;
  walk.OnFind = [&](TSearchDir*, const std::string&, TSearchFileData data, bool& IgnoreSubDir, bool&) {
    first = data;
    // Ends the walk after the start folder. Otherwise later calls would overwrite first with the
    // record of a subfolder.
    IgnoreSubDir = true;
  };
  walk.BaseDir = t.a;
  EXPECT_TRUE(walk.Execute());
  EXPECT_EQ(first.FileName, "A");
  EXPECT_TRUE(first.IsDirectory);
  EXPECT_TRUE(first.LastWriteTimeValid);
}

TEST(SearchDir, MissingStartOrNoHandlerDoesNotStart) {
  TempDir dir;
  TSearchDir walk;
  walk.BaseDir = dir.path();
  EXPECT_FALSE(walk.Execute());  // no handler
  int calls = 0;
  walk.OnFind = [&](TSearchDir*, const std::string&, TSearchFileData, bool&, bool&) { ++calls; };
  walk.BaseDir = dir / "missing";
  EXPECT_FALSE(walk.Execute());
  // A missing and an empty start both return false without a call, where TSearchFile returns true
  // for the same input.
  walk.BaseDir = "";
  EXPECT_FALSE(walk.Execute());
  EXPECT_EQ(calls, 0);
}

TEST(SearchDir, StoppingReturnsFalseAndNestedRunIsRefused) {
  Tree t;
  TSearchDir walk;
  int calls = 0;
  bool nested = true;
  walk.OnFind = [&](TSearchDir* sender, const std::string&, TSearchFileData, bool&, bool& Continue) {
    ++calls;
    if (calls == 1) nested = sender->Execute();
    // The first call goes on (1 < 2) and the second stops (2 < 2 is false), so two calls also show
    // that the refused nested run did not end the outer one.
    Continue = calls < 2;
  };
  walk.BaseDir = t.a;
  EXPECT_FALSE(walk.Execute());
  EXPECT_FALSE(nested);
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace ombrell
