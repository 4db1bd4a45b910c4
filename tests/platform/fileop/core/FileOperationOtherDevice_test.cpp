// Moves and trashing across file systems, with /dev/shm as the second one where it is one.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fileop/core/FileOperationService.h"
#include "platform/fileop/core/Trash.h"
#include "tests/support/ScriptedFileOperationDialogs.h"
#include "tests/support/TempDir.h"

namespace ombrell::fileop {
namespace {

namespace fs = std::filesystem;

constexpr const char* kOtherRoot = "/dev/shm";

bool sameDevice(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev;
}

class FileOperationOtherDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::access(kOtherRoot, W_OK) != 0 || sameDevice(kOtherRoot, here.path()))
      GTEST_SKIP() << kOtherRoot << " is not a second writable file system here";
    std::string pattern = std::string(kOtherRoot) + "/ombrell-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    other = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    if (!other.empty()) fs::remove_all(other, ec);
  }

  int32_t run(uint32_t operation, const std::string& from, const std::string& to, uint16_t flags = 0) {
    const std::string fromList = from + '\0' + '\0';
    const std::string toList = to + '\0' + '\0';
    FileOperationRequest request;
    request.wFunc = operation;
    request.fFlags = flags;
    request.pFrom = fromList.c_str();
    request.pTo = toList.c_str();
    return RunFileOperation(request, dialogs);
  }

  test::TempDir here;
  std::string other;
  ScriptedFileOperationDialogs dialogs;
};

TEST_F(FileOperationOtherDeviceTest, MoveCopiesThenRemovesTheOriginal) {
  const std::string file = here.writeFile("a.txt", "a");
  here.writeFile("tree/inner/b.txt", "b");
  fs::create_symlink("inner/b.txt", here / "tree/link");
  EXPECT_EQ(run(kFoMove, file, other), 0);
  EXPECT_EQ(run(kFoMove, here / "tree", other), 0);
  EXPECT_TRUE(dialogs.errors.empty());
  EXPECT_EQ(test::fileContents(other + "/a.txt"), "a");
  EXPECT_EQ(test::fileContents(other + "/tree/inner/b.txt"), "b");
  EXPECT_TRUE(fs::is_symlink(other + "/tree/link"));
  EXPECT_FALSE(test::pathExists(file));
  EXPECT_FALSE(test::pathExists(here / "tree"));
}

TEST_F(FileOperationOtherDeviceTest, TrashOnAnotherFileSystemUsesItsTopTrash) {
  const std::string topTrash = std::string(kOtherRoot) + "/.Trash-" + std::to_string(::getuid());
  if (test::pathExists(topTrash)) GTEST_SKIP() << topTrash << " exists already; a real trash is left alone";
  const char* oldData = std::getenv("XDG_DATA_HOME");
  const std::string savedData = oldData ? oldData : "";
  ::setenv("XDG_DATA_HOME", here.path().c_str(), 1);

  const std::string file = other + "/far.txt";
  std::ofstream(file) << "far";
  const int result = MoveToTrash(file);
  const std::string trashed = test::fileContents(topTrash + "/files/far.txt");
  const std::string info = test::fileContents(topTrash + "/info/far.txt.trashinfo");
  std::error_code ec;
  fs::remove_all(topTrash, ec);
  oldData ? ::setenv("XDG_DATA_HOME", savedData.c_str(), 1) : ::unsetenv("XDG_DATA_HOME");

  EXPECT_EQ(result, 0);
  EXPECT_FALSE(test::pathExists(file));
  EXPECT_EQ(trashed, "far");
  // A top-level trash records the path below the top of its file system.
  EXPECT_NE(info.find("Path=" + file.substr(std::string(kOtherRoot).size() + 1) + "\n"), std::string::npos)
      << info;
  EXPECT_FALSE(test::pathExists(here / "Trash/files/far.txt"));
}

}  // namespace
}  // namespace ombrell::fileop
