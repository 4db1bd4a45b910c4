// The progress bar that places itself inside a panel of a status bar.
#include <gtest/gtest.h>

#include <QWidget>

#include "components/widgets/STSPRBAR.h"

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
  EXPECT_EQ(progress->value(), 4);
}

TEST_F(StatusProgressBarTest, ARangeOfBytesBeyondTheBarsOwnIsScaled) {
  const int64_t tenGiB = int64_t{10} << 30;
  progress->SetMax(tenGiB - 1);
  progress->SetPosition(tenGiB / 2);
  EXPECT_NEAR(static_cast<double>(progress->value()) / progress->maximum(), 0.5, 0.01);
  progress->SetPosition(tenGiB - 1);
  EXPECT_EQ(progress->value(), progress->maximum());
  progress->SetMax(9);  // a later count is shown as it is
  progress->SetPosition(3);
  EXPECT_EQ(progress->value(), 3);
}

}  // namespace
}  // namespace ombrell
