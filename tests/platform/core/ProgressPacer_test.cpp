/*
 * Checks that ProgressPacer holds back quickly changing values and lets the latest one through
 * once per interval. A display offers each value and then takes what is due; the tests do the same
 * through step(). Time comes from the fixture's own clock, which moves only when a test adds to
 * it, so no test sleeps and the waits are exact.
 */
#include "platform/core/ProgressPacer.h"

#include <gtest/gtest.h>

#include <vector>

namespace ombrell {
namespace {

using std::chrono::milliseconds;

class ProgressPacerTest : public ::testing::Test {
 protected:
  // The clock reads the fixture's time member at each call, so a pacer sees later changes to it.
  ProgressPacer::Now now() {
    return [this] { return time; };
  }
  // Offers value, then shows what is due, as a display does; returns what it showed.
  std::optional<int> step(ProgressPacer& pacer, int value) {
    pacer.Offer(value);
    std::optional<int> due = pacer.TakeDue();
    if (due) shownAt.push_back(time);
    return due;
  }
  ProgressPacer::Clock::time_point time{std::chrono::hours(1)};
  std::vector<ProgressPacer::Clock::time_point> shownAt;
};

TEST_F(ProgressPacerTest, NothingIsShownAtOnceAndTheLatestValueComesDueAfterTheInterval) {
  ProgressPacer pacer(0, now());
  EXPECT_EQ(step(pacer, 1), std::nullopt);
  EXPECT_EQ(pacer.UntilDue(), ProgressPacer::kInterval);
  time += milliseconds(60);
  EXPECT_EQ(step(pacer, 2), std::nullopt);
  // The interval began with the value 1, so 60 of its 100 ms are gone. Starting again at each
  // offer would let a steady stream put off the display for good.
  EXPECT_EQ(pacer.UntilDue(), milliseconds(40)) << "the first value held sets the time";
  time += milliseconds(40);
  EXPECT_EQ(pacer.TakeDue(), 2);
  EXPECT_EQ(pacer.Shown(), 2);
  EXPECT_FALSE(pacer.Holding());
  EXPECT_EQ(pacer.UntilDue(), std::nullopt);
}

TEST_F(ProgressPacerTest, ABurstThatEndsWhereItBeganShowsNothing) {
  ProgressPacer pacer(5, now());
  for (int value = 0; value < 50; ++value)
    step(pacer, value);
  // Back at the value already shown, so the held 49 is dropped and nothing is left to come due.
  step(pacer, 5);
  EXPECT_FALSE(pacer.Holding());
  time += std::chrono::seconds(1);
  EXPECT_EQ(pacer.TakeDue(), std::nullopt);
  EXPECT_EQ(pacer.Shown(), 5);
}

// A value per 0.1 ms for ten seconds: at most ten shows a second, none closer than the interval,
// and the last value is shown once its time has come.
TEST_F(ProgressPacerTest, ALongLoopIsShownTenTimesASecondAndEndsOnItsLastValue) {
  ProgressPacer pacer(0, now());
  constexpr int kValues = 100000;
  for (int value = 1; value <= kValues; ++value) {
    step(pacer, value);
    // Ten values share each millisecond, so 100,000 values take 10,000 ms, room for at most 100
    // shows. The lower bound of 95 catches a pacer that drifts and shows too seldom.
    if (value % 10 == 0) time += milliseconds(1);
  }
  EXPECT_LE(shownAt.size(), 100u);
  EXPECT_GE(shownAt.size(), 95u);
  for (std::size_t i = 1; i < shownAt.size(); ++i)
    EXPECT_GE(shownAt[i] - shownAt[i - 1], ProgressPacer::kInterval) << i;
  // The loop may end inside an interval; the clock is then moved just far enough for the last
  // value.
  if (pacer.Holding()) {
    time += *pacer.UntilDue();
    EXPECT_EQ(pacer.TakeDue(), kValues);
  }
  EXPECT_EQ(pacer.Shown(), kValues);
}

TEST_F(ProgressPacerTest, AResetDropsTheHeldValue) {
  ProgressPacer pacer(0, now());
  step(pacer, 7);
  // Also sets what counts as shown, which is why the 0 offered below is held although the pacer
  // began at 0.
  pacer.Reset(-1);
  EXPECT_FALSE(pacer.Holding());
  time += std::chrono::seconds(1);
  EXPECT_EQ(pacer.TakeDue(), std::nullopt);
  EXPECT_EQ(pacer.Shown(), -1);
  step(pacer, 0);
  EXPECT_TRUE(pacer.Holding()) << "0 differs from what the display shows now";
}

}  // namespace
}  // namespace ombrell
