// Entries deeper than the system's path limit, which the walks find: their contents are read,
// and they are deleted and moved to the trash, like any other.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/core/ContentReader.h"
#include "platform/core/FileIdentity.h"
#include "platform/core/FolderCache.h"
#include "platform/core/LongPath.h"
#include "platform/core/PathInfo.h"
#include "platform/fileop/core/FileOperationService.h"
#include "platform/fileop/core/Trash.h"
#include "tests/support/DeepChain.h"
#include "tests/support/OpenDescriptors.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/ScriptedFileOperationDialogs.h"
#include "tests/support/TempDir.h"

namespace ombrell {
namespace {

constexpr int kDepth = 700;  // 700 levels of "level/" are 4,200 bytes
const std::string kLevel = "level";
const std::string kFile = "f.txt";

class LongPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GT(deepFolder.size(), 4096u);
    chain.writeFile(kDepth, kFile, "deep bytes");
  }

  static bool exists(const std::string& path) {
    DirectoryEntry entry;
    return LookupPath(path, entry);
  }

  test::TempDir dir;
  const test::DeepChain chain{kDepth, 1, "", {.folder = kLevel, .file = kFile, .in = dir.path()}};
  const std::string deepFolder = chain.folder(kDepth - 10);  // ten levels above the deepest
  const std::string deepFile = chain.file(kDepth);           // in the deepest level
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
  const test::ScopedEnv dataHome("XDG_DATA_HOME", data.path());
  const int result = fileop::MoveToTrash(deepFile);
  ASSERT_EQ(result, 0) << result;
  EXPECT_FALSE(exists(deepFile));
  EXPECT_EQ(test::fileContents(data / "Trash/files/f.txt"), "deep bytes");
  const std::string info = test::fileContents(data / "Trash/info/f.txt.trashinfo");
  EXPECT_NE(info.find("\nPath=" + deepFile + "\n"), std::string::npos) << info.substr(0, 200);
}

// ---- twenty thousand levels, path by path ----

std::string readFile(ContentReader& reader) {
  char bytes[32];
  return std::string(bytes, reader.Read(bytes, sizeof bytes));
}

// Each file read, opened as known and identified, its path given whole as the search run gives
// them: within a scope, a path starts from the folder of the path before, going down or up.
TEST(TwentyThousandLevels, EveryFileIsReadAndIdentifiedGoingDownAndUp) {
  constexpr int kDepth = 20000;
  const test::DeepChain chain(kDepth);
  const int before = test::openDescriptorCount();
  {
    const FolderCacheScope keptFolders;
    std::size_t most = 0;
    int wrong = 0;
    const auto check = [&](int level, const std::string& file) {
      ContentReader reader;
      std::string read;
      if (reader.Open(file)) read = readFile(reader);
      std::string known;
      if (reader.OpenKnown(file, static_cast<int64_t>(test::DeepChain::contents(level).size())))
        known = readFile(reader);
      const std::optional<FileIdentity> identity = CurrentIdentity(file);
      if (read != test::DeepChain::contents(level) || known != read || !identity || !identity->regular ||
          identity->inode != chain.fileInode(level))
        ++wrong;
      most = std::max(most, KeptFolderCount());
    };
    std::string folder = chain.root();
    for (int level = 1; level <= kDepth; ++level) {
      folder += "/d";
      check(level, folder + "/f");
    }
    EXPECT_EQ(wrong, 0) << "going down";
    for (int level = kDepth; level >= 1; --level) {
      check(level, folder + "/f");
      folder.resize(folder.size() - 2);
    }
    EXPECT_EQ(wrong, 0) << "going up";
    EXPECT_LE(most, kKeptFolders);
    EXPECT_GT(KeptFolderCount(), 0u);
  }
  EXPECT_EQ(KeptFolderCount(), 0u) << "the last scope closes them";
  EXPECT_EQ(test::openDescriptorCount(), before);
}

// Within a scope a folder kept open is used only while it is still the folder of its name: one
// renamed, or replaced by another folder or a link, is let go, and the path reads what it names
// now (links on the way followed, as the system follows them).
TEST(KeptFolders, AFolderRenamedOrReplacedIsNotReachedThroughWhatWasKept) {
  constexpr int kDepth = 2500;  // levels past 2,040 have paths beyond the system's limit
  test::TempDir elsewhere;
  const test::DeepChain chain(kDepth);
  const std::string linkedFile = elsewhere.writeFile("x/f", "linked");
  const std::string folder = chain.folder(kDepth);
  const std::string file = folder + "/f";
  ASSERT_GT(folder.size(), 4096u);
  // The folder above the deepest, where the deepest is renamed and replaced.
  const int above = open(chain.folder(2000).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(above, 0);
  int aboveDeepest = above;
  for (int level = 2000; level < kDepth - 1; ++level) {
    const int next = openat(aboveDeepest, "d", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (aboveDeepest != above) close(aboveDeepest);
    aboveDeepest = next;
  }
  const auto contents = [&file] {
    ContentReader reader;
    return reader.Open(file) ? readFile(reader) : std::string("(none)");
  };

  const FolderCacheScope keptFolders;
  ASSERT_EQ(contents(), test::DeepChain::contents(kDepth));
  ASSERT_GT(KeptFolderCount(), 0u);

  // Renamed, and a new folder of that name with a file of its own.
  ASSERT_EQ(renameat(aboveDeepest, "d", aboveDeepest, "old"), 0);
  ASSERT_EQ(mkdirat(aboveDeepest, "d", 0755), 0);
  const int fresh = openat(aboveDeepest, "d/f", O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
  ASSERT_GE(fresh, 0);
  ASSERT_EQ(write(fresh, "fresh", 5), 5);
  close(fresh);
  EXPECT_EQ(contents(), "fresh");
  struct stat st {};
  ASSERT_EQ(fstatat(aboveDeepest, "d/f", &st, 0), 0);
  EXPECT_EQ(CurrentIdentity(file)->inode, st.st_ino);

  // Gone: nothing is read through the folder kept.
  ASSERT_EQ(renameat(aboveDeepest, "d", aboveDeepest, "fresh"), 0);
  EXPECT_EQ(contents(), "(none)");
  EXPECT_FALSE(CurrentIdentity(file));

  // A link in its place.
  ASSERT_EQ(symlinkat((elsewhere / "x").c_str(), aboveDeepest, "d"), 0);
  EXPECT_EQ(contents(), "linked");
  ASSERT_EQ(stat(linkedFile.c_str(), &st), 0);
  EXPECT_EQ(CurrentIdentity(file)->inode, st.st_ino);

  // Put back for the chain's removal.
  ASSERT_EQ(unlinkat(aboveDeepest, "d", 0), 0);
  ASSERT_EQ(unlinkat(aboveDeepest, "fresh/f", 0), 0);
  ASSERT_EQ(unlinkat(aboveDeepest, "fresh", AT_REMOVEDIR), 0);
  ASSERT_EQ(renameat(aboveDeepest, "old", aboveDeepest, "d"), 0);
  close(aboveDeepest);
  if (aboveDeepest != above) close(above);
}

// Scopes on one thread or several share the folders kept; the last one to go closes them, and
// their number stays bounded however many deep folders are met.
TEST(KeptFolders, StayBoundedAndGoWithTheLastScope) {
  constexpr int kDepth = 2200;
  const test::DeepChain chain(kDepth);
  const int before = test::openDescriptorCount();
  {
    const FolderCacheScope outer;
    {
      const FolderCacheScope inner;
      // Every other level from the bottom up: no two on the way of each other's look-up.
      std::string folder = chain.folder(kDepth);
      for (int level = kDepth; level > 2050; level -= 2) {
        EXPECT_TRUE(CurrentIdentity(folder + "/f")) << level;
        folder.resize(folder.size() - 4);
        EXPECT_LE(KeptFolderCount(), kKeptFolders);
      }
      EXPECT_EQ(KeptFolderCount(), kKeptFolders);
    }
    EXPECT_EQ(KeptFolderCount(), kKeptFolders) << "the outer scope still holds them";
    ForgetKeptFolders();
    EXPECT_EQ(KeptFolderCount(), 0u);
    EXPECT_TRUE(CurrentIdentity(chain.file(kDepth)));
    EXPECT_GT(KeptFolderCount(), 0u);
  }
  EXPECT_EQ(KeptFolderCount(), 0u);
  // Without a scope nothing is kept, and the paths are still reached.
  EXPECT_TRUE(CurrentIdentity(chain.file(kDepth)));
  EXPECT_EQ(KeptFolderCount(), 0u);
  EXPECT_EQ(test::openDescriptorCount(), before);
}

}  // namespace
}  // namespace ombrell
