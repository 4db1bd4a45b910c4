// File systems told apart by their own identities.
#include "platform/core/FileSystemIdentity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "platform/core/FileIdentity.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ScopedMount.h"
#include "tests/support/TempDir.h"

namespace ombrell {
namespace {

using test::TempDir;

std::optional<FileSystemFacts> factsOf(const std::string& path) {
  const std::optional<FileIdentity> identity = CurrentIdentity(path);
  if (!identity) return std::nullopt;
  return FileSystemAt(path, identity->device);
}

bool mountedNow(const std::string& key) {
  const std::vector<std::string> keys =
      MountedFileSystemKeys({FileSystemKind::Ext, FileSystemKind::Xfs, FileSystemKind::Btrfs,
                             FileSystemKind::F2fs, FileSystemKind::Tmpfs});
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

TEST(FileSystemIdentity, EachTmpfsHasItsOwnAndKeepsIt) {
  TempDir dir;
  const std::string one = dir.makeDir("one");
  const std::string two = dir.makeDir("two with a space");
  std::string keyOfTwo;
  {
    test::ScopedTmpfs first(one);
    test::ScopedTmpfs second(two);
    if (!first.mounted() || !second.mounted()) GTEST_SKIP() << first.refusal() << second.refusal();
    const std::string a = dir.writeFile("one/a", "a");
    const std::string b = dir.writeFile("one/b", "b");
    const std::string c = dir.writeFile("two with a space/c", "c");
    const std::optional<FileSystemFacts> factsA = factsOf(a);
    ASSERT_TRUE(factsA);
    EXPECT_EQ(factsA->kind, FileSystemKind::Tmpfs);
    if (factsA->key.empty()) GTEST_SKIP() << "this kernel gives tmpfs no identity";
    EXPECT_EQ(factsOf(b)->key, factsA->key);
    keyOfTwo = factsOf(c)->key;
    EXPECT_NE(keyOfTwo, factsA->key);
    EXPECT_TRUE(mountedNow(factsA->key));
    EXPECT_TRUE(mountedNow(keyOfTwo)) << "a mount point with a space in its name";
    // Another device than the entry's: another file meanwhile.
    EXPECT_FALSE(FileSystemAt(a, CurrentIdentity(c)->device));
    EXPECT_FALSE(FileSystemAt(dir / "one/missing", CurrentIdentity(a)->device));
  }
  EXPECT_FALSE(mountedNow(keyOfTwo));
}

TEST(FileSystemIdentity, AnExt4IsKnownByItsUuidAfterAnotherMount) {
  TempDir dir;
  const std::string at = dir.makeDir("disk");
  test::LoopMountedExt4 disk(dir / "disk.img", at);
  if (!disk.mounted()) GTEST_SKIP() << disk.refusal();
  const std::string file = dir.writeFile("disk/f", "f");
  const std::optional<FileSystemFacts> before = factsOf(file);
  ASSERT_TRUE(before);
  EXPECT_EQ(before->kind, FileSystemKind::Ext);
  ASSERT_FALSE(before->key.empty());
  ASSERT_EQ(disk.Unmount(), "");
  ASSERT_EQ(disk.MountAgain(true), "");
  EXPECT_EQ(factsOf(file)->key, before->key);
}

TEST(FileSystemIdentity, ABtrfsSubvolumeIsAFileSystemOfItsOwn) {
  TempDir dir;
  const std::string at = dir.makeDir("btrfs");
  test::LoopMountedBtrfs btrfs(dir / "btrfs.img", at);
  if (!btrfs.mounted()) GTEST_SKIP() << btrfs.refusal();
  test::ChildProcess make({"btrfs", "subvolume", "create", at + "/sub"}, test::environmentWith({}));
  make.closeInput();
  make.readAll();
  ASSERT_EQ(make.wait(), 0);
  const std::optional<FileSystemFacts> top = factsOf(dir.writeFile("btrfs/top", "t"));
  const std::optional<FileSystemFacts> sub = factsOf(dir.writeFile("btrfs/sub/inner", "s"));
  ASSERT_TRUE(top && sub);
  EXPECT_EQ(top->kind, FileSystemKind::Btrfs);
  EXPECT_EQ(sub->kind, FileSystemKind::Btrfs);
  ASSERT_FALSE(top->key.empty());
  EXPECT_NE(sub->key, top->key) << "the same inode numbers in a snapshot are other files";
}

TEST(FileSystemIdentity, PseudoFileSystemsAreOfNoKindTheCacheKnows) {
  const std::optional<FileSystemFacts> facts =
      FileSystemAt("/proc/self/status", CurrentIdentity("/proc/self/status")->device);
  ASSERT_TRUE(facts);
  EXPECT_EQ(facts->kind, FileSystemKind::Other);
  EXPECT_TRUE(facts->key.empty());
}

}  // namespace
}  // namespace ombrell
