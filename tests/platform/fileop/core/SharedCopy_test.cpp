// Shared copies on real file systems: on a loop-mounted Btrfs image the two files end up sharing
// their blocks and stay independent; where the file system cannot share (ext4, tmpfs), nothing
// changes and the outcome says so.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/core/FileIdentity.h"
#include "platform/fileop/core/SharedCopy.h"
#include "tests/support/SameContentFiles.h"
#include "tests/support/SameContentPrinting.h"
#include "tests/support/ScopedMount.h"
#include "tests/support/TempDir.h"
#include "tests/support/Unprivileged.h"

namespace ombrell::fileop {
namespace {

namespace fs = std::filesystem;
using test::allShared;
using test::Extent;
using test::extentsOf;
using test::noneShared;
using test::patterned;
using test::recorded;
using test::writeToDisk;

// Calls ShareContent on pairs of real files and checks its outcome, the bytes it counts, the
// files' contents and, through their extents, whether blocks are really shared. The Btrfs tests
// run on an image mounted for each test and skip when that is not possible; the last test covers
// file systems that cannot share. Files go through writeToDisk and are recorded before the call,
// as ShareContent compares against those records. Hooks step in just before the sharing or change
// the amount the kernel reports, to reach cases that timing alone would seldom give.
void overwriteAt(const std::string& path, off_t offset, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  // A failed ASSERT leaves only this helper, not the test that called it; the test is marked as
  // failed but runs on.
  ASSERT_GE(fd, 0);
  // The file is opened without truncating, so bytes outside the written range stay, and a write
  // inside the file keeps its size.
  EXPECT_EQ(::pwrite(fd, bytes.data(), bytes.size(), offset), static_cast<ssize_t>(bytes.size()));
  EXPECT_EQ(::fsync(fd), 0);
  ::close(fd);
}

class SharedCopyOnBtrfs : public ::testing::Test {
 protected:
  void SetUp() override {
    btrfs_ = std::make_unique<test::LoopMountedBtrfs>(dir_ / "btrfs.img", dir_.makeDir("btrfs"));
    // Skipping in SetUp keeps the test body from running, so the tests need no check of their own.
    if (!btrfs_->mounted()) GTEST_SKIP() << btrfs_->refusal();
    // Makes sure the folder really is the Btrfs mount; otherwise the tests would be looking at the
    // file system underneath.
    ASSERT_EQ(test::fileSystemType(dir_ / "btrfs"), test::kBtrfsType);
  }
  // Unmounts while dir_, which holds both the image and the mount point, still exists.
  void TearDown() override { btrfs_.reset(); }

  std::string onBtrfs(const std::string& name) const { return dir_ / ("btrfs/" + name); }

  test::TempDir dir_;
  std::unique_ptr<test::LoopMountedBtrfs> btrfs_;
};

TEST_F(SharedCopyOnBtrfs, TheFilesShareTheirBlocksAndStayIndependent) {
  // Several pieces of the call, and a tail that ends inside a block.
  const std::string bytes = patterned((40u << 20) + 1234);
  // Sharing goes in pieces of 16 MiB, so 40 MiB and 1234 bytes take three: 16, 16 and the
  // remaining 8 MiB with the tail. The tail is no multiple of a block, so the end of the file is
  // tested too.
  const std::string kept = writeToDisk(onBtrfs("a.bin"), bytes);
  const std::string other = writeToDisk(onBtrfs("b.bin"), bytes);
  // Checked beforehand, as the test would prove nothing if the blocks were already shared.
  ASSERT_TRUE(noneShared(extentsOf(other)));
  const RecordedFile otherRecord = recorded(other);

  const SameContentResult result = ShareContent(recorded(kept), otherRecord);

  ASSERT_EQ(result.outcome, SameContentOutcome::Done) << RefusalReason(result);
  EXPECT_EQ(result.bytes, static_cast<int64_t>(bytes.size()));
  const std::vector<Extent> keptExtents = extentsOf(kept);
  const std::vector<Extent> otherExtents = extentsOf(other);
  EXPECT_TRUE(allShared(keptExtents));
  EXPECT_TRUE(allShared(otherExtents));
  EXPECT_EQ(keptExtents, otherExtents);  // the very same blocks
  // Sharing swaps the blocks underneath but leaves the file the same one: its identity still
  // equals the record made before the call.
  EXPECT_EQ(CurrentIdentity(other), std::optional<FileIdentity>(otherRecord.identity));

  // Writing to one leaves the other as it was.
  overwriteAt(kept, 5, "changed");
  std::string edited = bytes;
  // "changed" is 7 bytes, so bytes 5 to 11 are replaced and the length stays. Btrfs writes them to
  // new blocks, which is why the other file keeps its old bytes.
  edited.replace(5, 7, "changed");
  EXPECT_TRUE(test::fileContents(kept) == edited) << kept;
  EXPECT_TRUE(test::fileContents(other) == bytes) << other;
}

TEST_F(SharedCopyOnBtrfs, BytesThatDifferAreNotShared) {
  const std::string bytes = patterned(3u << 20);
  std::string different = bytes;
  // The difference lies past 2 MiB in a file of 3 MiB, so it falls in the first and only piece. A
  // piece is shared whole or not at all, hence 0 bytes.
  different[(2u << 20) + 7] ^= 1;
  const std::string kept = writeToDisk(onBtrfs("a.bin"), bytes);
  const std::string other = writeToDisk(onBtrfs("b.bin"), different);

  const SameContentResult result = ShareContent(recorded(kept), recorded(other));

  EXPECT_EQ(result.outcome, SameContentOutcome::BytesDiffer);
  EXPECT_EQ(result.bytes, 0);
  EXPECT_TRUE(noneShared(extentsOf(other)));
  EXPECT_TRUE(test::fileContents(other) == different) << other;
}

TEST_F(SharedCopyOnBtrfs, ThePiecesBeforeADifferenceStayShared) {
  const std::string bytes = patterned(20u << 20);
  std::string different = bytes;
  different[(18u << 20) + 3] ^= 1;  // in the second piece
  const std::string kept = writeToDisk(onBtrfs("a.bin"), bytes);
  const std::string other = writeToDisk(onBtrfs("b.bin"), different);

  const SameContentResult result = ShareContent(recorded(kept), recorded(other));

  EXPECT_EQ(result.outcome, SameContentOutcome::BytesDiffer);
  // The files are 20 MiB: the piece from 0 to 16 MiB is equal and shared, the one from 16 to 20
  // MiB holds the difference at 18 MiB. The result is a refusal that still counts 16777216 bytes,
  // so a caller must not take BytesDiffer to mean that nothing was shared.
  EXPECT_EQ(result.bytes, 16 << 20);
  EXPECT_TRUE(test::fileContents(other) == different) << other;
}

TEST_F(SharedCopyOnBtrfs, AFileChangedSinceItWasRecordedIsRefused) {
  const std::string bytes = patterned(1u << 20);
  const std::string kept = writeToDisk(onBtrfs("a.bin"), bytes);
  const std::string other = writeToDisk(onBtrfs("b.bin"), bytes);
  // Recorded before the file is written again with 4 more bytes, so the record is out of date when
  // ShareContent gets it.
  const RecordedFile otherRecord = recorded(other);
  writeToDisk(other, bytes + "more");

  const SameContentResult result = ShareContent(recorded(kept), otherRecord);

  EXPECT_EQ(result.outcome, SameContentOutcome::Changed);
  EXPECT_TRUE(noneShared(extentsOf(other)));
}

TEST_F(SharedCopyOnBtrfs, TheKernelRefusesBytesChangedAfterTheLastCheck) {
  const std::string bytes = patterned(1u << 20);
  const std::string kept = writeToDisk(onBtrfs("a.bin"), bytes);
  const std::string other = writeToDisk(onBtrfs("b.bin"), bytes);
  std::vector<std::string> hooked;
  // The hook runs after the last comparison with the records, so only the kernel's own comparison
  // of the bytes can still notice the edit. That is why BytesDiffer is expected and not Changed.
  const ScopedBeforeActHook hook([&](const std::string& path) {
    hooked.push_back(path);
    overwriteAt(path, 100, "edited at the last moment");
  });

  const SameContentResult result = ShareContent(recorded(kept), recorded(other));

  EXPECT_EQ(hooked, std::vector<std::string>{other});
  EXPECT_EQ(result.outcome, SameContentOutcome::BytesDiffer);
  std::string edited = bytes;
  // The text is 25 bytes, written over bytes 100 to 124; the edit must survive in full.
  edited.replace(100, 25, "edited at the last moment");
  EXPECT_TRUE(test::fileContents(other) == edited) << other;
  EXPECT_TRUE(test::fileContents(kept) == bytes) << kept;
}

TEST_F(SharedCopyOnBtrfs, WhatTheKernelSaysItSharedIsWhatCounts) {
  // A file system that shares less per call than it is asked says how much it did: the rest is
  // asked for again from there; one that shares nothing and gives no reason has found the file
  // shorter than recorded.
  const std::string bytes = patterned(1u << 20);
  struct Case {
    const char* what;
    uint64_t firstAnswer;
    std::vector<uint64_t> offsets;
    SameContentOutcome outcome;
  };
  const Case cases[] = {
      {"a quarter", 256u << 10, {0, 256u << 10}, SameContentOutcome::Done},
      {"nothing", 0, {0}, SameContentOutcome::Changed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string kept = writeToDisk(onBtrfs(std::string("a-") + c.what), bytes);
    const std::string other = writeToDisk(onBtrfs(std::string("b-") + c.what), bytes);
    std::vector<uint64_t> offsets;
    SetSharedPieceHook([&](uint64_t offset, uint64_t, uint64_t& shared) {
      // The list is still empty only at the first request, so this has to come before the push;
      // later answers stay as the kernel gave them.
      if (offsets.empty()) shared = c.firstAnswer;
      offsets.push_back(offset);
    });
    const SameContentResult result = ShareContent(recorded(kept), recorded(other));
    // Cleared before offsets and the case it refers to go out of scope.
    SetSharedPieceHook({});
    EXPECT_EQ(result.outcome, c.outcome) << RefusalReason(result);
    EXPECT_EQ(offsets, c.offsets);
    if (c.outcome == SameContentOutcome::Done) {
      // The partial answers add up to the whole file: 262144 and then 786432 bytes make 1048576.
      EXPECT_EQ(result.bytes, static_cast<int64_t>(bytes.size()));
    }
    EXPECT_TRUE(test::fileContents(other) == bytes) << other;
  }
}

TEST_F(SharedCopyOnBtrfs, AnotherFileSystemIsRefused) {
  const std::string bytes = patterned(100000);
  const std::string kept = writeToDisk(onBtrfs("a.bin"), bytes);
  // Written beside the mount point, not inside it. The bytes are equal, so the file system is the
  // only ground for refusing.
  const std::string other = dir_.writeFile("b.bin", bytes);

  const SameContentResult result = ShareContent(recorded(kept), recorded(other));

  EXPECT_EQ(result.outcome, SameContentOutcome::OtherFileSystem);
}

TEST_F(SharedCopyOnBtrfs, AFileOfSomeoneElseIsRefusedAsPermission) {
  // Root's files, readable by everyone, shared by a user who may not write them.
  const std::string bytes = patterned(200000);
  const std::string kept = writeToDisk(onBtrfs("a.bin"), bytes);
  const std::string other = writeToDisk(onBtrfs("b.bin"), bytes);
  test::openToEveryone(dir_.path());
  // Recorded with root's rights, so the call without them gets good records and can only stumble
  // over the permission itself.
  const RecordedFile keptRecord = recorded(kept);
  const RecordedFile otherRecord = recorded(other);

  const std::optional<std::string> outcome = test::runWithoutRootRights([&] {
    const SameContentResult result = ShareContent(keptRecord, otherRecord);
    // Only a string comes back from the run without root rights, so the outcome's number and its
    // reason are packed into one.
    return std::to_string(static_cast<int>(result.outcome)) + " " + RefusalReason(result);
  });

  // No value means that the call gave no answer, which must not be read as a refusal.
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(*outcome, std::to_string(static_cast<int>(SameContentOutcome::PermissionDenied)) +
                          " アクセスが拒否されました");
  EXPECT_TRUE(noneShared(extentsOf(other)));
}

// Where blocks cannot be shared: the folder the tests run in (ext4 on most machines) and a tmpfs.
TEST(SharedCopy, AFileSystemWithoutSharingSaysSoAndChangesNothing) {
  struct Case {
    const char* name;
    bool tmpfs;
  };
  int ran = 0;
  std::string skipped;  // why each case that did not run was left out
  const auto skip = [&skipped](const std::string& why) {
    std::cout << why << "\n";
    // The reasons are joined with "; " for the skip message at the end.
    skipped += (skipped.empty() ? "" : "; ") + why;
  };
  for (const Case c : {Case{"scratch folder", false}, Case{"tmpfs", true}}) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const std::string folder = dir.makeDir("files");
    // Declared after dir, so it is unmounted before the folder is removed, also when continue
    // leaves the round early.
    std::optional<test::ScopedTmpfs> mount;
    if (c.tmpfs) {
      if (!test::runningAsRoot()) {
        skip("tmpfs case skipped: mounting needs root");
        continue;
      }
      mount.emplace(folder);
      if (!mount->mounted()) {
        skip("tmpfs case skipped: " + mount->refusal());
        continue;
      }
    }
    // On a scratch folder that can share blocks the expected NotSupported would be wrong, so the
    // case is left out there.
    if (test::canShareBlocks(folder)) {
      skip(std::string(c.name) + " case skipped: this file system can share blocks");
      continue;
    }
    // Counted only once the case has passed all the reasons for leaving it out.
    ++ran;
    const std::string bytes = patterned(300000);
    const std::string kept = writeToDisk(folder + "/a.bin", bytes);
    const std::string other = writeToDisk(folder + "/b.bin", bytes);
    const RecordedFile otherRecord = recorded(other);

    const SameContentResult result = ShareContent(recorded(kept), otherRecord);

    EXPECT_EQ(result.outcome, SameContentOutcome::NotSupported) << result.error;
    EXPECT_EQ(RefusalReason(result), "このファイルシステムは共有コピーに対応していません");
    EXPECT_EQ(result.bytes, 0);
    EXPECT_EQ(CurrentIdentity(other), std::optional<FileIdentity>(otherRecord.identity));
    EXPECT_TRUE(test::fileContents(other) == bytes) << other;
  }
  // If one case ran, the test counts as run and the other's reason is only printed. With none, it
  // is reported as skipped, as a pass would claim something that was not tested.
  if (ran == 0) GTEST_SKIP() << "no case ran: " << skipped;
}

}  // namespace
}  // namespace ombrell::fileop
