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
  // The time slice is measured on this clock, moved on by the test alone.
  std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();

  DoEventsAppTest() {
    SetPumpClock([this] { return now; });
  }
  ~DoEventsAppTest() override { SetPumpClock({}); }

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
  now += std::chrono::milliseconds(14);
  DoEvents();  // still within the slice
  EXPECT_EQ(calls, 0);
  now += std::chrono::milliseconds(1);
  DoEvents();
  EXPECT_EQ(calls, 1);
  postCall();
  now += std::chrono::milliseconds(14);
  DoEvents();  // the slice starts again at the last pump
  EXPECT_EQ(calls, 1);
}

TEST_F(DoEventsAppTest, AChangedClockLetsTheNextCallPump) {
  DoEventsNow();
  postCall();
  SetPumpClock([this] { return now; });
  DoEvents();
  EXPECT_EQ(calls, 1);
}

TEST_F(DoEventsAppTest, OtherThreadsDoNotPump) {
  postCall();
  SetPumpClock([this] { return now; });  // no pump is due to the slice: only the thread stops it
  std::thread([] {
    DoEvents();
    DoEventsNow();
  }).join();
  EXPECT_EQ(calls, 0);
  DoEventsNow();
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace ombrell
