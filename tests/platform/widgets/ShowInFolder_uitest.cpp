// "ファイルの場所を開く" against a private bus: the stand-in file manager is asked to show the file
// in its folder; where none takes the request, the desktop's opener opens the folder.
#include "platform/widgets/ShowInFolder.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <functional>
#include <string>

#include "platform/core/DisplayText.h"
#include "platform/widgets/MessageDialogs.h"

#include "platform/core/FileManagerService.h"
#include "tests/support/Eventually.h"
#include "tests/support/MessageScript.h"
#include "tests/support/ModalBoxes.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/RecordingOpener.h"
#include "tests/support/StandInDesktop.h"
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
  DBusFileManagerCaller caller(bus_.client());
  ShowInFolder(file_, caller);
  EXPECT_EVENTUALLY_EQ(fileManager_.itemCalls, 1);
  EXPECT_EQ(fileManager_.uris, QStringList{QString::fromStdString(FileManagerUri(file_))});
  EXPECT_EQ(fileManager_.calls, 0) << "not the properties";
  EXPECT_EVENTUALLY(!FileManagerRequestPending(kShowItems, file_)) << "the answer is back";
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
      {"nobody owns the name", false, FakeFileManager::Answer::Success, DBusFileManagerCaller::kBusTimeout},
      {"an error reply", true, FakeFileManager::Answer::Error, DBusFileManagerCaller::kBusTimeout},
      {"no reply within the time limit, and no file manager left by then", true,
       FakeFileManager::Answer::Gone, 300},
  };
  std::size_t calls = 0;
  bool offered = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fileManager_.answer = c.answer;
    if (c.offered && (!offered || c.answer == FakeFileManager::Answer::Gone)) {
      ASSERT_TRUE(fileManager_.Offer(bus_));
      offered = true;
    }
    DBusFileManagerCaller caller(bus_.client(), c.timeoutMs);
    ShowInFolder(file_, caller);
    ++calls;
    const std::vector<RecordingOpener::Call> opened = opener_.awaitCalls(calls);
    ASSERT_EQ(opened.size(), calls);
    EXPECT_EQ(opened.back(), RecordingOpener::Call{folder_});
  }
}

// A file manager that is up but slow to answer shows the file when it can: the opener would open
// a second window beside it.
TEST_F(ShowInFolderTest, NoReplyInTimeFromAFileManagerThatIsUpOpensNothingElse) {
  fileManager_.answer = FakeFileManager::Answer::Never;
  ASSERT_TRUE(fileManager_.Offer(bus_));
  DBusFileManagerCaller caller(bus_.client(), 300);
  ShowInFolder(file_, caller);
  EXPECT_EVENTUALLY(!FileManagerRequestPending(kShowItems, file_));
  EXPECT_EQ(fileManager_.itemCalls, 1);
  EXPECT_TRUE(opener_.callsSettled().empty());
}

// The desktop would hand the folder to this program (it offers itself for folders, and no file
// manager is set): no opener, and the user is told.
TEST_F(ShowInFolderTest, WhereTheOpenerWouldStartThisProgramNoFileManagerIsSaidToBeFound) {
  test::StandInDesktop desktop;
  desktop.ListFirstForFolders("ombrell.desktop");
  MessageScript messages;
  DBusFileManagerCaller caller(bus_.client());  // nobody owns the name
  for (const auto& show : {std::function<void()>([&] { ShowInFolder(file_, caller); }),
                           std::function<void()>([&] { ShowFolder(folder_, caller); })}) {
    const std::size_t before = messages.shown().size();
    show();
    EXPECT_EVENTUALLY_EQ(messages.shown().size(), before + 1);
    ASSERT_EQ(messages.shown().size(), before + 1);
    EXPECT_EQ(messages.shown().back().title, QStringLiteral("エラー"));
    EXPECT_EQ(
        messages.shown().back().text,
        QStringLiteral("フォルダを開くファイルマネージャが見つかりませんでした。\n") + DisplayText(folder_));
  }
  EXPECT_TRUE(opener_.callsSettled().empty());
}

// The same with the real box, shown from the bus's answer and answered by a press from its own
// event loop.
TEST_F(ShowInFolderTest, TheRealBoxSaysNoFileManagerWasFoundAndCloses) {
  test::StandInDesktop desktop;
  desktop.ListFirstForFolders("ombrell.desktop");
  WidgetMessageDialogs boxes;
  const ScopedMessageDialogs real(boxes);
  test::SeenBox seen;
  test::pressWhenShown(QStringLiteral("OK"), seen);
  DBusFileManagerCaller caller(bus_.client());  // nobody owns the name
  ShowInFolder(file_, caller);
  EXPECT_EVENTUALLY(!seen.text.isEmpty());
  EXPECT_EQ(seen.title, QStringLiteral("エラー"));
  EXPECT_EQ(seen.text, QStringLiteral("フォルダを開くファイルマネージャが見つかりませんでした。\n") +
                           DisplayText(folder_));
  EXPECT_EVENTUALLY(!FileManagerRequestPending(kShowItems, file_)) << "the request ended once the box closed";
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_TRUE(opener_.callsSettled().empty());
}

// A folder by itself goes to the file manager first; to the opener only where none takes it.
TEST_F(ShowInFolderTest, AFolderIsShownByTheFileManagerOrElseTheOpener) {
  test::StandInDesktop desktop;
  desktop.SetDefaultForFolders("thunar.desktop");
  DBusFileManagerCaller caller(bus_.client());
  ShowFolder(folder_, caller);  // nobody owns the name
  EXPECT_EQ(opener_.awaitCalls(1), std::vector<RecordingOpener::Call>{{folder_}});
  ASSERT_TRUE(fileManager_.Offer(bus_));
  ShowFolder(folder_, caller);
  EXPECT_EVENTUALLY_EQ(fileManager_.folderCalls, 1);
  EXPECT_EQ(fileManager_.uris, QStringList{QString::fromStdString(FileManagerUri(folder_))});
  EXPECT_EVENTUALLY(!FileManagerRequestPending(kShowFolders, folder_));
  EXPECT_EQ(opener_.callsSettled().size(), 1u);
}

TEST_F(ShowInFolderTest, AFileGoneOpensItsFolderWithoutAsking) {
  ASSERT_TRUE(fileManager_.Offer(bus_));
  DBusFileManagerCaller caller(bus_.client());
  ShowInFolder(folder_ + "/gone.txt", caller);
  EXPECT_EQ(opener_.awaitCalls(1), std::vector<RecordingOpener::Call>{{folder_}});
  EXPECT_EQ(fileManager_.itemCalls, 0);
}

TEST_F(ShowInFolderTest, ARequestWaitingForItsAnswerIsNotSentTwice) {
  fileManager_.answer = FakeFileManager::Answer::Late;
  fileManager_.lateMs = 500;
  ASSERT_TRUE(fileManager_.Offer(bus_));
  DBusFileManagerCaller caller(bus_.client());
  ShowInFolder(file_, caller);
  EXPECT_TRUE(FileManagerRequestPending(kShowItems, file_));
  ShowInFolder(file_, caller);
  EXPECT_EVENTUALLY_EQ(fileManager_.itemCalls, 1);
  QSignalSpy sent(&fileManager_, &FakeFileManager::LateAnswerSent);
  EXPECT_TRUE(sent.wait(5000));
  EXPECT_EVENTUALLY(!FileManagerRequestPending(kShowItems, file_)) << "the answer is back";
  ShowInFolder(file_, caller);
  EXPECT_EVENTUALLY_EQ(fileManager_.itemCalls, 2);
  EXPECT_TRUE(sent.wait(5000));
  EXPECT_EVENTUALLY(!FileManagerRequestPending(kShowItems, file_)) << "the answer is in before the bus goes";
  EXPECT_TRUE(opener_.callsSettled().empty());
}

}  // namespace
}  // namespace ombrell
