// "ファイルの場所を開く" against a private bus: the stand-in file manager is asked to show the file
// in its folder; where none takes the request, the desktop's opener opens the folder.
#include "platform/widgets/ShowInFolder.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <string>

#include "platform/core/FilePropertyService.h"
#include "platform/core/ShowItemsService.h"
#include "tests/support/Eventually.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/RecordingOpener.h"
#include "tests/support/TempDir.h"

namespace ombrell {
namespace {

using test::FakeFileManager;
using test::RecordingOpener;

// 重複テスト.bin in code page 932.
const std::string kCp932Name = "\x8f\x64\x95\xa1\x83\x65\x83\x58\x83\x67.bin";

class ShowInFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (bus_.daemonMissing()) GTEST_SKIP() << bus_.failure();
    ASSERT_EQ(bus_.failure(), "");
    folder_ = dir_.makeDir("場所 " + kCp932Name);
    file_ = dir_.writeFile("場所 " + kCp932Name + "/" + kCp932Name, "x");
  }

  test::TempDir dir_;
  test::PrivateBus bus_;
  FakeFileManager fileManager_;
  RecordingOpener opener_;
  std::string folder_;
  std::string file_;
};

TEST_F(ShowInFolderTest, TheFileManagerShowsTheFileAndNothingElseOpens) {
  ASSERT_TRUE(fileManager_.Offer(bus_));
  DBusFileManagerItemsCaller caller(bus_.client());
  ShowInFolder(file_, caller);
  EXPECT_EVENTUALLY_EQ(fileManager_.itemCalls, 1);
  EXPECT_EQ(fileManager_.uris, QStringList{QString::fromStdString(FilePropertyUri(file_))});
  EXPECT_EQ(fileManager_.calls, 0) << "not the properties";
  QTest::qWait(50);  // the answer's way back
  EXPECT_TRUE(opener_.callsSettled().empty());
}

TEST_F(ShowInFolderTest, WhereNoFileManagerTakesItTheOpenerOpensTheFolder) {
  struct Case {
    const char* name;
    bool offered;
    FakeFileManager::Answer answer;
    int timeoutMs;
  };
  const Case cases[] = {
      {"nobody owns the name", false, FakeFileManager::Answer::Success,
       DBusFileManagerItemsCaller::kBusTimeout},
      {"an error reply", true, FakeFileManager::Answer::Error, DBusFileManagerItemsCaller::kBusTimeout},
      {"no reply within the time limit", true, FakeFileManager::Answer::Never, 300},
  };
  std::size_t calls = 0;
  bool offered = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fileManager_.answer = c.answer;
    if (c.offered && !offered) {
      ASSERT_TRUE(fileManager_.Offer(bus_));
      offered = true;
    }
    DBusFileManagerItemsCaller caller(bus_.client(), c.timeoutMs);
    ShowInFolder(file_, caller);
    ++calls;
    const std::vector<RecordingOpener::Call> opened = opener_.awaitCalls(calls);
    ASSERT_EQ(opened.size(), calls);
    EXPECT_EQ(opened.back(), RecordingOpener::Call{folder_});
  }
}

TEST_F(ShowInFolderTest, AFileGoneOpensItsFolderWithoutAsking) {
  ASSERT_TRUE(fileManager_.Offer(bus_));
  DBusFileManagerItemsCaller caller(bus_.client());
  ShowInFolder(folder_ + "/gone.txt", caller);
  EXPECT_EQ(opener_.awaitCalls(1), std::vector<RecordingOpener::Call>{{folder_}});
  EXPECT_EQ(fileManager_.itemCalls, 0);
}

TEST_F(ShowInFolderTest, ARequestWaitingForItsAnswerIsNotSentTwice) {
  fileManager_.answer = FakeFileManager::Answer::Late;
  fileManager_.lateMs = 500;
  ASSERT_TRUE(fileManager_.Offer(bus_));
  DBusFileManagerItemsCaller caller(bus_.client());
  ShowInFolder(file_, caller);
  EXPECT_TRUE(ShowInFolderRequestPending(file_));
  ShowInFolder(file_, caller);
  EXPECT_EVENTUALLY_EQ(fileManager_.itemCalls, 1);
  QSignalSpy sent(&fileManager_, &FakeFileManager::LateAnswerSent);
  EXPECT_TRUE(sent.wait(5000));
  QTest::qWait(50);
  ShowInFolder(file_, caller);
  EXPECT_EVENTUALLY_EQ(fileManager_.itemCalls, 2);
  EXPECT_TRUE(sent.wait(5000));
  EXPECT_EVENTUALLY(!ShowInFolderRequestPending(file_)) << "the answer is in before the bus goes";
  EXPECT_TRUE(opener_.callsSettled().empty());
}

}  // namespace
}  // namespace ombrell
