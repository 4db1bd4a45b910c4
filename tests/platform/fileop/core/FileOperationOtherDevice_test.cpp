// Moves and trashing across file systems: a tmpfs of the test's own is the second one.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fileop/core/FileOperationService.h"
#include "platform/fileop/core/Trash.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/ScopedMount.h"
#include "tests/support/ScriptedFileOperationDialogs.h"
#include "tests/support/TempDir.h"

namespace ombrell::fileop {
namespace {

namespace fs = std::filesystem;

// Where this test may not mount, /dev/shm serves when it is a file system of its own.
constexpr const char* kSharedMemory = "/dev/shm";

bool sameDevice(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  // A failed stat gives false too, the same answer as for two devices. SetUp therefore checks
  // access to the shared memory folder before it asks.
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev;
}

class FileOperationOtherDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tmpfs.emplace(here.makeDir("other"));
    if (tmpfs->mounted()) {
      // On the test's own tmpfs the scratch folder is the top of the file system; in shared memory
      // it lies one level below the top.
      otherTop = other = here / "other";
      return;
    }
    if (::access(kSharedMemory, W_OK) != 0 || sameDevice(kSharedMemory, here.path()))
      GTEST_SKIP() << tmpfs->refusal() << "; nor is " << kSharedMemory << " a second writable file system";
    std::string pattern = std::string(kSharedMemory) + "/ombrell-test-XXXXXX";
    // mkdtemp writes the final name into the string's own buffer. `other` is set only after it
    // succeeded, so TearDown has nothing to remove when it fails.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    other = pattern;
    otherTop = kSharedMemory;
  }
  void TearDown() override {
    std::error_code ec;
    // Only the shared memory folder is removed by hand. `other` is still empty when SetUp skipped
    // the test, and TearDown runs even then.
    if (!tmpfs->mounted() && !other.empty()) fs::remove_all(other, ec);
  }

  int32_t run(FileOperation operation, const std::string& from, const std::string& to) {
    FileOperationOrder order;
    order.operation = operation;
    order.sources = {from};
    order.targets = {to};
    return RunFileOperation(order, dialogs).result;
  }

  test::TempDir here;
  std::optional<test::ScopedTmpfs> tmpfs;  // unmounted before `here` goes
  std::string other;                       // a scratch folder on another file system
  std::string otherTop;                    // the top of that file system
  ScriptedFileOperationDialogs dialogs;
};

// A rename cannot cross file systems, so the move has to copy first and may remove the source only
// afterwards.
TEST_F(FileOperationOtherDeviceTest, MoveCopiesThenRemovesTheOriginal) {
  const std::string file = here.writeFile("a.txt", "a");
  here.writeFile("tree/inner/b.txt", "b");
  fs::create_symlink("inner/b.txt", here / "tree/link");
  EXPECT_EQ(run(FileOperation::Move, file, other), 0);
  EXPECT_EQ(run(FileOperation::Move, here / "tree", other), 0);
  EXPECT_TRUE(dialogs.errors.empty());
  EXPECT_EQ(test::fileContents(other + "/a.txt"), "a");
  EXPECT_EQ(test::fileContents(other + "/tree/inner/b.txt"), "b");
  // The link must arrive as a link, not as a copy of the file it names.
  EXPECT_TRUE(fs::is_symlink(other + "/tree/link"));
  EXPECT_FALSE(test::pathExists(file));
  EXPECT_FALSE(test::pathExists(here / "tree"));
}

TEST_F(FileOperationOtherDeviceTest, TrashOnAnotherFileSystemUsesItsTopTrash) {
  const std::string topTrash = otherTop + "/.Trash-" + std::to_string(::getuid());
  // In shared memory this may be the user's real trash, and the clean-up below removes the folder
  // whole.
  if (test::pathExists(topTrash)) GTEST_SKIP() << topTrash << " exists already; a real trash is left alone";
  // The home trash lies on the first file system, so the last check can show that the file was not
  // carried there.
  const test::ScopedEnv dataHome("XDG_DATA_HOME", here.path());

  const std::string file = other + "/far.txt";
  std::ofstream(file) << "far";
  const int result = MoveToTrash(file);
  const std::string trashed = test::fileContents(topTrash + "/files/far.txt");
  // Read before the trash is removed. For /dev/shm/ombrell-test-abc123/far.txt the recorded path
  // is ombrell-test-abc123/far.txt; on the tmpfs it is just far.txt.
  const std::string info = test::fileContents(topTrash + "/info/far.txt.trashinfo");
  std::error_code ec;
  fs::remove_all(topTrash, ec);

  EXPECT_EQ(result, 0);
  EXPECT_FALSE(test::pathExists(file));
  EXPECT_EQ(trashed, "far");
  // A top-level trash records the path below the top of its file system.
  EXPECT_NE(info.find("Path=" + file.substr(otherTop.size() + 1) + "\n"), std::string::npos) << info;
  EXPECT_FALSE(test::pathExists(here / "Trash/files/far.txt"));
}

}  // namespace
}  // namespace ombrell::fileop
