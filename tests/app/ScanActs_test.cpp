// ombrell-scan acting on the groups it found: --keep, --act and --dry-run on real files. A dry run
// leaves every file as it was (by identity); each act does what its lines say, never takes a
// group's last copy, and exits with 1 where it left a file.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/ScanCommand.h"
#include "engine/VerdictCache.h"
#include "platform/core/FileIdentity.h"
#include "platform/fileop/core/MoveRun.h"
#include "tests/support/ReadWatch.h"
#include "tests/support/SameContentFiles.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/ScopedMount.h"
#include "tests/support/TempDir.h"

namespace ombrell {
namespace {

namespace fs = std::filesystem;

// The two streams are kept apart because the tests check where a line goes: acts done to out,
// files left and refused options to err.
struct Result {
  int code = 0;
  std::string out;
  std::string err;
};

// The command runs inside the test process, not as a child, so a hook or environment variable set
// by a test takes effect in it.
Result scan(std::vector<std::string> args) {
  std::ostringstream out;
  std::ostringstream err;
  Result result;
  result.code = RunScanCommand(args, out, err);
  result.out = out.str();
  result.err = err.str();
  return result;
}

// Lines are split at the line feed alone, so a CSV row keeps its carriage return at the end. A
// final line feed adds no empty item.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    result.push_back(line);
  return result;
}

// Everything below a folder as it is now: each entry's kind, identity and link text.
std::map<std::string, std::string> snapshot(const std::string& folder) {
  // Keyed by path, so two snapshots compare equal whatever order the folder is walked in.
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string path = entry.path().string();
    // lstat describes a symbolic link itself, not its target, so a file replaced by a link shows.
    // The change time also gives away a touch that leaves size and contents alone.
    struct stat st {};
    ::lstat(path.c_str(), &st);
    const std::optional<FileIdentity> identity = CurrentIdentity(path);
    std::string text = std::to_string(st.st_mode) + " " + std::to_string(st.st_ino) + " " +
                       std::to_string(st.st_nlink) + " " + std::to_string(st.st_ctim.tv_nsec);
    if (identity) text += " " + std::to_string(identity->modified) + " " + std::to_string(identity->size);
    entries[path] = text;
  }
  return entries;
}

class ScanActsTest : public ::testing::Test {
 public:
  // Two content groups: lib/a.txt (the oldest), lib/sub/a.txt, copies/a.txt; lib/b.bin and
  // lib/deep/er/b.bin.
  void SetUp() override {
    // The pause after this file puts its time clearly before the other copies, so "oldest" can
    // pick no other one of its group.
    a1 = dir.writeFile("tree/lib/a.txt", "AAAA");
    ::usleep(20000);
    a2 = dir.writeFile("tree/lib/sub/a.txt", "AAAA");
    a3 = dir.writeFile("tree/copies/a.txt", "AAAA");
    b1 = dir.writeFile("tree/lib/b.bin", "BBBBBBBB");
    b2 = dir.writeFile("tree/lib/deep/er/b.bin", "BBBBBBBB");
    dir.makeDir("tree/moved");
  }
  // Searches tree/lib and tree/copies by whole contents and keeps the oldest of each group.
  // tree/moved is not among the searched folders, so files moved there are not part of the search.
  // Extra options go in before the folders.
  Result act(const std::string& what, std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"--mode", "content", "--block", "whole",
                                     "--keep", "oldest",  "--act",   what};
    args.insert(args.end(), more.begin(), more.end());
    args.push_back(dir / "tree/lib");
    args.push_back(dir / "tree/copies");
    return scan(args);
  }

  // Must stay declared before dataHome, whose value is built from it. Members are destroyed in
  // reverse, so the environment is restored before the folder goes.
  test::TempDir dir;
  test::ScopedEnv dataHome{"XDG_DATA_HOME", dir / "data"};  // the trash, away from the user's
  std::string a1, a2, a3, b1, b2;
};

TEST_F(ScanActsTest, ADryRunSaysWhatEachActWouldDoAndChangesNothing) {
  struct Case {
    const char* act;
    std::vector<std::string> expected;
  };
  const std::string moved = dir / "tree/moved";
  // a1 and b1 are kept, so a2, a3 and b2 are acted on: 4 + 4 + 8 = 16 bytes. A move keeps the path
  // below the searched folder: lib/sub/a.txt goes to moved/sub/a.txt, and copies/a.txt to
  // moved/a.txt.
  const Case cases[] = {
      {"trash", {"would trash " + a2, "would trash " + b2, "would trash " + a3, "would free 16 bytes"}},
      {"delete", {"would delete " + a2, "would delete " + b2, "would delete " + a3, "would free 16 bytes"}},
      {"hardlink",
       {"would link " + a2 + " -> " + a1, "would link " + b2 + " -> " + b1, "would link " + a3 + " -> " + a1,
        "would free 16 bytes"}},
      {"dedupe",
       {"would share " + a2 + " with " + a1, "would share " + b2 + " with " + b1,
        "would share " + a3 + " with " + a1, "would share 16 bytes"}},
      {"symlink",
       {"would symlink " + a2 + " -> " + a1, "would symlink " + b2 + " -> " + b1,
        "would symlink " + a3 + " -> " + a1, "would free 16 bytes"}},
      {"move:tree/moved",
       {"would move " + a2 + " -> " + moved + "/sub/a.txt",
        "would move " + b2 + " -> " + moved + "/deep/er/b.bin",
        "would move " + a3 + " -> " + moved + "/a.txt", "would move 16 bytes"}},
  };
  // The move target is given relative to the current folder, though the output names it in full.
  // The current folder belongs to the whole process, so it is put back afterwards.
  const std::string cwd = fs::current_path().string();
  fs::current_path(dir.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.act);
    // The snapshot takes in the whole temporary folder, the trash location included, so a dry run
    // that merely created a trash folder would be noticed.
    const std::map<std::string, std::string> before = snapshot(dir.path());
    const Result result = act(c.act, {"--dry-run"});
    EXPECT_EQ(result.code, 0) << result.err;
    EXPECT_EQ(result.err, "");
    std::vector<std::string> got = lines(result.out);
    // The order of the files is left open, but the last line is kept out of the sort: the summary
    // has to come at the end.
    std::sort(got.begin(), got.end() - 1);
    std::vector<std::string> expected = c.expected;
    std::sort(expected.begin(), expected.end() - 1);
    EXPECT_EQ(got, expected);
    EXPECT_EQ(snapshot(dir.path()), before) << "nothing changed";
  }
  fs::current_path(cwd);
}

TEST_F(ScanActsTest, EachActDoesWhatItsLinesSay) {
  struct Case {
    const char* act;
    // The check is handed the fixture, because the paths it needs are set anew by SetUp in each
    // round.
    std::function<void(ScanActsTest& t)> check;
  };
  const Case cases[] = {
      {"trash",
       [](ScanActsTest& t) {
         for (const std::string& path : {t.a2, t.a3, t.b2})
           EXPECT_FALSE(test::pathExists(path)) << path;
         // Two files called a.txt go to the trash and just one of them can have that name there;
         // the test asks for no more than that one.
         EXPECT_TRUE(test::pathExists(t.dir / "data/Trash/files/a.txt"));
       }},
      {"delete",
       [](ScanActsTest& t) {
         for (const std::string& path : {t.a2, t.a3, t.b2})
           EXPECT_FALSE(test::pathExists(path)) << path;
       }},
      {"hardlink",
       [](ScanActsTest& t) {
         // Files hard-linked together are one file under several names, which a shared inode
         // number shows.
         EXPECT_EQ(test::inodeOf(t.a2), test::inodeOf(t.a1));
         EXPECT_EQ(test::inodeOf(t.a3), test::inodeOf(t.a1));
         EXPECT_EQ(test::inodeOf(t.b2), test::inodeOf(t.b1));
       }},
      {"symlink",
       [](ScanActsTest& t) {
         // A relative link is written from the folder of the link: lib/sub/a.txt goes up one level
         // to lib/a.txt, while copies/a.txt has to go up and then into lib.
         EXPECT_EQ(fs::read_symlink(t.a2).string(), "../a.txt");
         EXPECT_EQ(fs::read_symlink(t.a3).string(), "../lib/a.txt");
       }},
      {"symlink:absolute", [](ScanActsTest& t) { EXPECT_EQ(fs::read_symlink(t.b2).string(), t.b1); }},
      {"move:tree/moved",
       [](ScanActsTest& t) {
         EXPECT_EQ(test::fileContents(t.dir / "tree/moved/sub/a.txt"), "AAAA");
         EXPECT_EQ(test::fileContents(t.dir / "tree/moved/deep/er/b.bin"), "BBBBBBBB");
         EXPECT_EQ(test::fileContents(t.dir / "tree/moved/a.txt"), "AAAA");
         EXPECT_FALSE(test::pathExists(t.a3));
       }},
  };
  const std::string cwd = fs::current_path().string();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.act);
    // An act uses up the files, so each round clears the tree and the trash and calls SetUp by
    // hand to write them again.
    fs::remove_all(dir / "tree");
    fs::remove_all(dir / "data");
    SetUp();
    fs::current_path(dir.path());
    const Result result = act(c.act);
    // The current folder is put back straight after the act, before an assertion can end the test
    // early and leave the process in a folder about to be deleted.
    fs::current_path(cwd);
    EXPECT_EQ(result.code, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const std::vector<std::string> got = lines(result.out);
    // Three files acted on and one summary line. Which file comes first is not fixed, so a2 is
    // looked for in any line but the last.
    ASSERT_EQ(got.size(), 4u) << result.out;
    EXPECT_TRUE(std::any_of(got.begin(), got.end() - 1, [&](const std::string& line) {
      return line.find(" " + a2) != std::string::npos;
    })) << result.out;
    c.check(*this);
    EXPECT_EQ(test::fileContents(a1), "AAAA") << "the kept file stays";
    EXPECT_EQ(test::fileContents(b1), "BBBBBBBB");
  }
}

TEST_F(ScanActsTest, AKeptFileThatGoesDuringTheActHoldsBackTheRestOfItsGroup) {
  // Right after the first file of the group went, another hand removes the file the group keeps.
  bool removed = false;
  // The hook is called at the steps of a move. The flag lets it act once, at the first file put in
  // place, so the kept file vanishes between two moves of the same group.
  fileop::SetMoveStepHook([&](fileop::MoveStep step, const std::string&) {
    if (step != fileop::MoveStep::Placed || removed) return;
    removed = true;
    fs::remove(a1);
  });
  const std::string cwd = fs::current_path().string();
  fs::current_path(dir.path());
  const Result result = act("move:tree/moved");
  fs::current_path(cwd);
  // The hook outlives the call and refers to a local variable, so it is taken off before the test
  // can end.
  fileop::SetMoveStepHook({});
  EXPECT_EQ(result.code, 1);
  // Either copy may be moved first. If the output starts with a2, then a1 was removed next and a3
  // is the last copy still in place, so a3 must be held back; otherwise it is a2.
  const bool a2First = result.out.rfind("moved " + a2, 0) == 0;
  const std::string heldBack = a2First ? a3 : a2;
  EXPECT_TRUE(test::pathExists(heldBack)) << "the group's last copy";
  EXPECT_NE(result.err.find(heldBack + ": left as it is: the file its group keeps is gone"),
            std::string::npos)
      << result.err;
}

TEST_F(ScanActsTest, WithoutAnActTheKeepRuleOnlyChecksTheRows) {
  // The keep rule alone would pick a1, the oldest, but a3 lies in the protected folder.
  const Result result = scan({"--mode", "content", "--block", "whole", "--keep", "oldest", "--format", "csv",
                              "--protect", dir / "tree/copies", dir / "tree"});
  EXPECT_EQ(result.code, 0) << result.err;
  // The protected copy is the one kept, whatever the rule.
  for (const std::string& line : lines(result.out)) {
    // The last two columns are the check and the protection. a3 ends in 0,1, unchecked and
    // protected; a1 ends in 1,0, checked although it is the oldest.
    if (line.find(a3) != std::string::npos) {
      EXPECT_NE(line.find(",0,1"), std::string::npos) << line;
    }
    if (line.find(a1) != std::string::npos) {
      EXPECT_NE(line.find(",1,0"), std::string::npos) << line;
    }
  }
  EXPECT_TRUE(test::pathExists(a1));
}

TEST_F(ScanActsTest, InTheLeadingBlockModeAFileNoOtherHoldsTheBytesOfIsLeftAndSaid) {
  // The equal head of 80 bytes is longer than the block of 64, and the files differ only in the
  // three bytes after it. All are 83 bytes long, so neither size nor leading block tells them
  // apart and they form one group.
  const std::string head(80, 'h');
  const std::string kept = dir.writeFile("lead/kept.txt", head + "one");
  ::usleep(20000);
  const std::string copy = dir.writeFile("lead/copy.txt", head + "one");
  const std::string unique = dir.writeFile("lead/unique.txt", head + "two");
  const Result result =
      scan({"--mode", "content", "--block", "64", "--keep", "oldest", "--act", "trash", dir / "lead"});
  // One file was trashed, but another was left, and that is enough for an exit code of 1. The 83
  // bytes reported are those of the copy alone.
  EXPECT_EQ(result.code, 1);
  EXPECT_EQ(result.out, "trashed " + copy + "\nmoved 83 bytes to the trash\n");
  EXPECT_EQ(result.err,
            "ombrell-scan: " + unique +
                ": left as it is: no other file of its group holds all its bytes (only the first 65 "
                "bytes were compared)\n");
  EXPECT_TRUE(test::pathExists(unique));
  EXPECT_TRUE(test::pathExists(kept));
}

// The cache says two files of other bytes are one class (as it would of a file whose bytes changed
// below its file system): the act compares them whole first and leaves the one it would take.
TEST_F(ScanActsTest, OnAnEarlierSearchsWordAFileNoOtherHoldsTheBytesOfIsLeftAndSaid) {
  // Both files are 3000 bytes long, so their size does not give away that their contents differ.
  const std::string kept = dir.writeFile("cached/kept", test::patterned(3000, 1));
  ::usleep(20000);
  const std::string other = dir.writeFile("cached/other", test::patterned(3000, 2));
  ASSERT_TRUE(test::awaitClockPastChanges(dir / "cached", {kept, other}));
  const std::string cacheFolder = dir.makeDir("cache");
  {
    // The inner scope ends this store before the scan opens the same cache folder.
    VerdictStore earlier;
    ASSERT_TRUE(earlier.Open(cacheFolder, std::chrono::milliseconds(300)));
    TCacheOptions options;
    options.SettleNanoseconds = 0;
    TCacheRun run(earlier, options);
    for (const std::string& path : {kept, other}) {
      const FileIdentity identity = *CurrentIdentity(path);
      const std::optional<StoredKey> key = run.KeyOf(path, identity);
      ASSERT_TRUE(key) << path;
      // Both files are recorded under class 0 with their current identities. This is the false
      // verdict: the scan finds nothing changed and takes them for copies of each other.
      run.RecordClass(*key, identity, 0);
    }
    run.Finish();
  }
  // The second act can use the same files and cache because the first must have left both files
  // alone. The message names the earlier search, which shows that the group did come from the
  // cache.
  for (const char* what : {"delete", "trash"}) {
    SCOPED_TRACE(what);
    const Result result = scan({"--cache-dir", cacheFolder, "--mode", "content", "--block", "whole", "--keep",
                                "oldest", "--act", what, dir / "cached"});
    EXPECT_EQ(result.code, 1);
    EXPECT_EQ(result.err,
              "ombrell-scan: " + other +
                  ": left as it is: no other file of its group holds all its bytes (its group was "
                  "an earlier search's verdict)\n");
    // Compared inside EXPECT_TRUE, so a failure does not print 3000 bytes twice.
    EXPECT_TRUE(test::fileContents(other) == test::patterned(3000, 2)) << "left as it was";
    EXPECT_TRUE(test::pathExists(kept));
  }
}

TEST_F(ScanActsTest, AFileTheActRefusesIsSaidAndTheExitIsOne) {
  const std::string mounted = dir.makeDir("mounted");
  // Mounted before the file is written; a file written first would be hidden beneath the mount.
  // Where mounting is refused, the test is skipped.
  const test::ScopedTmpfs tmpfs(mounted);
  if (!tmpfs.mounted()) GTEST_SKIP() << tmpfs.refusal();
  const std::string kept = dir.writeFile("here/a.bin", "same bytes");
  ::usleep(20000);
  const std::string there = dir.writeFile("mounted/a.bin", "same bytes");
  // A hard link cannot reach across file systems, so these two equal files form a group that the
  // act cannot join.
  const Result result = scan({"--mode", "content", "--block", "whole", "--keep", "oldest", "--act",
                              "hardlink", dir / "here", mounted});
  EXPECT_EQ(result.code, 1);
  // The summary is printed even when nothing was done, and the reason goes to the error stream.
  EXPECT_EQ(result.out, "freed 0 bytes\n");
  EXPECT_EQ(result.err,
            "ombrell-scan: " + there +
                ": left as it is: on another file system than the file it was to be made one with\n");
  EXPECT_EQ(test::fileContents(there), "same bytes");
}

TEST(ScanActsUsage, AnActNeedsAKeepRuleAndGroupsOfCopies) {
  test::TempDir dir;
  // One file is enough, as these option errors end the run before any result is printed.
  dir.writeFile("a", "x");
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  // The rows differ in what is wrong: options missing their partner, a rule or act that does not
  // suit the mode, and unknown words. "move:" without a folder counts as an unknown act, whereas a
  // folder that does not exist has a message of its own.
  const Case cases[] = {
      {{"--mode", "content", "--act", "trash"}, "'--act' needs '--keep': which file of each group stays"},
      {{"--mode", "content", "--keep", "first", "--dry-run"}, "'--dry-run' needs '--act'"},
      {{"--mode", "content", "--keep", "largest"}, "the keep rule 'largest' needs the similar-image mode"},
      {{"--keep", "first", "--act", "delete"},
       "'--act' needs --mode content or similar-image: only their groups "
       "hold copies"},
      {{"--mode", "similar-image", "--keep", "first", "--act", "hardlink"},
       "'--act' needs --mode content: only their groups hold copies"},
      {{"--mode", "content", "--keep", "biggest"}, "unknown keep rule 'biggest'"},
      {{"--mode", "content", "--keep", "first", "--act", "shred"}, "unknown act 'shred'"},
      {{"--mode", "content", "--keep", "first", "--act", "move:"}, "unknown act 'move:'"},
      {{"--mode", "content", "--keep", "first", "--act", "move:/nonexistent-ombrell"},
       "option '--act': no folder '/nonexistent-ombrell'"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back(dir.path());
    const Result result = scan(args);
    // Code 2 stands for a wrong command line, apart from the 1 of a run that left a file.
    EXPECT_EQ(result.code, 2) << c.message;
    EXPECT_EQ(result.err, std::string("ombrell-scan: ") + c.message + " (see --help)\n");
    EXPECT_EQ(result.out, "");
  }
}

// A folder seen through a FUSE mirror too, given first: the rows show the mirror's paths, and a
// row is protected where any path of its file lies in a protected folder. Kept by the newest, the
// original (older than its copy) stays because it is protected, and the copy goes.
TEST(ScanActsMirrorTest, AProtectedFileShownByItsMirrorsPathStays) {
  test::TempDir dir;
  const test::ScopedEnv dataHome{"XDG_DATA_HOME", dir / "data"};
  // Written before the backup, with a pause between, so the original is clearly the older one.
  const std::string orig = dir.writeFile("lib/orig/a.dat", "DATA");
  ::usleep(20000);
  const std::string backup = dir.writeFile("backup/a.dat", "DATA");
  const std::string mirror = dir.makeDir("mirror");
  // Declared after dir, so the mount is taken down before the temporary folder is removed.
  const test::BindfsMirror mounted(dir / "lib/orig", mirror);
  if (!mounted.mounted()) GTEST_SKIP() << mounted.refusal();
  // The protected folder is named by its real path, while the mirror comes first among the
  // searched folders. The original is thus met under a path that does not itself lie in the
  // protected folder.
  const std::vector<std::string> targets = {"--protect", dir / "lib/orig", mirror, dir / "lib/orig",
                                            dir / "backup"};
  std::vector<std::string> listing = {"--mode", "content", "--block", "whole", "--format", "csv"};
  listing.insert(listing.end(), targets.begin(), targets.end());
  const std::vector<std::string> rows = lines(scan(listing).out);
  // A header and two files: the original, reached through both the mirror and its real folder, is
  // listed once.
  ASSERT_EQ(rows.size(), 3u);
  // The 7 is the length of "/a.dat,", the rest of the first column after the mirror's path.
  EXPECT_EQ(rows[1].substr(0, mirror.size() + 7), mirror + "/a.dat,");
  // Protection is the last column, and the carriage return is still there because lines() splits
  // at the line feed.
  EXPECT_TRUE(rows[1].ends_with(",1\r")) << "protected";
  EXPECT_TRUE(rows[2].ends_with(",0\r"));

  // By the rule alone the backup, being newer, would stay and the original would be deleted. The
  // checks below expect the reverse, so protection has to be settled before the rule is applied.
  std::vector<std::string> acting = {"--mode", "content", "--block", "whole",
                                     "--keep", "newest",  "--act",   "delete"};
  acting.insert(acting.end(), targets.begin(), targets.end());
  const Result deleted = scan(acting);
  EXPECT_EQ(deleted.code, 0) << deleted.err;
  EXPECT_TRUE(fs::exists(orig));
  EXPECT_FALSE(fs::exists(backup));
}

}  // namespace
}  // namespace ombrell
