// Entries deeper than the system's path limit, which the walks find: their contents are read,
// and they are deleted and moved to the trash, like any other.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "platform/core/ContentReader.h"
#include "platform/core/LongPath.h"
#include "platform/core/PathInfo.h"
#include "platform/fileop/core/FileOperationService.h"
#include "platform/fileop/core/Trash.h"
#include "tests/components/core/FindFile_TreeHelpers.h"
#include "tests/support/ScriptedFileOperationDialogs.h"
#include "tests/support/TempDir.h"

namespace ombrell {
namespace {

constexpr int kDepth = 700;  // 700 levels of "level/" are 4,200 bytes
const std::string kLevel = "level";
const std::string kFile = "f.txt";

// Writes the file of the deepest level, reached relative to open folders.
void writeDeepest(const std::string& root, const std::string& bytes) {
  int fd = open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  for (int level = 0; level < kDepth; ++level) {
    const int next = openat(fd, kLevel.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    close(fd);
    fd = next;
  }
  const int file = openat(fd, kFile.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  ASSERT_GE(file, 0);
  ASSERT_EQ(write(file, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  close(file);
  close(fd);
}

class LongPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::MakeDeepChain(dir.path(), kLevel, kDepth, kFile);
    std::string folder = dir.path();
    for (int level = 0; level < kDepth; ++level) {
      folder += "/" + kLevel;
      if (level == kDepth - 11) deepFolder = folder;
    }
    deepFile = folder + "/" + kFile;
    ASSERT_GT(deepFolder.size(), 4096u);
    writeDeepest(dir.path(), "deep bytes");
  }
  void TearDown() override { test::RemoveDeepChain(dir.path(), kLevel, kFile); }

  static bool exists(const std::string& path) {
    DirectoryEntry entry;
    return LookupPath(path, entry);
  }

  test::TempDir dir;
  std::string deepFolder;  // ten levels above the deepest
  std::string deepFile;    // in the deepest level
};

TEST_F(LongPathTest, OpenPathGoesPartByPart) {
  const int fd = OpenPath(deepFile, O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0) << errno;
  char bytes[16] = {};
  EXPECT_EQ(read(fd, bytes, sizeof bytes), 10);
  close(fd);
  EXPECT_EQ(OpenPath(deepFolder + "/missing", O_RDONLY | O_CLOEXEC), -1);
  EXPECT_EQ(errno, ENOENT);
}

TEST_F(LongPathTest, TheContentReaderReadsAFilePastTheLimit) {
  ContentReader reader;
  ASSERT_TRUE(reader.Open(deepFile));
  char bytes[32] = {};
  EXPECT_EQ(std::string(bytes, reader.Read(bytes, sizeof bytes)), "deep bytes");
}

TEST_F(LongPathTest, DeleteRemovesAFileAndAFolderPastTheLimit) {
  fileop::ScriptedFileOperationDialogs dialogs;
  fileop::FileOperationOrder order;
  order.operation = fileop::FileOperation::Delete;
  order.sources = {deepFile, deepFolder};
  EXPECT_EQ(fileop::RunFileOperation(order, dialogs).result, 0);
  EXPECT_TRUE(dialogs.errors.empty()) << dialogs.errors.front().message;
  EXPECT_EQ(dialogs.confirmations, (std::vector<std::string>{"これらの 2 個の項目を完全に削除しますか？"}));
  EXPECT_FALSE(exists(deepFile));
  EXPECT_FALSE(exists(deepFolder));
  EXPECT_TRUE(exists(deepFolder.substr(0, deepFolder.size() - kLevel.size() - 1) + "/" + kFile));
}

TEST_F(LongPathTest, TrashTakesAFilePastTheLimit) {
  test::TempDir data;
  const char* old = std::getenv("XDG_DATA_HOME");
  const std::string saved = old ? old : "";
  ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
  const int result = fileop::MoveToTrash(deepFile);
  old ? ::setenv("XDG_DATA_HOME", saved.c_str(), 1) : ::unsetenv("XDG_DATA_HOME");
  ASSERT_EQ(result, 0) << result;
  EXPECT_FALSE(exists(deepFile));
  EXPECT_EQ(test::fileContents(data / "Trash/files/f.txt"), "deep bytes");
  const std::string info = test::fileContents(data / "Trash/info/f.txt.trashinfo");
  EXPECT_NE(info.find("\nPath=" + deepFile + "\n"), std::string::npos) << info.substr(0, 200);
}

}  // namespace
}  // namespace ombrell
