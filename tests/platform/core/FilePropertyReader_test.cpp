/*
 * Checks what ReadFileProperties reports about real entries made in a scratch folder, and how mode
 * bits are turned into text. Each test builds an entry, reads it once by path and compares the
 * facts returned. A failed read still gives a result: Readable() is false, failure holds the
 * reason and path stays as it was passed in. Links and pipes are described as themselves, neither
 * followed nor opened.
 */
#include "platform/core/FilePropertyReader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/DeepChain.h"
#include "tests/support/FileEntries.h"
#include "tests/support/TempDir.h"
#include "tests/support/Unprivileged.h"

namespace ombrell {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

TEST(FilePropertyReader, RegularFileGivesItsSizeTimesAndRights) {
  TempDir dir;
  const std::string path = dir.writeFile("data.bin", std::string(1234, 'x'));
  // Owner read 0400, owner write 0200 and group read 0040 add up to the 0640 expected below,
  // whatever the umask was.
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // Set after the file is written, since the write itself moves the modification time. The 500 is
  // the nanosecond part, which shows that times are not cut to whole seconds.
  test::setFileTimes(path, 1600000000, 500);

  const FileProperties facts = ReadFileProperties(path);

  ASSERT_TRUE(facts.Readable());
  EXPECT_EQ(facts.path, path);
  EXPECT_EQ(facts.kind, FileKind::Regular);
  EXPECT_EQ(facts.size, 1234u);
  EXPECT_EQ(facts.mode, 0640u);
  EXPECT_TRUE(facts.modificationTime.present);
  EXPECT_EQ(facts.modificationTime.seconds, 1600000000);
  EXPECT_EQ(facts.modificationTime.nanoseconds, 500);
  EXPECT_EQ(facts.accessTime.seconds, 1600000000);
  EXPECT_TRUE(facts.linkTarget.empty());
}

TEST(FilePropertyReader, OwnerAndGroupAreTheCreatorsWithTheirNames) {
  TempDir dir;
  const FileProperties facts = ReadFileProperties(dir.writeFile("mine.txt"));
  const FileProperties folder = ReadFileProperties(dir.path());
  ASSERT_TRUE(facts.Readable());
  // The scratch folder and the file in it were both made by this process.
  EXPECT_EQ(facts.ownerId, folder.ownerId);
  EXPECT_EQ(facts.groupId, folder.groupId);
  // Only root has an id and a name known beforehand; for other users the test can just compare
  // with the folder and ask that the names are not empty.
  if (test::runningAsRoot()) {
    EXPECT_EQ(facts.ownerId, 0u);
    EXPECT_EQ(facts.ownerName, "root");
  }
  EXPECT_FALSE(facts.ownerName.empty());
  EXPECT_FALSE(facts.groupName.empty());
}

TEST(FilePropertyReader, FolderIsAFolder) {
  TempDir dir;
  const FileProperties facts = ReadFileProperties(dir.makeDir("sub"));
  ASSERT_TRUE(facts.Readable());
  EXPECT_EQ(facts.kind, FileKind::Directory);
}

TEST(FilePropertyReader, SymbolicLinkIsDescribedNotFollowed) {
  TempDir dir;
  const std::string target = dir.writeFile("target.txt", std::string(5000, 'x'));
  // Gives the target a mode of 0400, so that a reader that followed the link could not report the
  // 0777 expected for the link.
  fs::permissions(target, fs::perms::owner_read);
  const std::string link = dir / "link";
  fs::create_symlink(target, link);

  const FileProperties facts = ReadFileProperties(link);

  ASSERT_TRUE(facts.Readable());
  EXPECT_EQ(facts.kind, FileKind::SymbolicLink);
  EXPECT_EQ(facts.linkTarget, target);
  EXPECT_EQ(facts.size, target.size());  // the link's own size, not the 5000 bytes behind it
  EXPECT_EQ(facts.mode, 0777u);
}

TEST(FilePropertyReader, DanglingLinkIsStillReadable) {
  TempDir dir;
  const std::string link = dir / "dangling";
  // The target does not exist, so a lookup that followed the link would fail as not found. The
  // text must come back byte for byte, including its non-ASCII part.
  fs::create_symlink("nowhere/還らず", link);
  const FileProperties facts = ReadFileProperties(link);
  ASSERT_TRUE(facts.Readable());
  EXPECT_EQ(facts.kind, FileKind::SymbolicLink);
  EXPECT_EQ(facts.linkTarget, "nowhere/還らず");
}

TEST(FilePropertyReader, FifoIsNamedAndNotOpened) {
  TempDir dir;
  const std::string fifo = dir / "pipe";
  test::makeFifo(fifo);
  const FileProperties facts = ReadFileProperties(fifo);  // opening it would block
  ASSERT_TRUE(facts.Readable());
  EXPECT_EQ(facts.kind, FileKind::Fifo);
}

TEST(FilePropertyReader, VanishedOrEmptyPathIsNotFound) {
  TempDir dir;
  const std::string gone = dir.writeFile("gone.txt", "x");
  fs::remove(gone);
  // Three ways to be missing: the file itself is gone, a folder on the way is absent, and the path
  // is empty. All three must give the same reason.
  for (const std::string& path : {gone, dir / "no-folder/file", std::string()}) {
    const FileProperties facts = ReadFileProperties(path);
    EXPECT_FALSE(facts.Readable()) << path;
    EXPECT_EQ(facts.failure, FileReadFailure::NotFound) << path;
    EXPECT_EQ(facts.path, path);
  }
}

TEST(FilePropertyReader, FileUnderAFolderWithoutSearchRightIsDenied) {
  if (test::rerunWithoutRootRights()) return;  // root passes every permission check
  TempDir dir;
  const std::string file = dir.writeFile("locked/inner.txt", "x");
  // Read without execute lets the folder be listed but nothing in it be reached, so looking up
  // inner.txt is refused although the file exists.
  fs::permissions(dir / "locked", fs::perms::owner_read);
  EXPECT_EQ(ReadFileProperties(file).failure, FileReadFailure::AccessDenied);
}

TEST(FilePropertyReader, PathLongerThanTheSystemLimitIsRead) {
  TempDir dir;
  const std::string name(200, 'd');
  // Thirty levels of a 200-byte name plus a slash make 6,030 bytes, beyond the 4,096 a single
  // system call accepts, while each name stays under the usual limit of 255.
  const test::DeepChain chain(30, 1, "", {.folder = name, .file = "leaf.txt", .in = dir.path()});
  const std::string path = chain.file(30);
  ASSERT_GT(path.size(), 4096u);

  const FileProperties facts = ReadFileProperties(path);

  EXPECT_TRUE(facts.Readable()) << facts.errorNumber;
  EXPECT_EQ(facts.kind, FileKind::Regular);
}

// The set-user-ID, set-group-ID and sticky bits share the place of an execute letter: lower case
// when that execute bit is set too, capital when it is not. So 04755 gives "rws" for the owner and
// 04644 gives "rwS".
TEST(FilePropertyReader, PermissionTexts) {
  const struct {
    uint32_t mode;
    const char* text;
    const char* octal;
  } cases[] = {
      {0755, "rwxr-xr-x", "0755"},  {0640, "rw-r-----", "0640"},  {0, "---------", "0000"},
      {04755, "rwsr-xr-x", "4755"}, {04644, "rwSr--r--", "4644"}, {02750, "rwxr-s---", "2750"},
      {02740, "rwxr-S---", "2740"}, {01777, "rwxrwxrwt", "1777"}, {01776, "rwxrwxrwT", "1776"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PermissionText(c.mode), c.text) << std::oct << c.mode;
    EXPECT_EQ(OctalPermissionText(c.mode), c.octal) << std::oct << c.mode;
  }
}

}  // namespace
}  // namespace ombrell
