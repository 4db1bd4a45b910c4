#include "platform/core/WholeFileWriter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/FileSync.h"
#include "platform/core/OwnTemporaryName.h"
#include "tests/support/ScopedMount.h"
#include "tests/support/TempDir.h"
#include "tests/support/Unprivileged.h"

namespace ombrell {
namespace {

std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

mode_t modeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// The kind of file that path leads to; a link's own where it leads nowhere.
mode_t kindLedTo(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  }
  return st.st_mode & S_IFMT;
}

// Writes into path until the file system has no room left.
void fillUp(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  const std::string block(4096, 'f');
  while (::write(fd, block.data(), block.size()) > 0) {
  }
  EXPECT_EQ(errno, ENOSPC);
  ::close(fd);
}

// The name a process of that id would give a temporary of the kind.
std::string temporaryOf(pid_t process, const std::string& kind, const std::string& suffix = "",
                        const std::string& token = "0123456789abcdef") {
  return ".ombrell-" + kind + "-" + std::to_string(process) + "-" + token + suffix;
}

// A process id that no process has any more: a child that has ended and been waited for.
pid_t endedProcess() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

TEST(WholeFileWriterTest, WritesANewFileWithTheUsualRightsAndLeavesNothingElse) {
  test::TempDir dir;
  const mode_t mask = ::umask(022);
  const std::string path = dir / "rows.csv";
  EXPECT_EQ(WriteWholeFile(path, "a,b\n"), 0);
  ::umask(mask);
  EXPECT_EQ(test::fileContents(path), "a,b\n");
  EXPECT_EQ(modeOf(path), 0644u);
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"rows.csv"});
  // A file of the user's alone, where the caller says so.
  EXPECT_EQ(WriteWholeFile(dir / "settings", "s", 0600), 0);
  EXPECT_EQ(modeOf(dir / "settings"), 0600u);
}

TEST(WholeFileWriterTest, ReplacesAFileKeepingItsRightsAndWritesThroughALink) {
  test::TempDir dir;
  const std::string old = dir.writeFile("old.json", std::string(100000, 'o'));
  ASSERT_EQ(::chmod(old.c_str(), 0640), 0);
  // More than the buffer holds, in pieces of every size.
  WholeFileWriter writer(old);
  ASSERT_EQ(writer.Open(), 0);
  std::string expected;
  for (int i = 0; i < 3000; ++i) {
    const std::string piece(static_cast<std::size_t>(i % 97), static_cast<char>('a' + i % 26));
    EXPECT_TRUE(writer.Write(piece));
    expected += piece;
  }
  ASSERT_EQ(writer.Commit(), 0);
  EXPECT_EQ(test::fileContents(old), expected);
  EXPECT_EQ(modeOf(old), 0640u);

  const std::string link = dir / "link.json";
  std::filesystem::create_symlink("old.json", link);
  ASSERT_EQ(WriteWholeFile(link, "new"), 0);
  EXPECT_TRUE(std::filesystem::is_symlink(link)) << "the link stays a link";
  EXPECT_EQ(test::fileContents(old), "new");
  EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"link.json", "old.json"}));
}

TEST(WholeFileWriterTest, AWriterNotCommittedLeavesTheOldFileAndNoTemporary) {
  test::TempDir dir;
  const std::string old = dir.writeFile("list.txt", "old");
  {
    WholeFileWriter writer(old);
    ASSERT_EQ(writer.Open(), 0);
    EXPECT_TRUE(writer.Write("half of the new"));
  }
  EXPECT_EQ(test::fileContents(old), "old");
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"list.txt"});
}

TEST(WholeFileWriterTest, AFullDiskFailsWithItsReasonAndKeepsTheOldFileWhole) {
  test::TempDir dir;
  const std::string small = dir.makeDir("small");
  const test::ScopedMount tmpfs("ombrell-test", small, "tmpfs", 0, "size=64k");
  if (!tmpfs.mounted()) GTEST_SKIP() << tmpfs.refusal();
  const std::string old = dir.writeFile("small/rows.csv", "every row of the old list\n");
  fillUp(dir / "small/filler");
  // Far less than the writer's buffer: the failure comes when the bytes go out at the end.
  EXPECT_EQ(WriteWholeFile(old, "short\n"), ENOSPC);
  EXPECT_EQ(test::fileContents(old), "every row of the old list\n");
  EXPECT_EQ(namesIn(small), (std::vector<std::string>{"filler", "rows.csv"}));
}

TEST(WholeFileWriterTest, EveryFailureBeforeTheRenameKeepsTheOldFile) {
  struct Case {
    const char* what;
    std::function<std::string(const test::TempDir&)> target;  // makes the set-up, gives the path
    int error;
    bool withoutRootRights = false;
    int syncError = 0;
  };
  const Case cases[] = {
      {"a folder that is not there", [](const test::TempDir& dir) { return dir / "no/such/rows.csv"; },
       ENOENT},
      {"a folder that is a file",
       [](const test::TempDir& dir) { return dir.writeFile("plain", "p") + "/rows.csv"; }, ENOTDIR},
      {"a folder in the place of the file", [](const test::TempDir& dir) { return dir.makeDir("rows.csv"); },
       EISDIR},
      {"a disk that refuses the data at the flush",
       [](const test::TempDir& dir) { return dir.writeFile("rows.csv", "old"); }, EIO, false, EIO},
      {"a folder closed to us",
       [](const test::TempDir& dir) {
         const std::string path = dir.writeFile("locked/rows.csv", "old");
         ::chmod((dir / "locked").c_str(), 0555);
         return path;
       },
       EACCES, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto attempt = [&c] {
      test::TempDir dir;
      const std::string path = c.target(dir);
      const std::vector<std::string> before = namesIn(dir.path());
      const std::string old = test::fileContents(path);
      const FailFileSyncs failing(c.syncError);
      const int error = WriteWholeFile(path, "new bytes");
      const bool kept = test::fileContents(path) == old && namesIn(dir.path()) == before;
      if (c.withoutRootRights) ::chmod((dir / "locked").c_str(), 0755);
      return std::to_string(error) + (kept ? " kept" : " touched");
    };
    const std::string expected = std::to_string(c.error) + " kept";
    if (!c.withoutRootRights) {
      EXPECT_EQ(attempt(), expected);
    } else {
      EXPECT_EQ(test::runWithoutRootRights(attempt).value_or("no child"), expected);
    }
  }
}

// What the name holds besides a regular file is never renamed over: a pipe or a device would stop
// being one, and no bytes go into it either.
TEST(WholeFileWriterTest, APipeADeviceOrALinkThatLeadsNowhereIsRefusedAndStays) {
  struct Case {
    const char* what;
    std::function<void(const test::TempDir&)> make;  // makes rows.csv, and what it leads to
    int error;
    mode_t kind;  // of what rows.csv leads to, afterwards
  };
  const Case cases[] = {
      {"a named pipe",
       [](const test::TempDir& dir) { ASSERT_EQ(::mkfifo((dir / "rows.csv").c_str(), 0600), 0); }, ENOTSUP,
       S_IFIFO},
      {"a link to a named pipe",
       [](const test::TempDir& dir) {
         ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
         std::filesystem::create_symlink("pipe", dir / "rows.csv");
       },
       ENOTSUP, S_IFIFO},
      {"a device",
       [](const test::TempDir& dir) {
         // The null device's numbers, made here: a test never renames over the system's own.
         if (::mknod((dir / "rows.csv").c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0)
           GTEST_SKIP() << "no device made here without root rights";
       },
       ENOTSUP, S_IFCHR},
      {"a link that leads nowhere",
       [](const test::TempDir& dir) { std::filesystem::create_symlink("gone", dir / "rows.csv"); }, ENOENT,
       S_IFLNK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    c.make(dir);
    if (::testing::Test::IsSkipped()) continue;
    const std::vector<std::string> before = namesIn(dir.path());
    {
      // Told at once, before any bytes are written.
      WholeFileWriter writer(dir / "rows.csv");
      EXPECT_EQ(writer.Open(), c.error);
      EXPECT_FALSE(writer.Write("new bytes"));
      EXPECT_EQ(writer.Commit(), c.error);
    }
    EXPECT_EQ(kindLedTo(dir / "rows.csv"), c.kind);
    EXPECT_EQ(namesIn(dir.path()), before) << "no temporary left";
  }
}

// A pipe that takes the name while the bytes are written is refused as well, at the rename.
TEST(WholeFileWriterTest, APipeThatTakesTheNameMeanwhileIsRefused) {
  test::TempDir dir;
  const std::string path = dir / "rows.csv";
  WholeFileWriter writer(path);
  ASSERT_EQ(writer.Open(), 0);
  EXPECT_TRUE(writer.Write("new bytes"));
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  EXPECT_EQ(writer.Commit(), ENOTSUP);
  struct stat st {};
  ASSERT_EQ(::lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"rows.csv"});
}

TEST(WholeFileWriterTest, TheReasonIsTheSystemsOwn) {
  EXPECT_EQ(SaveFailedText(ENOSPC), "保存できませんでした: No space left on device");
}

TEST(OwnTemporaryNameTest, NamesCarryTheirKindAndProcess) {
  const std::string link = OwnTemporaryName(TemporaryKind::Link);
  const std::optional<OwnTemporary> parsed = ParseOwnTemporaryName(link);
  ASSERT_TRUE(parsed) << link;
  EXPECT_EQ(parsed->kind, TemporaryKind::Link);
  EXPECT_EQ(parsed->process, ::getpid());
  EXPECT_NE(OwnTemporaryName(TemporaryKind::Link), link) << "each one fresh";
  const std::string trash = OwnTemporaryName(TemporaryKind::TrashInfo);
  EXPECT_TRUE(trash.ends_with(".trashinfo-part")) << trash;
  EXPECT_EQ(ParseOwnTemporaryName(trash)->kind, TemporaryKind::TrashInfo);

  const struct {
    const char* name;
    bool ours;
  } names[] = {
      {".ombrell-save-42-0123456789abcdef", true},
      {".ombrell-copy-42-0123456789abcdef", true},
      {".ombrell-trash-42-0123456789abcdef.trashinfo-part", true},
      {".ombrell-trash-42-0123456789abcdef", false},  // without its suffix
      {".ombrell-link-42-0123456789abcdef.trashinfo-part", false},
      {".ombrell-link-42-0123456789abcde", false},   // a digit short
      {".ombrell-link-42-0123456789ABCDEF", false},  // not as we write them
      {".ombrell-link--0123456789abcdef", false},    // no process
      {".ombrell-link-0-0123456789abcdef", false},
      {".ombrell-link-42-0123456789abcdef.jpg", false},  // a user's own name
      {"ombrell-link-42-0123456789abcdef", false},
      {".ombrell-other-42-0123456789abcdef", false},
      {".ombrell-42-7.trashinfo-part", false},
  };
  for (const auto& [name, ours] : names)
    EXPECT_EQ(IsOwnTemporaryName(name), ours) << name;
}

TEST(OwnTemporaryNameTest, LeftoversOfEndedProcessesGoOnceAndThoseOfRunningOnesStay) {
  test::TempDir dir;
  const pid_t ended = endedProcess();
  const std::vector<std::string> leftovers = {temporaryOf(ended, "link"), temporaryOf(ended, "copy"),
                                              temporaryOf(ended, "save")};
  // The trash's own are the trash's business; pid 1 always runs; a folder is never ours to remove.
  const std::vector<std::string> staying = {temporaryOf(ended, "trash", ".trashinfo-part"),
                                            temporaryOf(1, "link"), temporaryOf(::getpid(), "save"),
                                            "user.txt"};
  for (const std::string& name : leftovers)
    dir.writeFile(name, "x");
  const std::string copiedLink = temporaryOf(ended, "copy", "", "00000000000000aa");
  std::filesystem::create_symlink("user.txt", dir / copiedLink);
  for (const std::string& name : staying)
    dir.writeFile(name, "x");
  const std::string folder = dir.makeDir(temporaryOf(ended, "copy", "", "00000000000000ff"));
  ForgetSweptFolders();
  RemoveLeftoverTemporaries(dir.path());
  for (const std::string& name : leftovers)
    EXPECT_FALSE(test::pathExists(dir / name)) << name;
  EXPECT_FALSE(test::pathExists(dir / copiedLink));
  for (const std::string& name : staying)
    EXPECT_TRUE(test::pathExists(dir / name)) << name;
  EXPECT_TRUE(test::pathExists(folder));
  // Once swept, a folder is not read again in this process.
  dir.writeFile(leftovers[0], "x");
  RemoveLeftoverTemporaries(dir.path());
  EXPECT_TRUE(test::pathExists(dir / leftovers[0]));
}

}  // namespace
}  // namespace ombrell
