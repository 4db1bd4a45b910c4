// The acts that take files away (delete, trash, move) on rows of groups shown from the verdict
// cache: each checked file is compared whole with the copies its group keeps right before the act,
// so that the cache's word alone never takes the last copy of some bytes, even where the bytes of
// a file changed below the file system while its identity stayed as recorded.
#include <fcntl.h>
#include <unistd.h>

#include <QAction>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "engine/VerdictCache.h"
#include "platform/core/FileIdentity.h"
#include "tests/app/Unit1Fixture.h"
#include "tests/support/FileDialogScript.h"
#include "tests/support/MessageScript.h"
#include "tests/support/ReadWatch.h"
#include "tests/support/SameContentFiles.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/ScopedMount.h"
#include "tests/support/ScriptedFileOperationDialogs.h"
#include "tests/support/TempDir.h"

namespace ombrell::test {
namespace {

const QString kLastCopies = QStringLiteral(
    "次のファイルは、同じ内容のファイルがほかに残りません。チェックを外して、ほかのファイルだけを処理しますか"
    "？");

class CacheActsTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    form->SetCacheFolder(cacheDir.path());
    // The tests wait for the clock to move past their files' changes instead.
    form->SearchRun().CacheOptions.SettleNanoseconds = 0;
    form->SearchRun().CacheOptions.LockWait = std::chrono::milliseconds(300);
  }

  // A whole-file search of files in folder; the files of it that it read.
  std::vector<std::string> searchWhole(const std::vector<std::string>& files, const std::string& folder) {
    ReadWatch watch({folder});
    form->TB_ListClearClick();
    searchFromWindow("RadioButton3", files, true);
    return watch.Take();
  }

  // Runs the command on the checked row of path; the question about last copies is answered yes
  // (they stay, unchecked), every other question too.
  void act(const char* command, const std::string& path) {
    rows().SetChecked(static_cast<std::size_t>(rowOf(path)), true);
    if (std::string_view(command) == "TB_ListView_Move") folders.answerFolder(dir.makeDir("moved"));
    fileDialogs.confirmAnswer = true;
    messages.answer({TModalResult::mrYes});
    triggerEnabled(command);
  }

  TempDir dir;
  TempDir cacheDir;
  MessageScript messages;
  FileDialogScript folders;
  ScopedEnv dataHome{"XDG_DATA_HOME", dir / "data"};  // the trash, away from the user's
  fileop::ScriptedFileOperationDialogs fileDialogs;
  fileop::ScopedFileOperationDialogs scriptedFileDialogs{fileDialogs};
};

// What an earlier run would have recorded had the files then held the same bytes.
void recordAsOneClass(const std::string& cacheFolder, const TCacheOptions& options,
                      const std::vector<std::string>& files) {
  VerdictStore earlier;
  ASSERT_TRUE(earlier.Open(cacheFolder, std::chrono::milliseconds(300)));
  TCacheRun run(earlier, options);
  for (const std::string& path : files) {
    const FileIdentity identity = *CurrentIdentity(path);
    const std::optional<StoredKey> key = run.KeyOf(path, identity);
    ASSERT_TRUE(key) << path;
    run.RecordClass(*key, identity, 0);
  }
  run.Finish();
  ASSERT_FALSE(run.Failed());
}

const char* const kTakingAway[] = {"TB_ListView_Delete", "TB_ListView_Trash", "TB_ListView_Move"};

TEST_F(CacheActsTest, EachActTakesAFileOnTheCachesWordOnlyWhereACopyOfItsBytesStays) {
  int round = 0;
  for (const char* command : kTakingAway) {
    for (const bool sameBytes : {false, true}) {
      SCOPED_TRACE(std::string(command) + (sameBytes ? " same bytes" : " other bytes"));
      const std::string top = dir.makeDir(std::to_string(++round));
      const std::vector<std::string> files = {
          writeToDisk(top + "/kept", patterned(3000, 1)),
          writeToDisk(top + "/other", patterned(3000, sameBytes ? 1 : 2))};
      ASSERT_TRUE(awaitClockPastChanges(top, files));
      recordAsOneClass(cacheDir.path(), form->SearchRun().CacheOptions, files);
      ASSERT_TRUE(searchWhole(files, top).empty()) << "nothing read";
      ASSERT_EQ(captions(), files) << "the cache's word";
      ASSERT_TRUE(rows().FromCache(static_cast<std::size_t>(rowOf(files[1]))));
      const std::size_t before = messages.shown().size();
      fileDialogs.progressTitles.clear();

      act(command, files[1]);

      ASSERT_FALSE(fileDialogs.progressTitles.empty());
      EXPECT_EQ(fileDialogs.progressTitles.front(), "内容を比べています...");
      EXPECT_TRUE(pathExists(files[0]));
      if (sameBytes) {
        EXPECT_EQ(messages.shown().size(), before) << "compared whole and found a copy: no question";
        EXPECT_FALSE(pathExists(files[1]));
      } else {
        ASSERT_EQ(messages.shown().size(), before + 1);
        EXPECT_EQ(messages.shown()[before].text, kLastCopies + "\n" + QString::fromStdString(files[1]));
        EXPECT_TRUE(fileContents(files[1]) == patterned(3000, 2)) << "left as it was";
        EXPECT_FALSE(checked(files[1])) << "left unchecked";
      }
    }
  }
}

// A file whose bytes change below its file system (a disk image written back, bits gone bad)
// keeps every field of its identity: the next search takes the earlier verdict, and only the
// whole comparison right before the act finds that the file is no copy any more.
TEST_F(CacheActsTest, AFileChangedBelowItsFileSystemIsNotTakenAway) {
  const std::string at = dir.makeDir("disk");
  LoopMountedExt4 disk(dir / "disk.img", at);
  if (!disk.mounted()) GTEST_SKIP() << disk.refusal();
  for (const char* command : kTakingAway) {
    SCOPED_TRACE(command);
    const std::string top = dir.makeDir(std::string("disk/") + command);
    const std::vector<std::string> files = {writeToDisk(top + "/kept", patterned(3000, 1)),
                                            writeToDisk(top + "/other", patterned(3000, 1))};
    ASSERT_TRUE(awaitClockPastChanges(top, files));
    ASSERT_EQ(searchWhole(files, top), files);
    ASSERT_EQ(captions(), files);
    const std::vector<Extent> extents = extentsOf(files[1]);
    ASSERT_EQ(extents.size(), 1u);
    const FileIdentity recorded = *CurrentIdentity(files[1]);

    ASSERT_EQ(disk.Unmount(), "");
    {
      std::fstream image(dir / "disk.img", std::ios::in | std::ios::out | std::ios::binary);
      ASSERT_TRUE(image.is_open());
      image.seekp(static_cast<std::streamoff>(extents[0].physical + 1000));
      image.put(static_cast<char>(~patterned(3000, 1)[1000]));
    }
    ASSERT_EQ(disk.MountAgain(false), "");
    FileIdentity now = *CurrentIdentity(files[1]);
    now.device = recorded.device;  // the image may come back on another loop device
    ASSERT_EQ(now, recorded) << "its identity as it was";
    ASSERT_NE(fileContents(files[1]), patterned(3000, 1)) << "and other bytes";

    ASSERT_TRUE(searchWhole(files, top).empty()) << "the earlier verdict is taken";
    ASSERT_EQ(captions(), files);
    const std::size_t before = messages.shown().size();

    act(command, files[1]);

    ASSERT_EQ(messages.shown().size(), before + 1);
    EXPECT_EQ(messages.shown()[before].text, kLastCopies + "\n" + QString::fromStdString(files[1]));
    EXPECT_TRUE(pathExists(files[1]));
    EXPECT_TRUE(pathExists(files[0]));
    EXPECT_FALSE(checked(files[1]));
  }
}

}  // namespace
}  // namespace ombrell::test
