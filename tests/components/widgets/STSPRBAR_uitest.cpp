// The progress bar that places itself inside a panel of a status bar.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <QWidget>
#include <chrono>

#include "components/widgets/STSPRBAR.h"
#include "tests/support/Eventually.h"

namespace ombrell {
namespace {

struct PanelCase {
  std::vector<int32_t> panels;
  int barWidth;
  int32_t index;
  int32_t left;
  int32_t width;
};

class PanelGeometryTest : public ::testing::TestWithParam<PanelCase> {};

TEST_P(PanelGeometryTest, LeftAndWidthOfAPanel) {
  const PanelCase& c = GetParam();
  TStatusBar bar;
  bar.SetPanels(c.panels);
  bar.resize(c.barWidth, 19);
  EXPECT_EQ(TStatusProgressBar::PanelLeft(bar, c.index), c.left);
  EXPECT_EQ(TStatusProgressBar::PanelWidth(bar, c.index), c.width);
}

INSTANTIATE_TEST_SUITE_P(Panels, PanelGeometryTest,
                         ::testing::Values(PanelCase{{120}, 640, 0, 0, 640},        // the only panel
                                           PanelCase{{300, 50}, 805, 0, 0, 300},    // panel 0 unchanged
                                           PanelCase{{300, 50}, 805, 1, 302, 503},  // last panel: the rest
                                           PanelCase{{100, 80, 60}, 400, 1, 102, 78}));  // inner panel less 2

class StatusProgressBarTest : public ::testing::Test {
 protected:
  StatusProgressBarTest() : bar(new TStatusBar(&form)), progress(new TStatusProgressBar(&form)) {
    form.resize(805, 200);
    bar->SetPanels({300, 50});
    bar->setGeometry(0, 181, 805, 19);
  }
  QWidget form;
  TStatusBar* bar;
  TStatusProgressBar* progress;
};

TEST_F(StatusProgressBarTest, LoadingTheDesignPlacesTheBarInItsPanel) {
  progress->SetStatusBar(bar, true);
  EXPECT_EQ(progress->parentWidget(), bar);
  EXPECT_EQ(progress->geometry(), QRect(0, 2, 300, 17));
}

TEST_F(StatusProgressBarTest, ALaterAssignmentStartsAtPanelZero) {
  TStatusBar other(&form);
  other.SetPanels({200, 50});
  other.resize(805, 19);
  progress->SetStatusBar(bar, true);
  progress->SetPanelIndex(1);
  EXPECT_EQ(progress->geometry(), QRect(302, 2, 503, 17));
  progress->SetStatusBar(&other);
  EXPECT_EQ(progress->PanelIndex(), 0);
  EXPECT_EQ(progress->geometry(), QRect(0, 2, 200, 17));
}

TEST_F(StatusProgressBarTest, AssigningTheSameBarAgainChangesNothing) {
  progress->SetStatusBar(bar, true);
  progress->SetPanelIndex(1);
  progress->SetStatusBar(bar);
  EXPECT_EQ(progress->PanelIndex(), 1);
  EXPECT_EQ(progress->geometry(), QRect(302, 2, 503, 17));
}

TEST_F(StatusProgressBarTest, NoStatusBarMovesTheBarToTheFormAndKeepsItsBounds) {
  progress->SetStatusBar(bar, true);
  const QRect bounds = progress->geometry();
  progress->SetStatusBar(nullptr);
  EXPECT_EQ(progress->parentWidget(), &form);
  EXPECT_EQ(progress->geometry(), bounds);
}

TEST_F(StatusProgressBarTest, AMaximumBelowZeroShowsAnEmptyRange) {
  progress->SetMax(-1);
  EXPECT_EQ(progress->minimum(), 0);
  EXPECT_EQ(progress->maximum(), 0);
  progress->SetMax(9);
  progress->SetPosition(4);
  EXPECT_EVENTUALLY_EQ(progress->value(), 4);
}

TEST_F(StatusProgressBarTest, ARangeOfBytesBeyondTheBarsOwnIsScaled) {
  const int64_t tenGiB = int64_t{10} << 30;
  progress->SetMax(tenGiB - 1);
  progress->SetPosition(tenGiB / 2);
  EXPECT_EVENTUALLY(progress->value() > 0);
  EXPECT_NEAR(static_cast<double>(progress->value()) / progress->maximum(), 0.5, 0.01);
  progress->SetPosition(tenGiB - 1);
  EXPECT_EVENTUALLY_EQ(progress->value(), progress->maximum());
  progress->SetMax(9);  // a later count is shown as it is
  progress->SetPosition(3);
  EXPECT_EVENTUALLY_EQ(progress->value(), 3);
}

// A clock that moves only when the test moves it.
class ScriptedClock {
 public:
  ProgressPacer::Now now() {
    return [this] { return time_; };
  }
  void advance(std::chrono::milliseconds by) { time_ += by; }

 private:
  ProgressPacer::Clock::time_point time_{std::chrono::hours(1)};
};

// A loop that sets the position per item, for 10 s by the scripted clock: the bar changes at most
// ten times a second, and once the loop is over it shows the last position.
TEST_F(StatusProgressBarTest, ALongLoopMovesTheBarAtMostTenTimesASecond) {
  ScriptedClock clock;
  progress->UseClock(clock.now());
  form.show();
  QSignalSpy changes(progress, &QProgressBar::valueChanged);
  constexpr int kItems = 100000;  // one every 0.1 ms
  progress->SetMax(kItems - 1);
  progress->SetPosition(0);
  for (int item = 0; item < kItems; ++item) {
    progress->SetPosition(item);
    if (item % 10 == 9) clock.advance(std::chrono::milliseconds(1));
  }
  EXPECT_LE(changes.count(), 100);
  EXPECT_GE(changes.count(), 95) << "the bar still follows the loop";
  EXPECT_EVENTUALLY_EQ(progress->value(), kItems - 1);
  const int duringTheLoop = static_cast<int>(changes.count());
  EXPECT_LE(duringTheLoop, 101);

  // The end steps back to 0, as a run's finishing steps do: that is shown too, once due.
  progress->SetPosition(0);
  EXPECT_EQ(progress->value(), kItems - 1) << "not at once";
  clock.advance(ProgressPacer::kInterval);
  EXPECT_EVENTUALLY_EQ(progress->value(), 0);
}

// A command shorter than the interval that ends where it began changes nothing on the bar.
TEST_F(StatusProgressBarTest, AQuickSweepThatEndsAtItsStartChangesNothing) {
  ScriptedClock clock;
  progress->UseClock(clock.now());
  form.show();
  progress->SetMax(99);
  progress->SetPosition(0);
  EXPECT_EVENTUALLY_EQ(progress->value(), 0);
  QSignalSpy changes(progress, &QProgressBar::valueChanged);
  for (int row = 0; row < 100; ++row)
    progress->SetPosition(row);
  progress->SetPosition(0);
  EXPECT_FALSE(progress->PositionPending()) << "nothing is left to show later";
  EXPECT_EQ(changes.count(), 0);
}

// A new range drops a position held from the old one.
TEST_F(StatusProgressBarTest, ANewRangeDropsThePositionHeldFromTheOldOne) {
  ScriptedClock clock;
  progress->UseClock(clock.now());
  progress->SetMax(999);
  progress->SetPosition(500);
  ASSERT_TRUE(progress->PositionPending());
  progress->SetMax(9);
  EXPECT_FALSE(progress->PositionPending()) << "500 belongs to the old range";
  progress->SetPosition(3);
  clock.advance(ProgressPacer::kInterval);
  EXPECT_EVENTUALLY_EQ(progress->value(), 3);
}

}  // namespace
}  // namespace ombrell
