// File systems told apart by their own identities.
#include "platform/core/FileSystemIdentity.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Pairs the two lookups as the tests need them: the device found for the path is handed to
// FileSystemAt, which gives nothing when the entry is on another device. The result is also empty
// when the path has no identity, for instance because it is missing.
std::optional<FileSystemFacts> factsOf(const std::string& path) {
  const std::optional<FileIdentity> identity = CurrentIdentity(path);
  if (!identity) return std::nullopt;
  return FileSystemAt(path, identity->device);
}

// Cuts at the last slash, so a path ending in mirror/a.dat gives the one ending in mirror. The
// path must contain a slash; without one it comes back whole.
std::string ParentOf(const std::string& path) {
  return path.substr(0, path.rfind('/'));
}

// Asks for the list anew on each call, so the answer follows mounts and unmounts. Kind Other is
// not among those asked for.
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
  // Declared outside the block because it is needed once more after the mounts in it are gone.
  std::string keyOfTwo;
  {
    test::ScopedTmpfs first(one);
    test::ScopedTmpfs second(two);
    // Mounting may be refused, for lack of rights for instance; the test is then skipped with the
    // reason given.
    if (!first.mounted() || !second.mounted()) GTEST_SKIP() << first.refusal() << second.refusal();
    // The files are written after mounting. Written earlier, they would lie on the file system
    // underneath and be hidden by the mounts.
    const std::string a = dir.writeFile("one/a", "a");
    const std::string b = dir.writeFile("one/b", "b");
    const std::string c = dir.writeFile("two with a space/c", "c");
    const std::optional<FileSystemFacts> factsA = factsOf(a);
    ASSERT_TRUE(factsA);
    EXPECT_EQ(factsA->kind, FileSystemKind::Tmpfs);
    // An empty key stands for no identity. Two mounts without one would have equal keys, so the
    // comparisons below would be meaningless.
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
  // The block's end has unmounted both, so a key that was listed a moment ago must have left the
  // list.
  EXPECT_FALSE(mountedNow(keyOfTwo));
}

TEST(FileSystemIdentity, AnExt4IsKnownByItsUuidAfterAnotherMount) {
  TempDir dir;
  const std::string at = dir.makeDir("disk");
  // Declared after dir and so destroyed before it: the image and the mount point both lie inside
  // that directory.
  test::LoopMountedExt4 disk(dir / "disk.img", at);
  if (!disk.mounted()) GTEST_SKIP() << disk.refusal();
  const std::string file = dir.writeFile("disk/f", "f");
  const std::optional<FileSystemFacts> before = factsOf(file);
  ASSERT_TRUE(before);
  EXPECT_EQ(before->kind, FileSystemKind::Ext);
  ASSERT_FALSE(before->key.empty());
  ASSERT_EQ(disk.Unmount(), "");
  ASSERT_EQ(disk.MountAgain(true), "");
  // The file was written to the image and is there again after the second mount; its key must
  // equal the one taken before the unmount.
  EXPECT_EQ(factsOf(file)->key, before->key);
}

TEST(FileSystemIdentity, ABtrfsSubvolumeIsAFileSystemOfItsOwn) {
  TempDir dir;
  const std::string at = dir.makeDir("btrfs");
  test::LoopMountedBtrfs btrfs(dir / "btrfs.img", at);
  if (!btrfs.mounted()) GTEST_SKIP() << btrfs.refusal();
  test::ChildProcess make({"btrfs", "subvolume", "create", at + "/sub"}, test::environmentWith({}));
  // Input is closed and output read to its end before waiting, so the tool waits neither for input
  // nor on a full output pipe.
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

// A file system of no known kind still gives facts, with kind Other and an empty key; an empty
// optional is kept for an entry that cannot be matched to its device.
TEST(FileSystemIdentity, PseudoFileSystemsAreOfNoKindTheCacheKnows) {
  const std::optional<FileSystemFacts> facts =
      FileSystemAt("/proc/self/status", CurrentIdentity("/proc/self/status")->device);
  ASSERT_TRUE(facts);
  EXPECT_EQ(facts->kind, FileSystemKind::Other);
  EXPECT_TRUE(facts->key.empty());
}

// The opens of the entries watched, as inotify tells them.
class OpenWatch {
 public:
  // Non-blocking, so that the read loop in Opens ends when no events are left instead of waiting
  // for the next one.
  OpenWatch() : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
  ~OpenWatch() {
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same descriptor a second time.
  OpenWatch(const OpenWatch&) = delete;
  OpenWatch& operator=(const OpenWatch&) = delete;

  bool Watch(const std::string& path) {
    // Also false when inotify could not be started, so the test's assertion covers both failures.
    return fd_ >= 0 && ::inotify_add_watch(fd_, path.c_str(), IN_OPEN) >= 0;
  }
  // How many opens were told since the last call.
  int Opens() {
    int opens = 0;
    // Events are read in place through a cast pointer, so the buffer needs their alignment.
    alignas(inotify_event) char buffer[4096];
    for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;) {
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->mask & IN_OPEN) ++opens;
        // Events differ in length: the fixed part is followed by len bytes of name, which are
        // filled in when a watched directory reports one of its entries.
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return opens;
  }

 private:
  int fd_;
};

// An open on a FUSE or network mount may wait for good on a server that does not answer: what such
// a mount is, is told without opening anything on it.
TEST(FileSystemIdentity, NothingOnAFuseMountIsOpenedToTellItsFileSystem) {
  TempDir dir;
  dir.writeFile("orig/a.dat", "a");
  dir.makeDir("orig/folder");
  // Opening a pipe that has no writer can block, which makes it an entry where an open would do
  // harm even on a mount that answers.
  ASSERT_EQ(::mkfifo((dir / "orig/pipe").c_str(), 0600), 0);
  test::BindfsMirror mirror(dir / "orig", dir.makeDir("mirror"));
  if (!mirror.mounted()) GTEST_SKIP() << mirror.refusal();
  for (const char* entry : {"mirror/a.dat", "mirror/folder", "mirror/pipe", "mirror"}) {
    SCOPED_TRACE(entry);
    // A new watch for each entry, so no count carries over from the one before.
    OpenWatch opens;
    const std::string path = dir / entry;
    ASSERT_TRUE(opens.Watch(path));
    // The parent is watched too, so opening the directory to reach the entry would count as well.
    // One open may be told by both watches, which does not matter as the expected number is zero.
    ASSERT_TRUE(opens.Watch(ParentOf(path)));
    // The watches are in place before this call, so the count covers both the lookup of the device
    // and that of the file system.
    const std::optional<FileSystemFacts> facts = factsOf(path);
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->kind, FileSystemKind::Other);
    EXPECT_TRUE(facts->key.empty());
    EXPECT_EQ(opens.Opens(), 0);
  }
}

}  // namespace
}  // namespace ombrell
