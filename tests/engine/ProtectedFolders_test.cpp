// Protection by what a folder is: a file below a protected folder is protected by whatever path
// it is reached and whatever path the folder was protected by (a symbolic link, a bind mount,
// either way), in the rows, in the keep rules and in what a delete or a replacement is given.
#include "engine/ProtectedFolders.h"

#include <gtest/gtest.h>
#include <sys/mount.h>

#include <filesystem>
#include <optional>

#include "engine/CleanupPlan.h"
#include "engine/ResultGroups.h"
#include "engine/SearchRun.h"
#include "tests/support/ScopedMount.h"
#include "tests/support/TempDir.h"

namespace ombrell {
namespace {

namespace fs = std::filesystem;

// lib/写真/原本/a.jpg, reached also as via/原本/a.jpg (via: a link to lib/写真) and, where mounting
// is allowed, as mnt/b/原本/a.jpg (mnt/b: lib/写真 mounted again); elsewhere/a.jpg is a copy.
class ProtectedFoldersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.writeFile("lib/写真/原本/a.jpg", "JPEG");
    dir.writeFile("elsewhere/a.jpg", "JPEG");
    fs::create_directory_symlink(dir / "lib/写真", dir / "via");
    bind.emplace((dir / "lib/写真").c_str(), dir.makeDir("mnt/b"), nullptr, MS_BIND, nullptr);
  }

  // The rows of a content search over the paths given (relative to dir), in one group.
  TResultRows rowsOf(const std::vector<std::string>& paths, std::vector<std::string>& held) const {
    TResultRows rows;
    rows.RunMode = smContentMatch;
    held.clear();
    for (const std::string& path : paths)
      held.push_back(dir / path);
    for (const std::string& path : held) {
      TResultRow row;
      row.FilePath = path;
      row.DataNo = 1;
      row.Identity = CurrentIdentity(path).value();
      rows.Add(row);
    }
    return rows;
  }

  test::TempDir dir;
  std::optional<test::ScopedMount> bind;
};

TEST_F(ProtectedFoldersTest, AFileIsProtectedByWhateverPathReachesItOrTheFolder) {
  struct Case {
    const char* protect;
    const char* file;
    bool needsMount;
  };
  const Case cases[] = {
      {"lib/写真/原本", "via/原本/a.jpg", false},  // the file through the link
      {"via/原本", "lib/写真/原本/a.jpg", false},  // the folder through the link
      {"lib", "via/原本/a.jpg", false},            // above where the link leads
      {"via", "lib/写真/原本/a.jpg", false},
      {"lib/写真/原本", "mnt/b/原本/a.jpg", true},  // the file through the mount
      {"mnt/b/原本", "lib/写真/原本/a.jpg", true},  // the folder through the mount
      {"lib", "mnt/b/原本/a.jpg", true},            // above the folder the mount shows
      {"mnt", "mnt/b/原本/a.jpg", true},            // above where it is mounted
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.protect) + " protects " + c.file);
    if (c.needsMount && !bind->mounted()) {
      std::cout << "left out: " << bind->refusal() << '\n';
      continue;
    }
    std::vector<std::string> paths;
    TResultRows rows = rowsOf({c.file, "elsewhere/a.jpg"}, paths);
    for (std::size_t row = 0; row < rows.Count(); ++row)
      rows.SetChecked(row, true);
    rows.ProtectFolders({dir / c.protect});
    EXPECT_TRUE(rows.Protected(0));
    EXPECT_FALSE(rows.Checked(0)) << "protecting takes its mark";
    EXPECT_FALSE(rows.Protected(1));

    const TRowGroups groups = *GroupRows(rows);
    TDiskLookup disk;
    TCleanupPlan plan(rows, groups, disk);
    for (const TKeepRule rule : {TKeepRule::First, TKeepRule::Oldest, TKeepRule::Newest, TKeepRule::Shortest})
      EXPECT_EQ(plan.KeepOneMarks(rule), (std::vector<bool>{false, true})) << static_cast<int>(rule);
    EXPECT_EQ(plan.RemovalOrder().paths, std::vector<std::string>{paths[1]});
  }
}

// A row that was not protected when it was marked (its folder was moved into a protected folder
// since, and a link left in its place) is held back by the delete, the trash and the replacement,
// which look again.
TEST_F(ProtectedFoldersTest, ADeleteOrAReplacementLooksAgainAndHoldsBackWhatIsProtectedNow) {
  dir.writeFile("inbox/b.jpg", "JPEG");
  std::vector<std::string> paths;
  TResultRows rows = rowsOf({"inbox/b.jpg", "elsewhere/a.jpg"}, paths);
  rows.ProtectFolders({dir / "lib/写真/原本"});
  ASSERT_FALSE(rows.Protected(0));
  rows.SetChecked(0, true);
  fs::rename(dir / "inbox", dir / "lib/写真/原本/inbox");
  fs::create_directory_symlink(dir / "lib/写真/原本/inbox", dir / "inbox");

  const TRowGroups groups = *GroupRows(rows);
  TDiskLookup disk;
  TCleanupPlan plan(rows, groups, disk);
  const TRemovalOrder order = plan.RemovalOrder();
  EXPECT_TRUE(order.paths.empty());
  EXPECT_EQ(order.protectedPaths, std::vector<std::string>{paths[0]});
  const TSameContentOrder same = plan.SameContentOrder();
  EXPECT_TRUE(same.pairs.empty());
  EXPECT_EQ(same.inProtected, std::vector<std::size_t>{0});
}

// Kept entries are found again by their path: a folder gone, or another folder in its place,
// protects nothing until the folder recorded is there again.
TEST_F(ProtectedFoldersTest, AnEntryWhosePathNoLongerLeadsToItsFolderIsMissingUntilFoundAgain) {
  TCachedFolderLookup first;
  TProtectedFolders kept;
  ASSERT_TRUE(kept.Add(dir / "lib/写真/原本/", first));
  EXPECT_EQ(kept.Entries().front().path, dir / "lib/写真/原本");
  EXPECT_FALSE(kept.Add(dir / "nowhere", first)) << "no folder there";
  EXPECT_TRUE(kept.Add(dir / "via/原本", first));
  EXPECT_EQ(kept.Count(), 1u) << "the same folder by another path is one entry";
  const std::vector<TProtectedFolder> saved = kept.Entries();

  // Moved away, and another folder made in its place.
  fs::rename(dir / "lib/写真/原本", dir / "lib/写真/moved");
  dir.makeDir("lib/写真/原本");
  {
    TCachedFolderLookup lookup;
    TProtectedFolders restored;
    restored.Restore(saved, lookup);
    ASSERT_EQ(restored.Count(), 1u);
    EXPECT_FALSE(restored.Entries().front().found);
    EXPECT_FALSE(restored.AnyFound());
    EXPECT_FALSE(restored.Covers(dir / "lib/写真/原本/x.jpg", lookup));
    EXPECT_FALSE(restored.Covers(dir / "lib/写真/moved/a.jpg", lookup)) << "a missing entry protects nothing";
  }
  fs::remove(dir / "lib/写真/原本");
  fs::rename(dir / "lib/写真/moved", dir / "lib/写真/原本");
  TCachedFolderLookup lookup;
  TProtectedFolders restored;
  restored.Restore(saved, lookup);
  EXPECT_TRUE(restored.Entries().front().found);
  EXPECT_TRUE(restored.Covers(dir / "via/原本/a.jpg", lookup));
}

class QuietHost : public TSearchHost, public TProgressDisplay {
 public:
  void SetRunning(bool) override {}
  void SetBusyCursor(bool) override {}
  void Pump() override {}
  void SetMax(int64_t) override {}
  void SetPosition(int64_t) override {}
};

// A FUSE mirror shows the file of lib/orig under mirror/ too, and the search keeps the path given
// first: protecting lib/orig protects the row, whichever of its paths it shows, when it is marked
// and when a delete looks again. backup/a.dat is a true copy.
TEST(ProtectedFoldersMirrorTest, AFileIsProtectedWhereAnyOfThePathsThatShowItIs) {
  test::TempDir dir;
  const std::string orig = dir.writeFile("lib/orig/a.dat", "DATA");
  const std::string backup = dir.writeFile("backup/a.dat", "DATA");
  dir.makeDir("safe");
  const std::string mirror = dir.makeDir("mirror");
  const test::BindfsMirror mounted(dir / "lib/orig", mirror);
  if (!mounted.mounted()) GTEST_SKIP() << mounted.refusal();
  TSearchRun run;
  QuietHost host;
  TResultRows rows;
  TSearchInputs inputs;
  inputs.Mode = smContentMatch;
  inputs.WholeFile = true;
  inputs.Targets = {mirror + "/a.dat", orig, backup};
  rows.ProtectFolders({dir / "lib/orig"});
  run.Execute(inputs, host, host, rows);
  ASSERT_EQ(rows.Count(), 2u);
  ASSERT_EQ(rows.Caption(0), mirror + "/a.dat") << "the path given first stays";
  EXPECT_EQ(std::vector<std::string>(rows.OtherPaths(0).begin(), rows.OtherPaths(0).end()),
            std::vector<std::string>{orig});
  EXPECT_TRUE(rows.Protected(0));
  EXPECT_FALSE(rows.Protected(1));
  rows.SetChecked(0, true);
  EXPECT_FALSE(rows.Checked(0));
  {
    const TRowGroups groups = *GroupRows(rows);
    TDiskLookup disk;
    TCleanupPlan plan(rows, groups, disk);
    EXPECT_EQ(plan.KeepOneMarks(TKeepRule::First), (std::vector<bool>{false, true}));
  }

  // Protected after it was marked: the folder the original lies in is moved into a protected one,
  // a link left in its place. The delete looks again by every path of the row.
  rows.UnprotectAll();
  rows.ProtectFolders({dir / "safe"});
  rows.SetChecked(0, true);
  ASSERT_TRUE(rows.Checked(0));
  fs::rename(dir / "lib/orig", dir / "safe/orig");
  fs::create_directory_symlink(dir / "safe/orig", dir / "lib/orig");
  const TRowGroups groups = *GroupRows(rows);
  TDiskLookup disk;
  TCleanupPlan plan(rows, groups, disk);
  const TRemovalOrder order = plan.RemovalOrder();
  EXPECT_TRUE(order.paths.empty());
  EXPECT_TRUE(order.changedPaths.empty()) << "the mirror shows the file as it was";
  EXPECT_EQ(order.protectedPaths, std::vector<std::string>{mirror + "/a.dat"});
  EXPECT_EQ(plan.SameContentOrder().inProtected, std::vector<std::size_t>{0});
}

// A disk that comes back on another device number (plugged in again, an image mounted again)
// holds the same folders: what was protected on it stays protected, and its entry takes the
// device it has now. An entry of an earlier version, which kept only the device number, protects
// while the disk keeps that number, and is then kept by the disk's own key.
TEST(ProtectedFoldersDiskTest, AFolderOnADiskMountedAgainOnAnotherDeviceStaysProtected) {
  test::TempDir dir;
  const std::string at = dir.makeDir("disk");
  test::LoopMountedExt4 disk(dir / "disk.img", at);
  if (!disk.mounted()) GTEST_SKIP() << disk.refusal();
  const std::string file = dir.writeFile("disk/原本/a.jpg", "JPEG");
  std::vector<TProtectedFolder> kept;
  std::vector<TProtectedFolder> byDevice;
  {
    TCachedFolderLookup lookup;
    TProtectedFolders folders;
    ASSERT_TRUE(folders.Add(dir / "disk/原本", lookup));
    kept = folders.Entries();
    ASSERT_EQ(kept.front().fileSystem.front(), 'f') << "an ext4 has a key of its own";
    byDevice = kept;
    byDevice.front().fileSystem = DeviceFileSystemKey(kept.front().identity.device);
    TProtectedFolders old;
    old.Restore(byDevice, lookup);
    EXPECT_TRUE(old.Covers(file, lookup)) << "the device it had";
    EXPECT_EQ(old.Entries().front().fileSystem, kept.front().fileSystem) << "kept by its key from now on";
  }
  const uint32_t device = kept.front().identity.device;
  ASSERT_EQ(disk.Unmount(), "");
  ASSERT_EQ(disk.MountAgain(true), "");
  ASSERT_NE(CurrentIdentity(file)->device, device) << "mounted again on another device";

  TCachedFolderLookup lookup;
  TProtectedFolders restored;
  restored.Restore(kept, lookup);
  EXPECT_TRUE(restored.Entries().front().found);
  EXPECT_EQ(restored.Entries().front().identity.device, CurrentIdentity(file)->device);
  EXPECT_TRUE(restored.Covers(file, lookup));
  TProtectedFolders old;
  old.Restore(byDevice, lookup);
  EXPECT_FALSE(old.Entries().front().found) << "a device number alone tells nothing once it changed";

  // The rows of a search, and a delete's look at the disk.
  TResultRows rows;
  rows.RunMode = smContentMatch;
  rows.SetProtectedFolders(restored);
  for (const std::string& path : {file, dir.writeFile("copy.jpg", "JPEG")}) {
    TResultRow row;
    row.FilePath = path;
    row.DataNo = 1;
    row.Identity = *CurrentIdentity(path);
    rows.Add(row);
  }
  EXPECT_TRUE(rows.Protected(0));
  rows.SetChecked(0, true);
  EXPECT_FALSE(rows.Checked(0));
  const TRowGroups groups = *GroupRows(rows);
  TDiskLookup files;
  TCleanupPlan plan(rows, groups, files);
  EXPECT_EQ(plan.KeepOneMarks(TKeepRule::First), (std::vector<bool>{false, true}));
}

}  // namespace
}  // namespace ombrell
