// A run over pairs of files with the same bytes: the progress of the file operations with its
// cancel between pairs, every pair's outcome handed back (none shown), and the run's own changes to
// a file not mistaken for a change since the search.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/core/FileIdentity.h"
#include "platform/fileop/core/SameContentRun.h"
#include "tests/support/SameContentFiles.h"
#include "tests/support/SameContentPrinting.h"
#include "tests/support/ScriptedFileOperationDialogs.h"
#include "tests/support/TempDir.h"

namespace ombrell::fileop {
namespace {

namespace fs = std::filesystem;

using test::inodeOf;
using test::recorded;

std::vector<SameContentOutcome> outcomesOf(const SameContentRunResult& run) {
  std::vector<SameContentOutcome> outcomes;
  for (const SameContentResult& result : run.results)
    outcomes.push_back(result.outcome);
  return outcomes;
}

// One group: a.txt is kept, the others are to be made one with it. d.txt is a second name of c.txt.
class SameContentRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kept = dir.writeFile("a.txt", kBytes);
    b = dir.writeFile("b.txt", kBytes);
    c = dir.writeFile("c.txt", kBytes);
    d = dir / "d.txt";
    fs::create_hard_link(c, d);
    // All recorded before anything is done, as a search records them.
    pairs = {{recorded(kept), recorded(b)}, {recorded(kept), recorded(c)}, {recorded(kept), recorded(d)}};
  }

  static constexpr const char* kBytes = "the same bytes in every file of the group";
  test::TempDir dir;
  std::string kept, b, c, d;
  std::vector<SameContentPair> pairs;
  ScriptedFileOperationDialogs dialogs;
};

TEST_F(SameContentRunTest, EveryPairIsReplacedWithProgressAndTheBytesFreedAddUp) {
  const SameContentRunResult run = RunSameContentAct(SameContentAct::HardLink, pairs, dialogs);

  using O = SameContentOutcome;
  EXPECT_EQ(outcomesOf(run), (std::vector<O>{O::Done, O::Done, O::Done}));
  EXPECT_FALSE(run.cancelled);
  EXPECT_EQ(run.done, 3);
  // b.txt frees its bytes; c.txt frees nothing while d.txt still names its inode, d.txt then does.
  const auto size = static_cast<int64_t>(std::string(kBytes).size());
  EXPECT_EQ(run.results[1].bytes, 0);
  EXPECT_EQ(run.bytes, 2 * size);
  for (const std::string& path : {b, c, d})
    EXPECT_EQ(inodeOf(path), inodeOf(kept)) << path;
  EXPECT_EQ(dialogs.progressTitles, std::vector<std::string>{"ハードリンクに置き換えています..."});
  EXPECT_EQ(dialogs.progressNames, (std::vector<std::string>{b, c, d}));
  EXPECT_TRUE(dialogs.errors.empty());
  EXPECT_TRUE(dialogs.confirmations.empty());
}

TEST_F(SameContentRunTest, ACancelStopsTheRunBeforeTheNextPair) {
  dialogs.cancelAfterSteps = 2;  // the cancel is seen as the second pair's step is shown
  const ino_t cInode = inodeOf(c);

  const SameContentRunResult run = RunSameContentAct(SameContentAct::HardLink, pairs, dialogs);

  using O = SameContentOutcome;
  EXPECT_EQ(outcomesOf(run), (std::vector<O>{O::Done, O::Cancelled, O::Cancelled}));
  EXPECT_TRUE(run.cancelled);
  EXPECT_EQ(run.done, 1);
  EXPECT_EQ(inodeOf(b), inodeOf(kept));
  EXPECT_EQ(inodeOf(c), cInode);
  EXPECT_EQ(inodeOf(d), cInode);
}

TEST_F(SameContentRunTest, RefusalsAreHandedBackAndTheRunGoesOn) {
  std::string differing(kBytes);
  differing.back() = '!';
  std::ofstream(b, std::ios::trunc) << differing;
  pairs[0].other = recorded(b);  // recorded with its bytes of the same size

  const SameContentRunResult run = RunSameContentAct(SameContentAct::HardLink, pairs, dialogs, "独自の題");

  using O = SameContentOutcome;
  EXPECT_EQ(outcomesOf(run), (std::vector<O>{O::BytesDiffer, O::Done, O::Done}));
  EXPECT_EQ(RefusalReason(run.results[0]), "内容が一致しません");
  EXPECT_EQ(test::fileContents(b), differing);
  EXPECT_EQ(dialogs.progressTitles, std::vector<std::string>{"独自の題"});
  EXPECT_TRUE(dialogs.errors.empty());
}

TEST_F(SameContentRunTest, AChangeByAnotherHandDuringTheRunIsStillRefused) {
  // Once the first pair is done, someone else appends to the kept file.
  dialogs.onStep = [&](const std::string& name) {
    if (name == c) std::ofstream(kept, std::ios::app) << " and more";
  };
  const ino_t cInode = inodeOf(c);

  const SameContentRunResult run = RunSameContentAct(SameContentAct::HardLink, pairs, dialogs);

  using O = SameContentOutcome;
  EXPECT_EQ(outcomesOf(run), (std::vector<O>{O::Done, O::Changed, O::Changed}));
  EXPECT_EQ(inodeOf(c), cInode);
  EXPECT_EQ(inodeOf(d), cInode);
}

TEST_F(SameContentRunTest, AGuardIsAskedBeforeEachPairWithTheRunsOwnChangesAndWhatItRefusesIsLeft) {
  std::vector<std::size_t> asked;
  std::vector<FileIdentity> keptAsExpected;
  const FileIdentity keptRecorded = pairs[0].kept.identity;
  const ino_t cInode = inodeOf(c);
  const SameContentRunResult run = RunSameContentAct(
      SameContentAct::HardLink, pairs, dialogs, {}, [&](std::size_t pair, const OwnChanges& changes) {
        asked.push_back(pair);
        keptAsExpected.push_back(changes.Expected(keptRecorded));
        return pair != 1;
      });

  using O = SameContentOutcome;
  EXPECT_EQ(outcomesOf(run), (std::vector<O>{O::Done, O::NoKeptCopy, O::Done}));
  EXPECT_EQ(RefusalReason(run.results[1]), "残すはずのファイルが変更されたか見つかりません");
  ASSERT_EQ(asked, (std::vector<std::size_t>{0, 1, 2}));
  EXPECT_EQ(keptAsExpected[0], keptRecorded);
  EXPECT_EQ(keptAsExpected[1].links, 2u) << "b.txt is a name of the kept file now";
  EXPECT_EQ(inodeOf(b), inodeOf(kept));
  EXPECT_EQ(inodeOf(c), cInode) << "left as it was";
  EXPECT_EQ(inodeOf(d), inodeOf(kept));
  EXPECT_EQ(dialogs.progressNames, (std::vector<std::string>{b, c, d}));
}

TEST_F(SameContentRunTest, AFileChangedRightBeforeItsLinkLeavesTheKeptFileFitForTheNextPair) {
  // The kept file is linked under a fresh name, then b.txt turns out changed: the fresh name goes
  // again, and the next pairs still find the kept file as the run left it.
  const ScopedBeforeActHook hook([&](const std::string& path) {
    if (path == b) std::ofstream(b, std::ios::app) << "!";
  });

  const SameContentRunResult run = RunSameContentAct(SameContentAct::HardLink, pairs, dialogs);

  using O = SameContentOutcome;
  EXPECT_EQ(outcomesOf(run), (std::vector<O>{O::Changed, O::Done, O::Done}));
  EXPECT_NE(inodeOf(b), inodeOf(kept));
  EXPECT_EQ(inodeOf(c), inodeOf(kept));
  ASSERT_TRUE(run.results[0].keptAfter.has_value());
  EXPECT_EQ(run.results[0].keptAfter->links, 1u) << "the fresh name is gone again";
  EXPECT_EQ(run.results[2].keptAfter, CurrentIdentity(kept));
  for (const auto& entry : fs::directory_iterator(dir.path()))
    EXPECT_EQ(entry.path().filename().string().rfind(".ombrell-link-", 0), std::string::npos) << entry.path();
}

TEST_F(SameContentRunTest, SharedCopiesWhereTheFileSystemCannotShare) {
  if (test::canShareBlocks(dir.path()))
    GTEST_SKIP() << "the scratch folder is on a file system that shares blocks (Btrfs or XFS)";
  pairs.pop_back();  // d.txt is a name of c.txt

  const SameContentRunResult run = RunSameContentAct(SameContentAct::SharedCopy, pairs, dialogs);

  using O = SameContentOutcome;
  EXPECT_EQ(outcomesOf(run), (std::vector<O>{O::NotSupported, O::NotSupported}));
  EXPECT_EQ(run.bytes, 0);
  EXPECT_EQ(dialogs.progressTitles, std::vector<std::string>{"共有コピーにしています..."});
  EXPECT_NE(inodeOf(b), inodeOf(kept));
}

}  // namespace
}  // namespace ombrell::fileop
