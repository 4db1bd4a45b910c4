// A hard-link run with the real progress window: it comes up during a long run, shows the file at
// work, and its キャンセル button stops the run before the next pair.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "platform/core/FileIdentity.h"
#include "platform/fileop/core/SameContentRun.h"
#include "platform/fileop/widgets/FileOperationWidgetDialogs.h"
#include "tests/support/ProgressWindow.h"
#include "tests/support/SameContentFiles.h"
#include "tests/support/SameContentPrinting.h"
#include "tests/support/TempDir.h"
#include "tests/support/UserAnswers.h"

namespace ombrell::fileop {
namespace {

using test::inodeOf;
using test::recorded;
using test::shownProgressWindow;

TEST(SameContentRunWindows, TheCancelButtonStopsTheRunBeforeTheNextPair) {
  test::TempDir dir;
  const std::string kept = dir.writeFile("kept.txt", "same");
  std::vector<SameContentPair> pairs;
  for (const char* name : {"b.txt", "c.txt", "d.txt"})
    pairs.push_back({recorded(kept), recorded(dir.writeFile(name, "same"))});
  const ino_t dInode = inodeOf(pairs[2].other.path);
  // At the second pair the run is held until its progress window is up; the user then cancels.
  QString nameShown;
  bool windowCameUp = false;
  const ScopedBeforeActHook hook([&](const std::string& path) {
    if (path != pairs[1].other.path) return;
    windowCameUp = QTest::qWaitFor([] { return shownProgressWindow() != nullptr; }, 10000);
    if (!windowCameUp) return;
    QWidget* window = shownProgressWindow();
    EXPECT_EQ(window->windowTitle(), "ハードリンクに置き換えています...");
    nameShown = window->findChild<QLabel*>("lblName")->text();
    test::UserAnswers::ClickAsTheUser(window->findChild<QPushButton*>("btnCancel"));
  });

  const SameContentRunResult run =
      RunSameContentAct(SameContentAct::HardLink, pairs, CurrentFileOperationDialogs());

  ASSERT_TRUE(windowCameUp);
  EXPECT_EQ(nameShown.toStdString(), pairs[1].other.path);
  EXPECT_TRUE(run.cancelled);
  ASSERT_EQ(run.results.size(), 3u);
  // The pair at work when the button was pressed is finished; the next one is not begun.
  EXPECT_EQ(run.results[0].outcome, SameContentOutcome::Done);
  EXPECT_EQ(run.results[1].outcome, SameContentOutcome::Done);
  EXPECT_EQ(run.results[2].outcome, SameContentOutcome::Cancelled);
  EXPECT_EQ(inodeOf(pairs[1].other.path), inodeOf(kept));
  EXPECT_EQ(inodeOf(pairs[2].other.path), dInode);
  EXPECT_EQ(shownProgressWindow(), nullptr) << "the window goes with the run";
}

}  // namespace
}  // namespace ombrell::fileop
