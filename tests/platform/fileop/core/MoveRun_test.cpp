// Moving files each to a path of its own, on real files: within a file system and to another
// (tmpfs), a path already taken never replaced, a file changed since it was recorded left, and
// at every step of the way (the process ended there) one whole copy of the file under a name the
// user knows.
#include "platform/fileop/core/MoveRun.h"

#include "platform/core/FileSync.h"
#include "platform/core/OwnTemporaryName.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/SameContentFiles.h"
#include "tests/support/ScopedMount.h"
#include "tests/support/ScriptedFileOperationDialogs.h"
#include "tests/support/TempDir.h"

namespace ombrell::fileop {
namespace {

namespace fs = std::filesystem;
using test::patterned;
using test::recorded;

// Runs RunMove on real files and checks both what it reports and what is then on disk. Tests that
// cross file systems take a tmpfs folder from the fixture, or skip when none can be mounted; they
// record the sources, move them and compare names and bytes. Several install a step hook that acts
// at a chosen point of a move: it appends to the source, spoils the copy, makes flushes fail or
// kills a forked child. The hook outlives the run and refers to a test's locals, so a test that
// sets one in its own process clears it right after the run.
std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  // With the error code, a folder that cannot be opened gives an empty list instead of an
  // exception, so an empty result alone does not prove that the folder exists.
  for (const auto& entry : fs::directory_iterator(folder, error))
    names.push_back(entry.path().filename().string());
  // A directory is read in no fixed order; sorting lets the result be compared with a literal
  // list.
  std::sort(names.begin(), names.end());
  return names;
}

class MoveRunTest : public ::testing::Test {
 protected:
  // Goes through the fixture's dialogs, so a test can script a cancel beforehand and read the
  // progress afterwards. Without a guard an empty one is passed.
  MoveRunResult move(const std::vector<MoveItem>& items, const ItemGuard& guard = {}) {
    return RunMove(items, dialogs, guard);
  }
  // A folder on another file system (a tmpfs of its own); empty when none can be mounted here.
  std::string otherFileSystem() {
    // Kept in the fixture, not in a local, so that the mount outlasts this call and refusal() can
    // still be read for the skip message when mounting failed.
    tmpfs_ = std::make_unique<test::ScopedTmpfs>(dir.makeDir("other"));
    return tmpfs_->mounted() ? dir / "other" : std::string();
  }

  // Declared before tmpfs_ and so destroyed after it: the tmpfs goes before the folder it is
  // mounted in is cleaned up.
  test::TempDir dir;
  ScriptedFileOperationDialogs dialogs;
  std::unique_ptr<test::ScopedTmpfs> tmpfs_;
};

TEST_F(MoveRunTest, EachFileGoesToItsPathWithinAndAcrossFileSystemsWithItsFoldersMade) {
  const std::string across = otherFileSystem();
  if (across.empty()) GTEST_SKIP() << tmpfs_->refusal();
  const std::string bytes = patterned(3 * 1024 * 1024 + 5);  // copied in more than one piece
  const std::string near = dir.writeFile("from/a/near.bin", bytes);
  const std::string far = dir.writeFile("from/b/far.bin", bytes);
  ::chmod(far.c_str(), 0640);
  // The value is two characters of three UTF-8 bytes each, hence the size 6 here and the 6
  // expected from getxattr on the moved file.
  ASSERT_EQ(::setxattr(far.c_str(), "user.comment", "原本", 6, 0), 0);
  // Taken before the move, since the source path is gone afterwards. chmod and setxattr leave the
  // modification time alone, so this is the time the copy has to carry.
  const struct stat before = [&] {
    struct stat st {};
    ::stat(far.c_str(), &st);
    return st;
  }();
  // One run holds both kinds of move: the first target is in the same scratch folder as its
  // source, the second on the tmpfs. Neither target folder exists yet.
  const std::vector<MoveItem> items = {{recorded(near), dir / "to/a/near.bin"},
                                       {recorded(far), across + "/b/c/far.bin"}};

  const MoveRunResult run = move(items);

  ASSERT_EQ(run.results.size(), 2u);
  EXPECT_EQ(run.done, 2);
  EXPECT_EQ(run.results[0].movedTo, dir / "to/a/near.bin");
  EXPECT_EQ(run.results[1].movedTo, across + "/b/c/far.bin");
  EXPECT_FALSE(test::pathExists(near));
  EXPECT_FALSE(test::pathExists(far));
  EXPECT_TRUE(test::fileContents(dir / "to/a/near.bin") == bytes);
  const std::string moved = across + "/b/c/far.bin";
  EXPECT_TRUE(test::fileContents(moved) == bytes);
  struct stat after {};
  ASSERT_EQ(::stat(moved.c_str(), &after), 0);
  // Mode, modification time to the nanosecond and the extended attribute do not come with the
  // bytes; a move across file systems has to set them on the new file.
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  char comment[16] = {};
  EXPECT_EQ(::getxattr(moved.c_str(), "user.comment", comment, sizeof comment), 6);
  EXPECT_EQ(namesIn(across + "/b/c"), std::vector<std::string>{"far.bin"}) << "no temporary left";
  EXPECT_EQ(dialogs.progressTitles, std::vector<std::string>{"移動しています..."});
  // Progress names the source paths, in the order of the items, not the targets.
  EXPECT_EQ(dialogs.progressNames, (std::vector<std::string>{near, far}));
}

TEST_F(MoveRunTest, APathAlreadyTakenIsNeverReplaced) {
  const std::string across = otherFileSystem();
  if (across.empty()) GTEST_SKIP() << tmpfs_->refusal();
  // The same expectations hold for a target in the scratch folder and for one on the tmpfs, so
  // both ways of moving must step aside for a taken name.
  for (const std::string& to : {dir.makeDir("here"), across}) {
    SCOPED_TRACE(to);
    const std::string first = dir.writeFile("from/x/report.txt", "first");
    const std::string second = dir.writeFile("from/y/report.txt", "second");
    const std::string noExtension = dir.writeFile("from/z/README", "third");
    std::ofstream(to + "/report.txt") << "already there";
    std::ofstream(to + "/README") << "already there";

    // Two items ask for the same taken path. The first gets "report (2).txt"; that name is then
    // taken too, so the second gets "report (3).txt". Names used up by the run itself count like
    // those that were there before.
    const MoveRunResult run = move({{recorded(first), to + "/report.txt"},
                                    {recorded(second), to + "/report.txt"},
                                    {recorded(noExtension), to + "/README"}});

    EXPECT_EQ(run.done, 3);
    EXPECT_EQ(run.results[0].movedTo, to + "/report (2).txt");
    EXPECT_EQ(run.results[1].movedTo, to + "/report (3).txt");
    // With no extension to keep at the end, the number goes after the whole name.
    EXPECT_EQ(run.results[2].movedTo, to + "/README (2)");
    EXPECT_EQ(test::fileContents(to + "/report.txt"), "already there");
    EXPECT_EQ(test::fileContents(to + "/report (2).txt"), "first");
    EXPECT_EQ(test::fileContents(to + "/report (3).txt"), "second");
  }
}

TEST_F(MoveRunTest, AFileNotAsRecordedOrRefusedByTheGuardStaysWhereItIs) {
  const std::string across = otherFileSystem();
  if (across.empty()) GTEST_SKIP() << tmpfs_->refusal();
  struct Case {
    const char* name;
    std::function<void(const std::string& source)> change;  // after it was recorded
    bool guardRefuses;
    MoveOutcome expected;
  };
  const std::vector<Case> cases = {
      {"grown", [](const std::string& source) { std::ofstream(source, std::ios::app) << "more"; }, false,
       MoveOutcome::Changed},
      {"gone", [](const std::string& source) { fs::remove(source); }, false, MoveOutcome::Changed},
      {"another file in its place",
       [](const std::string& source) {
         // The replacement has the same bytes and length but is another inode, so comparing
         // contents could not tell them apart: the recorded identity has to.
         std::ofstream(source + ".new") << "same bytes";
         fs::rename(source + ".new", source);
       },
       false, MoveOutcome::Changed},
      {"its group keeps no other copy", [](const std::string&) {}, true, MoveOutcome::NoKeptCopy},
  };
  for (const std::string& to : {dir / "here", across}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " to " + to);
      const std::string source = dir.writeFile("from/file.txt", "same bytes");
      const RecordedFile record = recorded(source);
      c.change(source);
      // Looked up after the change, as the expectation is that the move leaves things as it found
      // them: in the "gone" case there is no source before or after.
      const bool existed = test::pathExists(source);
      const std::string bytesNow = test::fileContents(source);
      std::vector<std::size_t> asked;

      // The guard notes each index it is asked about, which shows whether it was reached at all as
      // well as what it answered.
      const MoveRunResult run = move({{record, to + "/file.txt"}}, [&](std::size_t index, const OwnChanges&) {
        asked.push_back(index);
        return !c.guardRefuses;
      });

      ASSERT_EQ(run.results.size(), 1u);
      EXPECT_EQ(run.results[0].outcome, c.expected);
      EXPECT_EQ(run.done, 0);
      EXPECT_FALSE(test::pathExists(to + "/file.txt"));
      EXPECT_EQ(test::pathExists(source), existed);
      if (existed) {
        EXPECT_EQ(test::fileContents(source), bytesNow);
      }
      // A file that no longer matches its record is turned down before the guard is asked, so the
      // count is 0 for the three changed cases and 1 for the refused one.
      EXPECT_EQ(asked.size(), c.expected == MoveOutcome::Changed ? 0u : 1u) << "the guard after the look";
      // Clears the way for the next case; where the case itself removed the file, this does
      // nothing.
      fs::remove(source);
    }
  }
  // A target equal to the source must fail without touching the file. Treated as an ordinary taken
  // path, it would end up renamed to a numbered name.
  const std::string source = dir.writeFile("from/same.txt", "x");
  EXPECT_EQ(move({{recorded(source), source}}).results[0].outcome, MoveOutcome::Failed);
  EXPECT_EQ(test::fileContents(source), "x");
}

TEST_F(MoveRunTest, AFileWrittenToWhileItIsCopiedAcrossStaysWhole) {
  const std::string across = otherFileSystem();
  if (across.empty()) GTEST_SKIP() << tmpfs_->refusal();
  // Placed is the late case: the copy already has its final name when the source grows, so the
  // move has to take it back, not just drop a temporary.
  for (const MoveStep step : {MoveStep::Copied, MoveStep::Compared, MoveStep::Placed}) {
    SCOPED_TRACE(static_cast<int>(step));
    const std::string source = dir.writeFile("from/file.bin", patterned(100000));
    SetMoveStepHook([&](MoveStep at, const std::string&) {
      if (at == step) std::ofstream(source, std::ios::app) << "late";
    });
    const MoveRunResult run = move({{recorded(source), across + "/file.bin"}});
    // The hook holds references to step and source, which end with this round of the loop.
    SetMoveStepHook({});

    EXPECT_EQ(run.results[0].outcome, MoveOutcome::Changed);
    // The source must hold the 100000 bytes and the 4 appended ones. Had the move gone on to
    // remove it, "late" would be lost, as the copy was made without it.
    EXPECT_TRUE(test::fileContents(source) == patterned(100000) + "late");
    EXPECT_TRUE(namesIn(across).empty()) << "neither the copy nor its temporary";
  }
}

TEST_F(MoveRunTest, ACopyThatDoesNotHoldTheOriginalsBytesIsNeverPlaced) {
  const std::string across = otherFileSystem();
  if (across.empty()) GTEST_SKIP() << tmpfs_->refusal();
  const std::string bytes = patterned(300000);
  const std::string source = dir.writeFile("from/file.bin", bytes);
  // Something spoils the copy on its way to the disk: one byte of the temporary flipped.
  SetMoveStepHook([&](MoveStep at, const std::string&) {
    // At this step the copy is written and flushed but not yet compared, so the damage can be
    // found only by reading the copy back.
    if (at != MoveStep::Synced) return;
    for (const std::string& name : namesIn(across)) {
      std::fstream copy(across + "/" + name, std::ios::in | std::ios::out | std::ios::binary);
      copy.seekp(200000);
      // Flipping the lowest bit keeps the length at 300000, so a check of sizes would pass; only a
      // comparison of the bytes notices.
      copy.put(static_cast<char>(bytes[200000] ^ 1));
    }
  });
  const MoveRunResult run = move({{recorded(source), across + "/file.bin"}});
  SetMoveStepHook({});

  // Only success is ruled out here; which refusal is reported is left open. The source and the
  // empty target folder are what matter.
  EXPECT_NE(run.results[0].outcome, MoveOutcome::Done);
  EXPECT_TRUE(test::fileContents(source) == bytes);
  EXPECT_TRUE(namesIn(across).empty());
}

TEST_F(MoveRunTest, ADiskThatRefusesTheFlushLeavesTheOriginalAndNoCopy) {
  const std::string across = otherFileSystem();
  if (across.empty()) GTEST_SKIP() << tmpfs_->refusal();
  // The copy's flush refused, then the flush of its folder once it has its name.
  for (const MoveStep from : {MoveStep::Copied, MoveStep::Synced}) {
    SCOPED_TRACE(static_cast<int>(from));
    const std::string source = dir.writeFile("from/file.bin", "whole bytes");
    // Flushes fail for as long as this holds a value, so the hook can switch the failure on in the
    // middle of a move.
    std::optional<FailFileSyncs> refused;
    SetMoveStepHook([&](MoveStep at, const std::string&) {
      if (at == from) refused.emplace(EIO);
      // Limits the first case to the copy's own flush: should the move get past it regardless, the
      // folder's flush would work and the move would end as Done, failing the test.
      if (at == MoveStep::Synced && from == MoveStep::Copied) refused.reset();
    });
    const MoveRunResult run = move({{recorded(source), across + "/file.bin"}});
    SetMoveStepHook({});
    // Ends the failure before the next round writes its files.
    refused.reset();
    EXPECT_EQ(run.results[0].outcome, MoveOutcome::Failed);
    EXPECT_EQ(run.results[0].error, EIO);
    EXPECT_EQ(test::fileContents(source), "whole bytes");
    // In the second case the copy already had its final name when the flush failed, so that name
    // has to be removed again as well.
    EXPECT_TRUE(namesIn(across).empty());
  }
}

TEST_F(MoveRunTest, ACopyTakenBackLeavesAFileThatTookItsNameMeanwhile) {
  const std::string across = otherFileSystem();
  if (across.empty()) GTEST_SKIP() << tmpfs_->refusal();
  const std::string source = dir.writeFile("from/file.bin", "original");
  // Two things happen once the copy is placed: the source grows, which makes the move take its
  // copy back, and another file is renamed over the copy's name. Removing by name alone would then
  // delete the other file.
  SetMoveStepHook([&](MoveStep at, const std::string&) {
    if (at != MoveStep::Placed) return;
    std::ofstream(source, std::ios::app) << " and more";
    std::ofstream(across + "/new.bin") << "someone else's";
    fs::rename(across + "/new.bin", across + "/file.bin");
  });
  const MoveRunResult run = move({{recorded(source), across + "/file.bin"}});
  SetMoveStepHook({});

  EXPECT_EQ(run.results[0].outcome, MoveOutcome::Changed);
  EXPECT_EQ(test::fileContents(source), "original and more");
  EXPECT_EQ(test::fileContents(across + "/file.bin"), "someone else's");
}

TEST_F(MoveRunTest, ACancelStopsBeforeTheNextFile) {
  const std::string a = dir.writeFile("from/a", "a");
  const std::string b = dir.writeFile("from/b", "b");
  dialogs.cancelAfterSteps = 2;  // キャンセル is pressed while the first file is at work
  const MoveRunResult run = move({{recorded(a), dir / "to/a"}, {recorded(b), dir / "to/b"}});
  // The first file is finished, not abandoned halfway; the second is reported as Cancelled and
  // keeps its place.
  EXPECT_TRUE(run.cancelled);
  EXPECT_EQ(run.results[0].outcome, MoveOutcome::Done);
  EXPECT_EQ(run.results[1].outcome, MoveOutcome::Cancelled);
  EXPECT_TRUE(test::pathExists(b));
}

// The process is ended by force right after each step: what is left on disk holds one whole copy
// under the file's own name or the name it was to take, and never a part of one under either.
TEST_F(MoveRunTest, EndedAfterAnyStepOneWholeCopyIsLeftUnderAKnownName) {
  const std::string across = otherFileSystem();
  if (across.empty()) GTEST_SKIP() << tmpfs_->refusal();
  const std::string bytes = patterned(2 * 1024 * 1024 + 3);
  struct Case {
    const char* name;
    std::string to;
    MoveStep step;
  };
  const std::vector<Case> cases = {
      {"within: renamed", dir / "to/file.bin", MoveStep::Placed},
      {"across: copied", across + "/file.bin", MoveStep::Copied},
      {"across: written through", across + "/file.bin", MoveStep::Synced},
      {"across: compared", across + "/file.bin", MoveStep::Compared},
      {"across: placed", across + "/file.bin", MoveStep::Placed},
      {"across: the original removed", across + "/file.bin", MoveStep::Removed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string source = dir.writeFile("from/file.bin", bytes);
    // Recorded before the fork, so the child moves the file from a record made in the parent.
    const RecordedFile record = recorded(source);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through SIGKILL or _exit, so it never runs the fixture's destructors, which
    // would take down the mount and folder the parent still needs.
    if (child == 0) {
      SetMoveStepHook([&c](MoveStep step, const std::string&) {
        if (step == c.step) ::raise(SIGKILL);
      });
      ScriptedFileOperationDialogs quiet;
      RunMove({{record, c.to}}, quiet);
      ::_exit(0);  // the step was never reached
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child that came to _exit(0) was not ended by a signal, so a case whose step is never
    // reached fails here instead of passing unnoticed.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the move never reached the step";

    const bool atSource = test::pathExists(source);
    const bool atTarget = test::pathExists(c.to);
    // Both may exist: after Placed across file systems the original is not yet removed. What must
    // not happen is that neither does.
    EXPECT_TRUE(atSource || atTarget);
    if (atSource) {
      EXPECT_TRUE(test::fileContents(source) == bytes) << "the original is whole";
    }
    if (atTarget) {
      EXPECT_TRUE(test::fileContents(c.to) == bytes) << "the copy under its name is whole";
    }
    // Before the copy is placed, its only name is a temporary one.
    if (c.step == MoveStep::Copied || c.step == MoveStep::Synced || c.step == MoveStep::Compared) {
      EXPECT_FALSE(atTarget);
    }
    // What the ended process left is swept by the next move into that folder.
    fs::remove(c.to);
    // Where the move got far enough to take the source away, it is written again so that the next
    // move has something to move.
    if (!atSource) dir.writeFile("from/file.bin", bytes);
    const std::string folder = fs::path(c.to).parent_path().string();
    // This process moves into the same tmpfs folder in several rounds. Without forgetting, that
    // folder could count as swept already and the killed child's temporary would stay.
    ForgetSweptFolders();
    EXPECT_EQ(RunMove({{recorded(source), c.to}}, dialogs).done, 1);
    // Shows two things at once: the leftover temporary is gone, and the file got its plain name
    // rather than a numbered one.
    EXPECT_EQ(namesIn(folder), std::vector<std::string>{"file.bin"});
    fs::remove(c.to);
  }
}

}  // namespace
}  // namespace ombrell::fileop
