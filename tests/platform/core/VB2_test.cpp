#include "platform/core/VB2.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <chrono>
#include <memory>
#include <thread>

namespace ombrell {
namespace {

TEST(DoEventsTest, WithoutAnApplicationReturns) {
  ASSERT_EQ(QCoreApplication::instance(), nullptr);
  DoEvents();
  DoEventsNow();
}

class DoEventsAppTest : public testing::Test {
 protected:
  int argc = 1;
  char name[8] = "test";
  char* argv[2] = {name, nullptr};
  std::unique_ptr<QCoreApplication> app = std::make_unique<QCoreApplication>(argc, argv);
  int calls = 0;

  void postCall() {
    QMetaObject::invokeMethod(
        app.get(), [this] { ++calls; }, Qt::QueuedConnection);
  }
};

TEST_F(DoEventsAppTest, NowProcessesPostedCalls) {
  postCall();
  postCall();
  DoEventsNow();
  EXPECT_EQ(calls, 2);
}

TEST_F(DoEventsAppTest, TimeSliced) {
  DoEventsNow();
  postCall();
  DoEvents();  // right after a pump: returns at once
  EXPECT_EQ(calls, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  DoEvents();
  EXPECT_EQ(calls, 1);
}

TEST_F(DoEventsAppTest, OtherThreadsDoNotPump) {
  postCall();
  std::thread([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    DoEvents();
    DoEventsNow();
  }).join();
  EXPECT_EQ(calls, 0);
  DoEventsNow();
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace ombrell
