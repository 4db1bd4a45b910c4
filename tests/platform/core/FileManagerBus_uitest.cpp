// The real D-Bus caller against a private bus daemon, with a stand-in file manager on it.
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <optional>

#include "platform/core/FileManagerService.h"
#include "tests/support/Eventually.h"
#include "tests/support/PrivateBus.h"

namespace ombrell {
namespace {

using test::FakeFileManager;

class FileManagerBus : public ::testing::Test {
 protected:
  void SetUp() override {
    if (bus_.daemonMissing()) GTEST_SKIP() << bus_.failure();
    ASSERT_EQ(bus_.failure(), "");
  }

  void offerFileManager() { ASSERT_TRUE(fileManager_.Offer(bus_)); }

  // What the caller reported for one request, waiting in the event loop.
  std::optional<bool> ask(const char* method, const std::vector<std::string>& uris,
                          int timeoutMs = DBusFileManagerCaller::kBusTimeout) {
    DBusFileManagerCaller caller(bus_.client(), timeoutMs);
    std::optional<bool> result;
    QEventLoop loop;
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);  // only a guard against a hang
    caller.Call(method, uris, "", [&](bool handled) {
      EXPECT_FALSE(result.has_value()) << "answered twice";
      answers++;
      result = handled;
      loop.quit();
    });
    if (!result) loop.exec();
    return result;
  }

  int answers = 0;

  test::PrivateBus bus_;
  FakeFileManager fileManager_;
};

TEST_F(FileManagerBus, AFileManagerThatAnswersHandlesEachMethod) {
  offerFileManager();
  struct Case {
    const char* method;
    const int FakeFileManager::*calls;
  };
  const Case cases[] = {{kShowItemProperties, &FakeFileManager::calls},
                        {kShowItems, &FakeFileManager::itemCalls},
                        {kShowFolders, &FakeFileManager::folderCalls}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    const auto result = ask(c.method, {"file:///tmp/a%20b"});
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(*result);
    EXPECT_EQ(fileManager_.*c.calls, 1);
    EXPECT_EQ(fileManager_.uris, QStringList{QStringLiteral("file:///tmp/a%20b")});
    EXPECT_EQ(fileManager_.startupId, QString());
  }
}

// A file manager that has to start first answers late; the answer still counts.
TEST_F(FileManagerBus, AFileManagerThatAnswersAfterThreeSecondsHandlesTheRequest) {
  fileManager_.answer = FakeFileManager::Answer::Late;
  offerFileManager();
  QSignalSpy sent(&fileManager_, &FakeFileManager::LateAnswerSent);
  const auto result = ask(kShowItemProperties, {"file:///tmp/x"});
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(*result);
  EXPECT_EQ(sent.count(), 1) << "the answer came after the file manager's delay";
}

TEST_F(FileManagerBus, NobodyOwningTheNameIsNotHandled) {
  const auto result = ask(kShowItems, {"file:///tmp/x"});
  ASSERT_TRUE(result.has_value());
  EXPECT_FALSE(*result);
}

TEST_F(FileManagerBus, AnErrorReplyIsNotHandled) {
  fileManager_.answer = FakeFileManager::Answer::Error;
  offerFileManager();
  const auto result = ask(kShowItemProperties, {"file:///tmp/x"});
  ASSERT_TRUE(result.has_value());
  EXPECT_FALSE(*result);
  EXPECT_EQ(fileManager_.calls, 1);
}

// No answer within the time while a file manager owns its name: it is up, slow to start, and shows
// it when it can; nothing of ours is to stand beside it.
TEST_F(FileManagerBus, NoAnswerInTimeFromAFileManagerThatIsUpIsHandled) {
  fileManager_.answer = FakeFileManager::Answer::Never;
  offerFileManager();
  for (const char* method : {kShowItemProperties, kShowItems}) {
    SCOPED_TRACE(method);
    const auto result = ask(method, {"file:///tmp/x"}, 200);
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(*result);
  }
  EXPECT_EQ(fileManager_.calls, 1);
  EXPECT_EQ(fileManager_.itemCalls, 1);
}

// No answer within the time and no file manager on the bus by then: the program does it itself.
TEST_F(FileManagerBus, NoAnswerInTimeAndNoFileManagerLeftIsNotHandled) {
  fileManager_.answer = FakeFileManager::Answer::Gone;
  offerFileManager();
  for (const char* method : {kShowItemProperties, kShowItems}) {
    SCOPED_TRACE(method);
    const auto result = ask(method, {"file:///tmp/x"}, 300);
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(*result);
    offerFileManager();  // for the next method
  }
}

TEST_F(FileManagerBus, AnAnswerAfterTheTimeIsNotASecondAnswer) {
  fileManager_.answer = FakeFileManager::Answer::Late;
  fileManager_.lateMs = 600;
  offerFileManager();
  QSignalSpy sent(&fileManager_, &FakeFileManager::LateAnswerSent);
  DBusFileManagerCaller caller(bus_.client(), 200);
  std::vector<bool> firstAnswers;
  caller.Call(kShowItemProperties, {"file:///tmp/x"}, "",
              [&](bool handled) { firstAnswers.push_back(handled); });
  EXPECT_EVENTUALLY_EQ(firstAnswers.size(), 1u);
  EXPECT_EQ(firstAnswers, std::vector<bool>{true}) << "no answer in time, the file manager up";
  ASSERT_TRUE(sent.wait(5000));
  // The stand-in answers each call in turn and the bus passes its answers on in the order they were
  // sent: once the next call's answer is in, the late one has come to the caller too.
  fileManager_.answer = FakeFileManager::Answer::Success;
  ASSERT_EQ(ask(kShowItemProperties, {"file:///tmp/y"}), std::optional<bool>(true));
  EXPECT_EQ(firstAnswers.size(), 1u) << "the late answer was a second one";
}

}  // namespace
}  // namespace ombrell
