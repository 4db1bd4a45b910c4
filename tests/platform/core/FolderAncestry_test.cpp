#include "platform/core/FolderAncestry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <filesystem>

#include "tests/support/ScopedMount.h"
#include "tests/support/TempDir.h"

namespace ombrell {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::Not;

FolderIdentity identityOf(const std::string& folder) {
  const std::optional<FolderIdentity> identity = CurrentFolderIdentity(folder);
  EXPECT_TRUE(identity) << folder;
  return identity.value_or(FolderIdentity{});
}

TEST(FolderAncestry, MountTableFieldsWithEscapes) {
  const std::vector<MountedFolder> mounts = ParseMountTable(
      "22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
      "40 22 8:2 /home/u/my\\040photos /mnt/photo\\134s rw - ext4 /dev/sda2 rw\n"
      "bad line\n"
      "41 22 259:65537 / /data rw - xfs /dev/nvme0n1p1 rw\n");
  ASSERT_EQ(mounts.size(), 3u);
  EXPECT_EQ(mounts[1].root, "/home/u/my photos");
  EXPECT_EQ(mounts[1].point, "/mnt/photo\\s");
  EXPECT_EQ(mounts[1].device, (8u << 20) | 2u);
  EXPECT_EQ(mounts[2].device, (259u << 20) | 65537u);
}

// lib/写真/原本 reached as via/原本, via being a link to lib/写真: the folders above it where it
// really lies are among its folders, and those its path passes through as well.
TEST(FolderAncestry, ThroughASymbolicLinkTheFoldersWhereItReallyLiesCount) {
  test::TempDir dir;
  const std::string lib = dir.makeDir("lib");
  const std::string photos = dir.makeDir("lib/写真");
  const std::string originals = dir.makeDir("lib/写真/原本");
  const std::string other = dir.makeDir("other");
  fs::create_directory_symlink(photos, dir / "other/via");

  FolderAncestry ancestry;
  const std::vector<FolderIdentity> viaLink = ancestry.Of(dir / "other/via/原本");
  for (const std::string& folder : {lib, photos, originals, other, dir.path()})
    EXPECT_THAT(viaLink, Contains(identityOf(folder))) << folder;
  const std::vector<FolderIdentity> direct = ancestry.Of(originals);
  EXPECT_THAT(direct, Contains(identityOf(lib)));
  EXPECT_THAT(direct, Not(Contains(identityOf(other)))) << "the real way does not pass through other/";
  EXPECT_TRUE(ancestry.Of(dir / "nowhere").empty());
}

// lib/写真 shown again at mnt/b: a folder below the mount has lib above it, where the folder it
// shows lies, and mnt above it, where it is seen.
TEST(FolderAncestry, ThroughABindMountTheFoldersAboveItsSourceCount) {
  test::TempDir dir;
  const std::string lib = dir.makeDir("lib");
  const std::string photos = dir.makeDir("lib/写真");
  const std::string originals = dir.makeDir("lib/写真/原本");
  const std::string mnt = dir.makeDir("mnt");
  const std::string bound = dir.makeDir("mnt/b");
  const test::ScopedMount mount(photos.c_str(), bound, nullptr, MS_BIND, nullptr);
  if (!mount.mounted()) GTEST_SKIP() << mount.refusal();

  FolderAncestry ancestry;
  const std::vector<FolderIdentity> throughMount = ancestry.Of(bound + "/原本");
  for (const std::string& folder : {lib, photos, originals, mnt, dir.path()})
    EXPECT_THAT(throughMount, Contains(identityOf(folder))) << folder;
  // A table that lists no mount there: only the folders seen on the way.
  FolderAncestry withoutMounts;
  withoutMounts.UseMounts({});
  EXPECT_THAT(withoutMounts.Of(bound + "/原本"), Not(Contains(identityOf(lib))));
}

}  // namespace
}  // namespace ombrell
