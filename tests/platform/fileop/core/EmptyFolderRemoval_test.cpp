// Removing the folders a cleanup left empty, on real folders: one that gained an entry meanwhile,
// or whose path leads elsewhere now, is left as it is.
#include "platform/fileop/core/EmptyFolderRemoval.h"

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/TempDir.h"

namespace ombrell::fileop {
namespace {

namespace fs = std::filesystem;

// Pairs the path with the identity it has at this moment, so call it before the folder is changed.
// Where no identity can be read, a default one is stored.
EmptyFolder looked(const std::string& path) {
  return EmptyFolder{path, CurrentFolderIdentity(path).value_or(FolderIdentity{})};
}

TEST(EmptyFolderRemoval, RemovesOnlyFoldersStillEmptyAndStillThemselves) {
  struct Case {
    const char* name;
    std::function<void(const test::TempDir& dir)> meanwhile;  // after the folders were looked at
    int error;
    bool stays;
    const char* kept = "";  // what must still be there
  };
  const std::vector<Case> cases = {
      {"still empty", [](const test::TempDir&) {}, 0, false},
      {"a file put in it", [](const test::TempDir& dir) { dir.writeFile("top/empty/new.txt", "x"); },
       ENOTEMPTY, true, "top/empty/new.txt"},
      {"a link to another empty folder in its place",
       [](const test::TempDir& dir) {
         // The link leads to a folder that is also empty, so emptiness alone would not tell them
         // apart; the identity has to, and elsewhere must survive.
         fs::remove(dir / "top/empty");
         fs::create_directory_symlink(dir / "elsewhere", dir / "top/empty");
       },
       ESTALE, true, "elsewhere"},
      {"another empty folder in its place",
       [](const test::TempDir& dir) {
         // A file system may give a freed inode number to the next folder made. With both folders
         // alive at once, their numbers must differ.
         fs::create_directory(dir / "top/other");  // made while the first still holds its number
         fs::remove(dir / "top/empty");
         fs::rename(dir / "top/other", dir / "top/empty");
       },
       ESTALE, true},
      {"gone", [](const test::TempDir& dir) { fs::remove(dir / "top/empty"); }, ESTALE, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    dir.makeDir("top/empty");
    dir.makeDir("elsewhere");
    // Looked at before meanwhile runs, so the stored identity is that of the original folder.
    const std::vector<EmptyFolder> folders = {looked(dir / "top/empty")};
    c.meanwhile(dir);

    EXPECT_EQ(RemoveEmptyFolders(folders), std::vector<int>{c.error});

    EXPECT_EQ(test::pathExists(dir / "top/empty"), c.stays);
    // An empty kept names nothing further to check.
    if (*c.kept) {
      EXPECT_TRUE(test::pathExists(dir / c.kept));
    }
    EXPECT_TRUE(test::pathExists(dir / "top"));
  }
}

TEST(EmptyFolderRemoval, TheDeepestFirstTakesAChainOfFoldersAndLeavesOneThatGainedAnEntry) {
  test::TempDir dir;
  dir.makeDir("a/b/c");
  // Children come before parents: removing c empties b, which can then go too. Only a, holding
  // late.txt, is refused, so the results in the order given are 0, 0, ENOTEMPTY.
  const std::vector<EmptyFolder> folders = {looked(dir / "a/b/c"), looked(dir / "a/b"), looked(dir / "a")};
  dir.writeFile("a/late.txt", "x");

  EXPECT_EQ(RemoveEmptyFolders(folders), (std::vector<int>{0, 0, ENOTEMPTY}));
  EXPECT_FALSE(test::pathExists(dir / "a/b"));
  EXPECT_TRUE(test::pathExists(dir / "a/late.txt"));
}

}  // namespace
}  // namespace ombrell::fileop
