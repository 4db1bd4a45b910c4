// The real D-Bus caller against a private bus daemon, with a stand-in file manager on it.
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <optional>

#include "platform/core/FilePropertyService.h"
#include "tests/support/PrivateBus.h"

namespace ombrell {
namespace {

using test::FakeFileManager;

class FilePropertyBus : public ::testing::Test {
 protected:
  void SetUp() override {
    // A machine without the daemon skips the tests; a daemon that is there but failed to start
    // fails them.
    if (bus_.daemonMissing()) GTEST_SKIP() << bus_.failure();
    ASSERT_EQ(bus_.failure(), "");
  }

  void offerFileManager() { ASSERT_TRUE(fileManager_.Offer(bus_)); }

  // What the caller reported for one request, waiting in the event loop.
  std::optional<bool> ask(const std::vector<std::string>& uris,
                          int patienceMs = DBusFileManagerPropertyCaller::kPatience) {
    DBusFileManagerPropertyCaller caller(bus_.client(), patienceMs);
    std::optional<bool> result;
    QEventLoop loop;
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);  // only a guard against a hang
    caller.ShowItemProperties(uris, "", [&](bool handled) {
      EXPECT_FALSE(result.has_value()) << "answered twice";
      answers++;
      result = handled;
      loop.quit();
    });
    if (!result) loop.exec();
    return result;
  }

  int answers = 0;

  // Declared before fileManager_ so that it is destroyed after it, as the file manager is offered
  // on this bus.
  test::PrivateBus bus_;
  FakeFileManager fileManager_;
};

TEST_F(FilePropertyBus, AFileManagerThatAnswersHandlesTheRequest) {
  offerFileManager();
  const auto result = ask({"file:///tmp/a%20b"});
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(*result);
  EXPECT_EQ(fileManager_.calls, 1);
  EXPECT_EQ(fileManager_.uris, QStringList{QStringLiteral("file:///tmp/a%20b")});
  EXPECT_EQ(fileManager_.startupId, QString());
}

// A file manager that has to start first answers late; the answer still counts.
TEST_F(FilePropertyBus, AFileManagerThatAnswersAfterThreeSecondsHandlesTheRequest) {
  fileManager_.answer = FakeFileManager::Answer::Late;
  offerFileManager();
  // Connected before ask(), since the signal is sent while ask() runs its loop.
  QSignalSpy sent(&fileManager_, &FakeFileManager::LateAnswerSent);
  const auto result = ask({"file:///tmp/x"});
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(*result);
  EXPECT_EQ(sent.count(), 1) << "the answer came after the file manager's delay";
}

TEST_F(FilePropertyBus, NobodyOwningTheNameIsNotHandled) {
  const auto result = ask({"file:///tmp/x"});
  ASSERT_TRUE(result.has_value());
  EXPECT_FALSE(*result);
}

TEST_F(FilePropertyBus, AnErrorReplyIsNotHandled) {
  fileManager_.answer = FakeFileManager::Answer::Error;
  offerFileManager();
  const auto result = ask({"file:///tmp/x"});
  ASSERT_TRUE(result.has_value());
  EXPECT_FALSE(*result);
  EXPECT_EQ(fileManager_.calls, 1);
}

// No answer is no failure: a file manager still starting shows its window when it is up, and
// ours would stand beside it.
TEST_F(FilePropertyBus, AFileManagerThatDoesNotAnswerInTimeIsNotFollowedByOurWindow) {
  fileManager_.answer = FakeFileManager::Answer::Never;
  offerFileManager();
  const auto result = ask({"file:///tmp/x"}, 200);
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(*result);
  EXPECT_EQ(fileManager_.calls, 1);
}

TEST_F(FilePropertyBus, AnAnswerAfterThePatienceIsNotASecondAnswer) {
  fileManager_.answer = FakeFileManager::Answer::Late;
  fileManager_.lateMs = 600;
  offerFileManager();
  QSignalSpy sent(&fileManager_, &FakeFileManager::LateAnswerSent);
  const auto result = ask({"file:///tmp/x"}, 200);
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(*result);
  ASSERT_TRUE(sent.wait(5000));
  QTest::qWait(200);  // the late reply comes in
  EXPECT_EQ(answers, 1);
}

}  // namespace
}  // namespace ombrell
