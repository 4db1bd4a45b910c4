// Deleting a folder tree never reaches beyond it: not through a folder replaced by a link while
// the tree is walked, and not into another file system mounted inside it.
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/mount.h>

#include "platform/fileop/core/FileOperationService.h"
#include "tests/support/ScopedMount.h"
#include "tests/support/ScriptedFileOperationDialogs.h"
#include "tests/support/TempDir.h"

namespace ombrell::fileop {
namespace {

namespace fs = std::filesystem;

class FileOperationDeleteSafetyTest : public ::testing::Test {
 protected:
  int32_t deleteTree(const std::string& path) {
    FileOperationOrder order;
    order.operation = FileOperation::Delete;
    order.sources = {path};
    order.options.noConfirmation = true;
    return RunFileOperation(order, dialogs).result;
  }

  test::TempDir dir;
  ScriptedFileOperationDialogs dialogs;
};

TEST_F(FileOperationDeleteSafetyTest, AFolderSwappedForALinkMidWalkLeadsNowhereOutside) {
  struct Case {
    const char* swapAt;  // the step at which del/sub becomes a link to the victim folder
    bool failsAndStays;  // whether del/sub (now the link) and del are left
  };
  // At "sub" the link is seen before it is entered and goes as a link; at "sub/a" the walk is
  // already inside the real folder.
  for (const Case c : {Case{"del/sub", false}, Case{"del/sub/a", true}}) {
    SCOPED_TRACE(c.swapAt);
    test::TempDir scratch;
    dialogs = ScriptedFileOperationDialogs{};
    scratch.writeFile("del/sub/a", "a");
    scratch.writeFile("del/sub/b", "b");
    const std::string victimA = scratch.writeFile("victim/a", "victim a");
    const std::string victimB = scratch.writeFile("victim/b", "victim b");
    const std::string sub = scratch / "del/sub";
    const std::string swapAt = scratch / c.swapAt;
    dialogs.onStep = [&](const std::string& name) {
      if (name != swapAt) return;
      fs::rename(sub, scratch / "moved");
      fs::create_symlink("../victim", sub);
    };

    const int32_t result = deleteTree(scratch / "del");

    EXPECT_EQ(test::fileContents(victimA), "victim a");
    EXPECT_EQ(test::fileContents(victimB), "victim b");
    if (c.failsAndStays) {
      EXPECT_NE(result, 0);
      ASSERT_EQ(dialogs.errors.size(), 1u);
      EXPECT_EQ(dialogs.errors[0].path, sub);
      EXPECT_TRUE(fs::is_symlink(sub));
      // The files listed for deletion went from the folder that was entered, wherever it is now.
      EXPECT_FALSE(test::pathExists(scratch / "moved/a"));
      EXPECT_FALSE(test::pathExists(scratch / "moved/b"));
    } else {
      EXPECT_EQ(result, 0);
      EXPECT_TRUE(dialogs.errors.empty());
      EXPECT_FALSE(test::pathExists(scratch / "del"));
      EXPECT_EQ(test::fileContents(scratch / "moved/a"), "a");
    }
  }
}

TEST_F(FileOperationDeleteSafetyTest, AFileSystemMountedInsideIsLeftWhole) {
  const std::string mountPoint = dir.makeDir("del/mnt");
  const test::ScopedTmpfs tmpfs(mountPoint);
  if (!tmpfs.mounted()) GTEST_SKIP() << tmpfs.refusal();
  const std::string mounted = dir.writeFile("del/mnt/inner/x", "x");
  dir.writeFile("del/file", "f");
  dir.writeFile("del/folder/y", "y");

  EXPECT_EQ(deleteTree(dir / "del"), EXDEV);

  ASSERT_EQ(dialogs.errors.size(), 1u);
  EXPECT_EQ(dialogs.errors[0].path, mountPoint);
  EXPECT_EQ(test::fileContents(mounted), "x");
  EXPECT_FALSE(test::pathExists(dir / "del/file"));
  EXPECT_FALSE(test::pathExists(dir / "del/folder"));
  EXPECT_TRUE(test::pathExists(dir / "del"));
}

TEST_F(FileOperationDeleteSafetyTest, ABindMountInsideIsLeftWhole) {
  const std::string kept = dir.writeFile("outside/inner/keep.txt", "keep");
  const std::string mountPoint = dir.makeDir("del/bound");
  dir.writeFile("del/file", "f");
  dir.writeFile("del/folder/y", "y");
  // A bind mount of a folder of the same file system: the same device number on both sides.
  const std::string outside = dir / "outside";
  const test::ScopedMount bind(outside.c_str(), mountPoint, nullptr, MS_BIND, nullptr);
  if (!bind.mounted()) GTEST_SKIP() << bind.refusal();

  EXPECT_EQ(deleteTree(dir / "del"), EXDEV);

  ASSERT_EQ(dialogs.errors.size(), 1u);
  EXPECT_EQ(dialogs.errors[0].path, mountPoint);
  EXPECT_NE(dialogs.errors[0].message.find("別のファイルシステムがマウントされています。"),
            std::string::npos);
  EXPECT_EQ(test::fileContents(kept), "keep");
  EXPECT_EQ(test::fileContents(mountPoint + "/inner/keep.txt"), "keep");
  EXPECT_FALSE(test::pathExists(dir / "del/file"));
  EXPECT_FALSE(test::pathExists(dir / "del/folder"));
}

TEST_F(FileOperationDeleteSafetyTest, DeepTreesGoWhole) {
  const auto makeChain = [&](const std::string& top, int depth) {
    std::string relative = top;
    for (int i = 0; i < depth; ++i)
      relative += "/d";
    dir.writeFile(relative + "/leaf", "leaf");
  };
  makeChain("deep", 200);
  EXPECT_EQ(deleteTree(dir / "deep"), 0);
  EXPECT_TRUE(dialogs.errors.empty());
  EXPECT_FALSE(test::pathExists(dir / "deep"));

  // Deeper than the levels that keep their descriptors: the others get theirs back on the way up.
  makeChain("deeper", 400);
  dir.writeFile("deeper/kept", "kept");
  EXPECT_EQ(deleteTree(dir / "deeper"), 0);
  EXPECT_TRUE(dialogs.errors.empty());
  EXPECT_FALSE(test::pathExists(dir / "deeper"));
}

}  // namespace
}  // namespace ombrell::fileop
