// Replacing a file by a hard link of a file with the same bytes, on real files: the path ends up a
// name of the kept file only when both are still as recorded, on one file system and alike byte
// for byte; every refusal leaves the replaced file and the folder as they were.
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/core/FileIdentity.h"
#include "platform/core/OwnTemporaryName.h"
#include "platform/fileop/core/HardLinkReplacement.h"
#include "tests/support/DeepChain.h"
#include "tests/support/SameContentFiles.h"
#include "tests/support/SameContentPrinting.h"
#include "tests/support/ScopedMount.h"
#include "tests/support/TempDir.h"
#include "tests/support/Unprivileged.h"

namespace ombrell::fileop {
namespace {

namespace fs = std::filesystem;
using test::patterned;
using test::recorded;

// Uses lstat, so a path that has become a symbolic link is described as the link itself. On
// failure the test is marked failed and a zeroed record is returned.
struct stat statOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

// The fresh names a replacement may have left in a folder.
std::vector<std::string> leftovers(const std::string& folder) {
  // Matches the prefix at position 0 only and returns full paths, so that callers can pass a
  // result straight to statOf.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename().string().rfind(".ombrell-link-", 0) == 0)
      names.push_back(entry.path().string());
  return names;
}

void append(const std::string& path, const std::string& bytes) {
  // The stream closes at the end of the statement, so the new size is visible as soon as the call
  // returns.
  std::ofstream(path, std::ios::binary | std::ios::app) << bytes;
}

TEST(HardLinkReplacement, ThePathBecomesANameOfTheKeptFile) {
  test::TempDir dir;
  // Over a megabyte, so that the comparison reads in more than one piece.
  const std::string bytes = patterned(3 * 1024 * 1024 + 17);
  const std::string kept = dir.writeFile("keep/a.bin", bytes);
  const std::string replaced = dir.writeFile("other/b.bin", bytes);
  // The two modes differ, 0640 against 0600, so the mode found afterwards shows whose inode the
  // path names.
  fs::permissions(kept, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fs::permissions(replaced, fs::perms::owner_read | fs::perms::owner_write);
  // Taken before the call: the kept file must keep its inode, and the replaced path must take it
  // on.
  const ino_t keptInode = statOf(kept).st_ino;

  const SameContentResult result = ReplaceWithHardLink(recorded(kept), recorded(replaced));

  EXPECT_EQ(result.outcome, SameContentOutcome::Done);
  // The bytes reported are those freed on the disk, here the whole size of the replaced file: 3 ×
  // 1048576 + 17 = 3145745.
  EXPECT_EQ(result.bytes, static_cast<int64_t>(bytes.size()));
  const struct stat after = statOf(replaced);
  EXPECT_EQ(after.st_ino, keptInode);
  EXPECT_EQ(after.st_nlink, 2u);
  // A hard link shares the kept file's permissions.
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  // Compared with == inside EXPECT_TRUE, so a failure prints the path and not megabytes of
  // content.
  EXPECT_TRUE(test::fileContents(replaced) == bytes) << replaced;
  EXPECT_TRUE(test::fileContents(kept) == bytes) << kept;
  EXPECT_TRUE(leftovers(dir / "other").empty());
  ASSERT_TRUE(result.keptAfter.has_value());
  EXPECT_EQ(result.keptAfter->inode, keptInode);
}

TEST(HardLinkReplacement, NothingIsFreedWhileTheReplacedFileHasAnotherName) {
  test::TempDir dir;
  const std::string bytes = patterned(5000);
  const std::string kept = dir.writeFile("a.bin", bytes);
  const std::string replaced = dir.writeFile("b.bin", bytes);
  const std::string otherName = dir / "b-too.bin";
  fs::create_hard_link(replaced, otherName);
  // The inode about to lose the name b.bin but keep b-too.bin; the checks below follow it there.
  const ino_t oldInode = statOf(replaced).st_ino;

  const SameContentResult result = ReplaceWithHardLink(recorded(kept), recorded(replaced));

  EXPECT_EQ(result.outcome, SameContentOutcome::Done);
  // The old inode lives on under b-too.bin, so its space stays in use and nothing counts as freed,
  // although the path was replaced.
  EXPECT_EQ(result.bytes, 0);
  EXPECT_EQ(statOf(replaced).st_ino, statOf(kept).st_ino);
  EXPECT_EQ(statOf(otherName).st_ino, oldInode);
  EXPECT_EQ(statOf(otherName).st_nlink, 1u);
  EXPECT_TRUE(test::fileContents(otherName) == bytes) << otherName;
  // otherAfter describes the old file as it stands under its remaining name, not the replaced
  // path.
  ASSERT_TRUE(result.otherAfter.has_value());
  EXPECT_EQ(result.otherAfter->inode, oldInode);
}

TEST(HardLinkReplacement, TwoNamesOfOneFileAreLeftAsTheyAre) {
  test::TempDir dir;
  const std::string kept = dir.writeFile("a.bin", "same");
  const std::string replaced = dir / "b.bin";
  // Both paths already name one inode, so the wanted state holds before the call.
  fs::create_hard_link(kept, replaced);

  const SameContentResult result = ReplaceWithHardLink(recorded(kept), recorded(replaced));

  EXPECT_EQ(result.outcome, SameContentOutcome::Done);
  EXPECT_EQ(result.bytes, 0);
  // Success without any work: two names, not three, and no bytes freed.
  EXPECT_EQ(statOf(kept).st_nlink, 2u);
  EXPECT_TRUE(leftovers(dir.path()).empty());
}

// A refused replacement leaves the path naming what it named, and no fresh name behind.
void expectUntouched(const test::TempDir& dir, const std::string& kept, const std::string& replaced,
                     ino_t replacedInode, const std::string& replacedBytes) {
  // A count of 1 shows that no additional name of the kept file is left anywhere, even outside the
  // folder searched. Callers must therefore pass a kept file that has no other names.
  EXPECT_EQ(statOf(kept).st_nlink, 1u);
  EXPECT_TRUE(leftovers(dir.path()).empty());
  // Calls lstat directly, because statOf would report a failure for the cases in which the path
  // was removed on purpose.
  struct stat st {};
  if (::lstat(replaced.c_str(), &st) != 0) return;  // gone before the replacement was tried
  EXPECT_EQ(st.st_ino, replacedInode);
  // A symbolic link is judged by its inode alone; reading through it would compare the bytes of
  // its target.
  if (S_ISREG(st.st_mode)) {
    EXPECT_TRUE(test::fileContents(replaced) == replacedBytes) << replaced;
  }
}

TEST(HardLinkReplacement, RefusesFilesThatAreNotAsRecordedOrDiffer) {
  const std::string bytes = patterned(1536 * 1024);
  std::string differentLate = bytes;
  // Offset 1228800 of 1572864 lies past the first megabyte, and flipping one bit surely changes
  // the byte while the size stays equal. A comparison that stopped after its first piece would
  // call the files alike.
  differentLate[1200 * 1024] ^= 1;  // in the second piece read
  struct Case {
    const char* name;
    std::string keptBytes;
    std::string replacedBytes;
    // Changes the files after they were recorded.
    std::function<void(const std::string& kept, const std::string& replaced)> change;
    SameContentOutcome expected;
  };
  const auto none = [](const std::string&, const std::string&) {};
  // BytesDiffer is for files that are as recorded but not alike; Changed is for a path that no
  // longer matches its record, even where the bytes would still agree.
  const std::vector<Case> cases = {
      {"bytes differ late", bytes, differentLate, none, SameContentOutcome::BytesDiffer},
      {"sizes differ", bytes, bytes + "x", none, SameContentOutcome::BytesDiffer},
      {"replaced file grew", bytes, bytes, [](auto&, auto& replaced) { append(replaced, "x"); },
       SameContentOutcome::Changed},
      {"kept file grew", bytes, bytes, [](auto& kept, auto&) { append(kept, "x"); },
       SameContentOutcome::Changed},
      {"replaced file gone", bytes, bytes, [](auto&, auto& replaced) { fs::remove(replaced); },
       SameContentOutcome::Changed},
      {"replaced path now a link to the kept file", bytes, bytes,
       [](auto& kept, auto& replaced) {
         // Following the link would lead to the kept file and find equal bytes, so the path itself
         // has to be examined.
         fs::remove(replaced);
         fs::create_symlink(kept, replaced);
       },
       SameContentOutcome::Changed},
      {"kept path now another file with the same bytes", bytes, bytes,
       [&bytes](auto& kept, auto&) {
         // Written under another name while the old file still exists, so the two cannot have the
         // same inode. Removing first and then creating could hand the old number out again.
         const std::string fresh = kept + ".new";
         std::ofstream(fresh, std::ios::binary) << bytes;
         fs::rename(fresh, kept);
       },
       SameContentOutcome::Changed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const std::string kept = dir.writeFile("a.bin", c.keptBytes);
    const std::string replaced = dir.writeFile("b.bin", c.replacedBytes);
    // Both records are taken before the change, so they describe files that may no longer be there
    // when the call gets them.
    const RecordedFile keptRecord = recorded(kept);
    const RecordedFile replacedRecord = recorded(replaced);
    c.change(kept, replaced);
    // Describes the path after the change, since that is the state a refusal must preserve. It
    // stays zeroed when the file was removed, and expectUntouched returns before using it then.
    struct stat before {};
    ::lstat(replaced.c_str(), &before);
    const std::string replacedNow = test::fileContents(replaced);

    const SameContentResult result = ReplaceWithHardLink(keptRecord, replacedRecord);

    EXPECT_EQ(result.outcome, c.expected);
    // A refusal frees nothing, whatever its reason.
    EXPECT_EQ(result.bytes, 0);
    expectUntouched(dir, kept, replaced, before.st_ino, replacedNow);
  }
}

TEST(HardLinkReplacement, AChangeBetweenTheLastCheckAndTheActIsRefused) {
  const std::string bytes = patterned(64 * 1024);
  struct Case {
    const char* name;
    std::function<void(const std::string& replaced)> change;
    SameContentOutcome expected;
  };
  // The first case changes nothing and must succeed, which shows that the hook by itself is not
  // what causes the refusals.
  const std::vector<Case> cases = {
      {"nothing changes", [](const std::string&) {}, SameContentOutcome::Done},
      {"replaced file grows", [](const std::string& replaced) { append(replaced, "late"); },
       SameContentOutcome::Changed},
      {"another file with the same bytes takes the path",
       [&bytes](const std::string& replaced) {
         std::ofstream(replaced + ".new", std::ios::binary) << bytes;
         fs::rename(replaced + ".new", replaced);
       },
       SameContentOutcome::Changed},
      {"replaced file removed", [](const std::string& replaced) { fs::remove(replaced); },
       SameContentOutcome::Changed},
      // The link is made by the kept path: it must still name the file compared.
      {"another file with the same bytes takes the kept path",
       [&bytes](const std::string& replaced) {
         // The hook is given only the replaced path, so the kept one is worked out from it: the
         // same folder with a.bin as the name.
         const std::string kept = fs::path(replaced).replace_filename("a.bin").string();
         std::ofstream(kept + ".new", std::ios::binary) << bytes;
         fs::rename(kept + ".new", kept);
       },
       SameContentOutcome::Changed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const std::string kept = dir.writeFile("a.bin", bytes);
    const std::string replaced = dir.writeFile("b.bin", bytes);
    std::vector<std::string> hookedPaths;
    // Stays 0 when the change removes the file; expectUntouched then finds no file and does not
    // compare it.
    ino_t inodeLeft = 0;
    std::string bytesLeft;
    // Runs within ReplaceWithHardLink, after both files have passed the earlier checks. It first
    // makes the change and then notes what the path holds, so the later comparison is against the
    // changed state and not the original one.
    const ScopedBeforeActHook hook([&](const std::string& path) {
      hookedPaths.push_back(path);
      c.change(path);
      struct stat st {};
      if (::lstat(path.c_str(), &st) == 0) inodeLeft = st.st_ino;
      bytesLeft = test::fileContents(path);
    });

    const SameContentResult result = ReplaceWithHardLink(recorded(kept), recorded(replaced));

    EXPECT_EQ(result.outcome, c.expected);
    // The hook fires exactly once and is given the path to be replaced, whether the act then
    // succeeds or is refused.
    EXPECT_EQ(hookedPaths, std::vector<std::string>{replaced});
    // A success cannot go through expectUntouched, which demands that the kept file has a single
    // name.
    if (c.expected == SameContentOutcome::Done) {
      EXPECT_EQ(statOf(replaced).st_ino, statOf(kept).st_ino);
      EXPECT_TRUE(leftovers(dir.path()).empty());
    } else {
      expectUntouched(dir, kept, replaced, inodeLeft, bytesLeft);
    }
  }
}

TEST(HardLinkReplacement, AKeptFileChangedWhileTheBytesWereComparedIsRefused) {
  const std::string bytes = patterned(64 * 1024);
  struct Case {
    const char* name;
    std::function<void(const std::string& kept)> change;
  };
  const std::vector<Case> cases = {
      // The same inode and size: only its times tell that these are no longer the bytes compared.
      {"rewritten in place",
       [](const std::string& kept) {
         // Opening for both reading and writing does not truncate, so one byte at offset 100 is
         // overwritten and the size stays 65536.
         std::fstream file(kept, std::ios::binary | std::ios::in | std::ios::out);
         file.seekp(100);
         file.put('X');
       }},
      {"grown", [](const std::string& kept) { append(kept, "late"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const std::string kept = dir.writeFile("a.bin", bytes);
    const std::string replaced = dir.writeFile("b.bin", bytes);
    // Recorded before the hook can run, so the record describes the bytes that get compared and
    // not the rewritten ones.
    const RecordedFile keptRecord = recorded(kept);
    const ino_t replacedInode = statOf(replaced).st_ino;
    // Acts at the Compared step, when the bytes have already been found alike; a change here can
    // only be noticed by looking at the kept file again.
    SetHardLinkStepHook([&](HardLinkStep step) {
      if (step == HardLinkStep::Compared) c.change(kept);
    });
    const SameContentResult result = ReplaceWithHardLink(keptRecord, recorded(replaced));
    // The hook refers to variables of this round, so it has to be cleared before they go out of
    // scope.
    SetHardLinkStepHook({});
    EXPECT_EQ(result.outcome, SameContentOutcome::Changed);
    // The bytes given are those of the replaced file, which nobody changed; the kept file now
    // holds others.
    expectUntouched(dir, kept, replaced, replacedInode, bytes);
  }
}

TEST(HardLinkReplacement, AReplacementEndedAtAnyStepLeavesBothFilesAndTheNextLeavesNothingOver) {
  const std::string bytes = patterned(64 * 1024);
  for (const HardLinkStep step : {HardLinkStep::Compared, HardLinkStep::Linked, HardLinkStep::Replaced}) {
    SCOPED_TRACE(static_cast<int>(step));
    test::TempDir dir;
    const std::string kept = dir.writeFile("a.bin", bytes);
    const std::string replaced = dir.writeFile("b.bin", bytes);
    // A third file with the same bytes, used for the replacement that follows the interrupted one.
    const std::string next = dir.writeFile("c.bin", bytes);
    // Ended as a kill ends it: no cleanup, no destructors.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Set in the child only. If the step is never reached, the child goes on to exit with 1 and
      // the parent's assertion on the status fails.
      SetHardLinkStepHook([step](HardLinkStep reached) {
        if (reached == step) ::_exit(0);
      });
      ReplaceWithHardLink(recorded(kept), recorded(replaced));
      ::_exit(1);
    }
    int status = 0;
    // Reaping the child also matters for what follows: its pid then belongs to no process, so a
    // name carrying it can be recognised as left over.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "stopped at the step";
    EXPECT_TRUE(test::fileContents(kept) == bytes);
    EXPECT_TRUE(test::fileContents(replaced) == bytes);
    // The path changes hands in one step: before Replaced it still names its old file, from then
    // on the kept one, and its bytes read the same at either side.
    EXPECT_EQ(statOf(replaced).st_ino == statOf(kept).st_ino, step == HardLinkStep::Replaced);
    const std::vector<std::string> left = leftovers(dir.path());
    // The fresh name exists only between linking and replacing. At Compared it has not been made
    // yet, and at Replaced it is already gone.
    ASSERT_EQ(left.size(), step == HardLinkStep::Linked ? 1u : 0u);
    if (!left.empty()) {
      // The name carries the pid of the process that made it, set between dashes so that 12 is not
      // found inside 123.
      EXPECT_NE(left[0].find("-" + std::to_string(child) + "-"), std::string::npos) << left[0];
      EXPECT_EQ(statOf(left[0]).st_ino, statOf(kept).st_ino) << "a second name of the kept file";
    }

    // The next replacement in that folder, in this process.
    ForgetSweptFolders();
    // Relies on the sweeping memory having just been cleared: a folder already noted as swept
    // would not be searched again, and the leftover would stay.
    EXPECT_EQ(ReplaceWithHardLink(recorded(kept), recorded(next)).outcome, SameContentOutcome::Done);
    EXPECT_TRUE(leftovers(dir.path()).empty());
    EXPECT_TRUE(test::fileContents(kept) == bytes);
    // After a stop at Replaced the kept file has three names, a.bin, b.bin and c.bin. After the
    // other stops it has two, a.bin and c.bin, as the leftover name no longer counts.
    EXPECT_EQ(statOf(kept).st_nlink, step == HardLinkStep::Replaced ? 3u : 2u);
  }
}

TEST(HardLinkReplacement, AnotherFileSystemIsRefused) {
  if (!test::runningAsRoot()) GTEST_SKIP() << "mounting a tmpfs and a bind mount needs root";
  struct Case {
    const char* name;
    bool bind;  // a bind mount: the same file system (device) reached through another mount
  };
  // Comparing device numbers finds the tmpfs but not the bind mount, where both sides report the
  // same device. Linux still refuses a link between two mounts, with EXDEV, and both cases must
  // end in the same outcome.
  for (const Case c : {Case{"tmpfs", false}, Case{"bind mount", true}}) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const std::string source = dir.makeDir("source");
    const std::string mountPoint = dir.makeDir("mounted");
    // A bind mount takes a folder as its source and neither a type nor a size, while tmpfs takes
    // any label as its source and needs both other arguments here.
    const test::ScopedMount mount(c.bind ? source.c_str() : "ombrell-test", mountPoint,
                                  c.bind ? nullptr : "tmpfs", c.bind ? MS_BIND : 0,
                                  c.bind ? nullptr : "size=1m");
    if (!mount.mounted()) GTEST_SKIP() << "cannot mount a " << c.name << " here: " << mount.refusal();
    // Written after mounting, so a.bin lies inside the mount and b.bin outside it.
    const std::string kept = dir.writeFile("mounted/a.bin", "same bytes");
    const std::string replaced = dir.writeFile("b.bin", "same bytes");
    const ino_t replacedInode = statOf(replaced).st_ino;

    const SameContentResult result = ReplaceWithHardLink(recorded(kept), recorded(replaced));

    EXPECT_EQ(result.outcome, SameContentOutcome::OtherFileSystem);
    EXPECT_EQ(RefusalReason(result), "別のファイルシステムにあります");
    EXPECT_EQ(statOf(replaced).st_ino, replacedInode);
    EXPECT_EQ(statOf(kept).st_nlink, 1u);
    EXPECT_TRUE(leftovers(dir.path()).empty());
  }
}

TEST(HardLinkReplacement, AReadOnlyFolderIsRefusedAsPermission) {
  // Permission bits do not hold root back, so the refusal can only be seen by an ordinary user; a
  // true result ends this run here.
  if (test::rerunWithoutRootRights()) return;  // root writes into read-only folders
  test::TempDir dir;
  const std::string kept = dir.writeFile("writable/a.bin", "same bytes");
  const std::string replaced = dir.writeFile("readonly/b.bin", "same bytes");
  const ino_t replacedInode = statOf(replaced).st_ino;
  // Without write permission on the folder no name can be added or replaced in it, even though the
  // file itself may still be read and compared.
  fs::permissions(dir / "readonly", fs::perms::owner_read | fs::perms::owner_exec);

  const SameContentResult result = ReplaceWithHardLink(recorded(kept), recorded(replaced));

  EXPECT_EQ(result.outcome, SameContentOutcome::PermissionDenied);
  EXPECT_EQ(RefusalReason(result), "アクセスが拒否されました");
  EXPECT_EQ(statOf(replaced).st_ino, replacedInode);
  EXPECT_EQ(statOf(kept).st_nlink, 1u);
}

TEST(HardLinkReplacement, TheLinkLimitIsRefused) {
  test::TempDir dir;
  const std::string kept = dir.writeFile("a.bin", "same bytes");
  const std::string replaced = dir.writeFile("b.bin", "same bytes");
  // The many names go into a folder of their own, which keeps the one searched for leftovers
  // small.
  const std::string links = dir.makeDir("links");
  // ext4 allows 65,000 names of one file, Btrfs 65,535; tmpfs and others have no limit worth reaching.
  constexpr int kTries = 70000;
  int made = 0;
  // Stops at the first link refused, which leaves the kept file with made + 1 names, its own
  // included.
  for (; made < kTries; ++made)
    if (::link(kept.c_str(), (links + "/" + std::to_string(made)).c_str()) != 0) break;
  if (made == kTries)
    GTEST_SKIP() << "no limit of names per file within " << kTries << " on this file system";
  // Still the errno of the link that failed, as no other call comes between. Any other reason,
  // such as a full disk, must not pass for the limit.
  ASSERT_EQ(errno, EMLINK);
  const ino_t replacedInode = statOf(replaced).st_ino;

  const SameContentResult result = ReplaceWithHardLink(recorded(kept), recorded(replaced));

  // The limit has an outcome of its own, apart from a lack of permission, and the replaced file
  // keeps its inode.
  EXPECT_EQ(result.outcome, SameContentOutcome::LinkLimit);
  EXPECT_EQ(statOf(replaced).st_ino, replacedInode);
  EXPECT_TRUE(leftovers(dir.path()).empty());
}

TEST(HardLinkReplacement, ReplacesAFileDeeperThanThePathLimit) {
  test::TempDir dir;
  // Each level adds 200 characters and a separator, so 24 levels give 24 × 201 = 4824, past the
  // 4096 bytes Linux accepts in one path.
  constexpr int kLevels = 24;
  const test::DeepChain deep(kLevels, test::DeepChain::Files::None,
                             {.folder = std::string(200, 'd'), .in = dir.path()});
  ASSERT_GT(deep.folder(kLevels).size(), 4096u);
  const std::string bytes = patterned(10000);
  const std::string kept = dir.writeFile("a.bin", bytes);
  // A path this long is refused by calls that take it whole, so the file is written, and later
  // examined, through the chain's own methods and not through statOf or leftovers.
  const std::string replaced = deep.writeFile(kLevels, "b.bin", bytes);

  const SameContentResult result = ReplaceWithHardLink(recorded(kept), recorded(replaced));

  EXPECT_EQ(result.outcome, SameContentOutcome::Done);
  EXPECT_EQ(deep.inodeAt(kLevels, "b.bin"), statOf(kept).st_ino);
  // The full listing of the deepest folder takes the place of leftovers here: b.bin alone means
  // that no fresh name stayed behind.
  EXPECT_EQ(deep.namesAt(kLevels), std::vector<std::string>{"b.bin"});
}

}  // namespace
}  // namespace ombrell::fileop
