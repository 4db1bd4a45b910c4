// A tree twenty thousand folders deep is deleted and moved to the trash like any other: as one
// item, and file by file as the result list hands its rows over, with few descriptors open.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/core/FileIdentity.h"
#include "platform/core/FolderCache.h"
#include "platform/fileop/core/FileOperationRun.h"
#include "platform/fileop/core/FileOperationService.h"
#include "tests/support/DeepChain.h"
#include "tests/support/OpenDescriptors.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/ScriptedFileOperationDialogs.h"
#include "tests/support/TempDir.h"

namespace ombrell::fileop {
namespace {

constexpr int kDepth = 20000;

class FileOperationDeepTreeTest : public ::testing::Test {
 protected:
  // Progress without names: a name per step would hold every path of the tree.
  int32_t run(std::vector<std::string> sources, FileOperationOptions options,
              std::vector<FileIdentity> expected = {}) {
    FileOperationOrder order;
    order.operation = FileOperation::Delete;
    options.noConfirmation = true;
    options.simpleProgress = true;
    order.options = options;
    order.sources = std::move(sources);
    order.expected = std::move(expected);
    FileOperationRun run(std::move(order), dialogs);
    return run.Execute();
  }

  test::DeepChain chain{kDepth};
  ScriptedFileOperationDialogs dialogs;
};

TEST_F(FileOperationDeepTreeTest, DeleteRemovesTheWholeTreeWithFewDescriptors) {
  const int before = test::openDescriptorCount();
  int most = before;
  int steps = 0;
  dialogs.onStep = [&](const std::string&) {
    if (++steps % 1000 == 0) most = std::max(most, test::openDescriptorCount());
  };
  EXPECT_EQ(run({chain.root() + "/d"}, {}), 0);
  EXPECT_TRUE(dialogs.errors.empty())
      << dialogs.errors.front().path.substr(0, 200) << " " << dialogs.errors.front().message;
  EXPECT_FALSE(test::pathExists(chain.root() + "/d"));
  EXPECT_GT(steps, 2 * kDepth - 1) << "every file and folder went through the removal";
  // The top levels keep theirs, and the deepest level its own.
  EXPECT_LE(most, before + 16 + 4);
  EXPECT_EQ(test::openDescriptorCount(), before);
}

// The files of the deepest thousand levels, in the order the result list sorts them (deepest
// first), each checked against its identity right before it goes.
TEST_F(FileOperationDeepTreeTest, DeleteTakesDeepFilesOneByOne) {
  constexpr int kFiles = 1000;
  std::vector<std::string> files;
  std::vector<FileIdentity> identities;
  {
    const FolderCacheScope keptFolders;
    std::string folder = chain.folder(kDepth);
    for (int level = kDepth; level > kDepth - kFiles; --level) {
      files.push_back(folder + "/f");
      const std::optional<FileIdentity> identity = CurrentIdentity(files.back());
      ASSERT_TRUE(identity) << level;
      identities.push_back(*identity);
      folder.resize(folder.size() - 2);
    }
  }
  // One of them changed since: it stays, and only it is reported.
  const int changedLevel = kDepth - 10;
  identities[10].size += 1;
  EXPECT_EQ(run(files, {.noFolders = true}, identities), ESTALE);
  ASSERT_EQ(dialogs.errors.size(), 1u);
  EXPECT_EQ(dialogs.errors[0].path, chain.file(changedLevel));
  const std::vector<bool> left = chain.filesThere();
  int wrong = 0;
  for (int level = 1; level <= kDepth; ++level)
    if (left[static_cast<std::size_t>(level)] != (level <= kDepth - kFiles || level == changedLevel)) ++wrong;
  EXPECT_EQ(wrong, 0);
}

TEST_F(FileOperationDeepTreeTest, TrashTakesTheDeepestFileAndThenTheWholeTree) {
  // The home trash on the tree's own file system, so that it is the one used.
  const std::string data = chain.beside("data");
  const test::ScopedEnv dataHome("XDG_DATA_HOME", data);
  const int32_t fileResult = run({chain.file(kDepth)}, {.toTrash = true});
  const int32_t treeResult = run({chain.root() + "/d"}, {.toTrash = true});
  EXPECT_EQ(fileResult, 0);
  EXPECT_EQ(treeResult, 0);
  EXPECT_TRUE(dialogs.errors.empty()) << dialogs.errors.front().message;
  EXPECT_EQ(test::fileContents(data + "/Trash/files/f"), test::DeepChain::contents(kDepth));
  const std::string info = test::fileContents(data + "/Trash/info/f.trashinfo");
  EXPECT_NE(info.find("\nPath=" + chain.file(kDepth) + "\n"), std::string::npos) << info.substr(0, 100);
  EXPECT_FALSE(test::pathExists(chain.root() + "/d"));
  EXPECT_TRUE(test::pathExists(data + "/Trash/files/d"));
  EXPECT_TRUE(test::pathExists(data + "/Trash/info/d.trashinfo"));
  test::DeepChain::remove(data + "/Trash/files");
}

}  // namespace
}  // namespace ombrell::fileop
