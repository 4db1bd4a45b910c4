// Copies that already share their blocks, on a loop-mounted Btrfs: the run reads the extent map
// of the content groups' files, leaves their shared bytes out of what keeping one would free, and
// hides the groups that lie wholly on the same blocks where the settings say so.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/ResultGroups.h"
#include "engine/SearchRun.h"
#include "platform/core/ExtentMap.h"
#include "platform/fileop/core/SharedCopy.h"
#include "tests/support/SameContentFiles.h"
#include "tests/support/ScopedMount.h"
#include "tests/support/TempDir.h"

namespace ombrell {
namespace {

constexpr std::size_t kSize = 256 << 10;

class QuietHost : public TSearchHost, public TProgressDisplay {
 public:
  void SetRunning(bool) override {}
  void SetBusyCursor(bool) override {}
  void Pump() override {}
  void SetMax(int64_t) override {}
  void SetPosition(int64_t) override {}
};

class SharedBlocksOnBtrfs : public ::testing::Test {
 protected:
  void SetUp() override {
    btrfs_ = std::make_unique<test::LoopMountedBtrfs>(dir_ / "btrfs.img", dir_.makeDir("btrfs"));
    if (!btrfs_->mounted()) GTEST_SKIP() << btrfs_->refusal();
    ASSERT_EQ(test::fileSystemType(dir_ / "btrfs"), test::kBtrfsType);
  }
  void TearDown() override { btrfs_.reset(); }

  std::string file(const std::string& name, unsigned seed = 1) {
    return test::writeToDisk(dir_ / ("btrfs/" + name), test::patterned(kSize, seed));
  }
  void share(const std::string& kept, const std::string& other) {
    const fileop::SameContentResult result =
        fileop::ShareContent(test::recorded(kept), test::recorded(other));
    ASSERT_EQ(result.outcome, fileop::SameContentOutcome::Done) << fileop::RefusalReason(result);
    ASSERT_TRUE(test::allShared(test::extentsOf(other)));  // written back, so that the map tells
  }
  std::vector<std::string> search(const std::vector<std::string>& targets, bool hideShared) {
    TSearchInputs inputs;
    inputs.Targets = targets;
    inputs.Mode = smContentMatch;
    inputs.WholeFile = true;
    inputs.Results.HideSharedGroups = hideShared;
    run_.Execute(inputs, host_, host_, rows_);
    std::vector<std::string> shown;
    for (std::size_t row = 0; row < rows_.Count(); ++row)
      shown.emplace_back(rows_.Caption(row));
    return shown;
  }
  int64_t freed() const { return BytesFreedByKeepingOne(rows_, *GroupRows(rows_)); }

  test::TempDir dir_;
  std::unique_ptr<test::LoopMountedBtrfs> btrfs_;
  TSearchRun run_;
  QuietHost host_;
  TResultRows rows_;
};

TEST_F(SharedBlocksOnBtrfs, SharedCopiesFreeNothingAndTheirGroupHidesWhereTheSettingsSay) {
  const std::string a = file("a"), b = file("b"), c = file("c");
  share(a, b);
  EXPECT_EQ(search({a, b, c}, false), (std::vector<std::string>{a, b, c}));
  EXPECT_TRUE(rows_.BlocksShared(0));
  EXPECT_TRUE(rows_.BlocksShared(1));
  EXPECT_FALSE(rows_.BlocksShared(2));
  EXPECT_EQ(freed(), static_cast<int64_t>(kSize)) << "only c's blocks are its own";

  EXPECT_EQ(search({a, b}, false), (std::vector<std::string>{a, b}));
  EXPECT_EQ(freed(), 0);
  EXPECT_EQ(run_.LeftOut.sharedGroups, 0u);
  EXPECT_EQ(search({a, b}, true), std::vector<std::string>{});
  EXPECT_EQ(run_.LeftOut.sharedGroups, 1u);
  EXPECT_EQ(search({a, b, c}, true), (std::vector<std::string>{a, b, c})) << "c is a copy of its own";
}

TEST_F(SharedBlocksOnBtrfs, FilesThatEachShareTheirBlocksWithOthersAreNoSharedGroup) {
  const std::string a = file("a"), a2 = file("a2"), b = file("b"), b2 = file("b2");
  share(a, a2);
  share(b, b2);
  EXPECT_EQ(search({a, b}, true), (std::vector<std::string>{a, b})) << "a and b lie on blocks of their own";
  EXPECT_EQ(run_.LeftOut.sharedGroups, 0u);
  EXPECT_TRUE(rows_.BlocksShared(0));
  EXPECT_TRUE(rows_.BlocksShared(1));
  EXPECT_EQ(freed(), 0) << "either one going frees nothing: its blocks stay with its other copy";
}

TEST_F(SharedBlocksOnBtrfs, TheMapIsReadOnlyOfTheFileRecorded) {
  const std::string a = file("a"), b = file("b");
  share(a, b);
  const fileop::RecordedFile recorded = test::recorded(a);
  const std::optional<ExtentSummary> extents = SummariseExtents(a, recorded.identity);
  ASSERT_TRUE(extents);
  EXPECT_EQ(extents->sharedBytes, static_cast<int64_t>(kSize));
  EXPECT_EQ(extents->layout, SummariseExtents(b, test::recorded(b).identity)->layout);
  EXPECT_TRUE(MayShareBlocks(a));
  FileIdentity other = recorded.identity;
  ++other.inode;
  EXPECT_FALSE(SummariseExtents(a, other)) << "another file at the path now";
}

// A window stand-in that removes rows at one point of one phase of the run, as a command of the
// window could while the run keeps it alive.
class MeddlingHost : public QuietHost {
 public:
  TResultRows* rows = nullptr;
  int phases = 0;          // SetMax calls so far
  int meddleInPhase = -1;  // the phase and position after which the next pump removes the rows
  int64_t meddleAt = -1;
  std::vector<std::string> remove;
  void SetMax(int64_t) override { ++phases; }
  void SetPosition(int64_t position) override { armed_ = phases == meddleInPhase && position == meddleAt; }
  void Pump() override {
    if (!armed_) return;
    armed_ = false;
    rows->RemoveIf([this](std::size_t row) {
      return std::find(remove.begin(), remove.end(), std::string(rows->Caption(row))) != remove.end();
    });
  }

 private:
  bool armed_ = false;
};

TEST_F(SharedBlocksOnBtrfs, RowsRemovedWhileTheBlocksAreReadHideNoOtherGroup) {
  const std::string a = file("a"), b = file("b"), c = file("c", 2), d = file("d", 2);
  share(a, b);
  MeddlingHost host;
  host.rows = &rows_;
  TSearchInputs inputs;
  inputs.Targets = {a, b, c, d};
  inputs.Mode = smContentMatch;
  inputs.Results.HideSharedGroups = true;
  run_.Execute(inputs, host, host, rows_);
  ASSERT_EQ(rows_.Count(), 2u) << "a and b hidden";
  const int phases = host.phases;  // the last is the reading of the blocks
  // Before the last row is read, a and b leave the list: c and d now stand where a and b stood.
  host.phases = 0;
  host.meddleInPhase = phases;
  host.meddleAt = 3;
  host.remove = {a, b};
  run_.Execute(inputs, host, host, rows_);
  std::vector<std::string> shown;
  for (std::size_t row = 0; row < rows_.Count(); ++row)
    shown.emplace_back(rows_.Caption(row));
  EXPECT_EQ(shown, (std::vector<std::string>{c, d})) << "c and d are copies of their own";
  EXPECT_EQ(run_.LeftOut.sharedGroups, 0u);
}

TEST(SharedBlocksTest, AFifoPutAtThePathIsNeverWaitedOn) {
  test::TempDir dir;
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::optional<FileIdentity> recorded = CurrentIdentity(fifo);
  ASSERT_TRUE(recorded);
  auto done = std::make_shared<std::promise<bool>>();
  std::future<bool> answer = done->get_future();
  std::thread([fifo, file = *recorded, done] {
    done->set_value(SummariseExtents(fifo, file).has_value());
  }).detach();
  const bool inTime = answer.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  if (!inTime) ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK));  // lets the reader go
  ASSERT_TRUE(inTime) << "the open waited for a writer";
  EXPECT_FALSE(answer.get());
}

TEST(SharedBlocksTest, WhereFilesCannotShareBlocksTheirMapIsNotRead) {
  test::TempDir dir;
  const std::string a = test::writeToDisk(dir / "a", test::patterned(kSize));
  if (test::canShareBlocks(a)) GTEST_SKIP() << "the scratch folder can share blocks";
  EXPECT_FALSE(MayShareBlocks(a));
  EXPECT_FALSE(MayShareBlocks(dir / "nothing there"));
}

}  // namespace
}  // namespace ombrell
