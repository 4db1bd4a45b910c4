#include "platform/fileop/widgets/FileOperationWidgetDialogs.h"

#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "platform/fileop/core/FileOperationService.h"
#include "tests/support/Eventually.h"
#include "tests/support/ModalBoxes.h"
#include "tests/support/ProgressWindow.h"
#include "tests/support/TempDir.h"
#include "tests/support/UserAnswers.h"

namespace ombrell::fileop {
namespace {

using test::pressWhenShown;
using test::SeenBox;

TEST(FileOperationWidgetDialogs, ConfirmAnswersWithTheButtonPressed) {
  WidgetFileOperationDialogs dialogs;
  SeenBox seen;
  pressWhenShown("はい(&Y)", seen);
  EXPECT_TRUE(dialogs.Confirm("「a.txt」を完全に削除しますか？"));
  EXPECT_EQ(seen.title, "確認");
  EXPECT_EQ(seen.text, "「a.txt」を完全に削除しますか？");
  EXPECT_EQ(seen.buttons, (QStringList{"はい(&Y)", "いいえ(&N)"}));

  pressWhenShown("いいえ(&N)", seen);
  EXPECT_FALSE(dialogs.Confirm("x"));
}

TEST(FileOperationWidgetDialogs, ReplaceQuestionHasThreeAnswers) {
  WidgetFileOperationDialogs dialogs;
  const std::pair<QString, CollisionAnswer> cases[] = {{"置き換える(&R)", CollisionAnswer::Replace},
                                                       {"スキップ(&S)", CollisionAnswer::Skip},
                                                       {"キャンセル", CollisionAnswer::Cancel}};
  for (const auto& [caption, answer] : cases) {
    SeenBox seen;
    pressWhenShown(caption, seen);
    EXPECT_EQ(dialogs.AskReplace("/tmp/a.txt"), answer);
  }
}

TEST(FileOperationWidgetDialogs, ErrorShowsThePathAndTheReason) {
  WidgetFileOperationDialogs dialogs;
  SeenBox seen;
  pressWhenShown("OK", seen);
  dialogs.ShowError("/tmp/bad\xff", "削除できません。アクセスが拒否されました。");
  EXPECT_EQ(seen.title, "エラー");
  EXPECT_TRUE(seen.text.contains("/tmp/bad"));
  EXPECT_TRUE(seen.text.contains("アクセスが拒否されました。"));
}

TEST(FileOperationWidgetDialogs, NamesAreDecodedAsTheWindowDecodesThem) {
  WidgetFileOperationDialogs dialogs;
  const std::string name = "/tmp/\x83\x41.txt";  // "ア.txt" in code page 932
  SeenBox error;
  pressWhenShown("OK", error);
  dialogs.ShowError(name, "削除できません。");
  EXPECT_EQ(error.text, "/tmp/ア.txt\n\n削除できません。");
  SeenBox replace;
  pressWhenShown("スキップ(&S)", replace);
  dialogs.AskReplace(name);
  EXPECT_TRUE(replace.text.contains("「/tmp/ア.txt」")) << replace.text.toStdString();
  SeenBox folder;
  pressWhenShown("いいえ(&N)", folder);
  dialogs.ConfirmCreateFolder("/tmp/report\xE3\x81");
  EXPECT_FALSE(folder.text.contains("「/tmp/report」")) << "an unfinished sequence is shown, not dropped";
}

// How long a test waits at most for the progress window's delay to pass, on a busy machine too.
constexpr int kLongerThanAnyDelay = 10000;

TEST(FileOperationWidgetDialogs, ProgressReportsTheCancelButton) {
  WidgetFileOperationDialogs dialogs;
  auto progress = dialogs.OpenProgress("削除しています...", 3);
  progress->Step(0, "/tmp/a");
  EXPECT_FALSE(progress->Cancelled());
  QWidget* window = nullptr;
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (widget->objectName() == "FileOperationProgress") window = widget;
  ASSERT_NE(window, nullptr);
  EXPECT_FALSE(window->isVisible()) << "a short run shows no progress window";
  ASSERT_TRUE(QTest::qWaitFor([window] { return window->isVisible(); }, kLongerThanAnyDelay))
      << "a longer one shows it once its delay has passed";
  EXPECT_TRUE(window->isModal());
  EXPECT_EQ(window->windowTitle(), "削除しています...");
  EXPECT_EQ(window->findChild<QLabel*>("lblName")->text(), "/tmp/a");
  progress->Step(1, "/tmp/\x83\x41");
  EXPECT_EVENTUALLY_EQ(window->findChild<QLabel*>("lblName")->text(), "/tmp/ア");
  EXPECT_EQ(window->findChild<QProgressBar*>("barProgress")->value(), 1);
  test::UserAnswers::ClickAsTheUser(window->findChild<QPushButton*>("btnCancel"));
  EXPECT_TRUE(progress->Cancelled());
}

// A run over many files shows its progress at the pace a screen reader follows: a few changes,
// not one per file, and then the last file and count.
TEST(FileOperationWidgetDialogs, ProgressFollowsALongRunAtAPaceAndEndsOnItsLastStep) {
  WidgetFileOperationDialogs dialogs;
  constexpr int kFiles = 5000;
  auto progress = dialogs.OpenProgress("削除しています...", kFiles);
  QWidget* window = nullptr;
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (widget->objectName() == "FileOperationProgress") window = widget;
  ASSERT_NE(window, nullptr);
  auto* bar = window->findChild<QProgressBar*>("barProgress");
  auto* name = window->findChild<QLabel*>("lblName");
  QSignalSpy counts(bar, &QProgressBar::valueChanged);
  QElapsedTimer clock;
  clock.start();
  for (int done = 0; done < kFiles; ++done)
    progress->Step(done, "/tmp/file" + std::to_string(done));
  const qint64 elapsed = clock.elapsed();
  EXPECT_LE(counts.count(), 1 + elapsed / 100) << "at most one change per 100 ms of the run";
  EXPECT_EVENTUALLY_EQ(bar->value(), kFiles - 1);
  EXPECT_EQ(name->text(), QString::fromStdString("/tmp/file" + std::to_string(kFiles - 1)));
}

// The progress window comes up after a delay (half a second); an error box open at that moment
// must stay the one that takes the user's answer, and the run goes on once it is answered. The
// user here answers each box only once it has stood open longer than that delay, which began
// before the box opened: the window's timer has come due while the box was open.
constexpr int kPastTheProgressDelay = 800;

using test::shownProgressWindow;

TEST(FileOperationWidgetDialogs, AnErrorBoxOverAShownProgressTakesTheAnswer) {
  WidgetFileOperationDialogs dialogs;
  auto progress = dialogs.OpenProgress("削除しています...", 2);
  progress->Step(0, "/tmp/a");
  ASSERT_TRUE(QTest::qWaitFor([] { return shownProgressWindow() != nullptr; }, kLongerThanAnyDelay))
      << "the delay has passed";
  test::UserAnswers user({"OK"}, 100);
  dialogs.ShowError("/tmp/a", "削除できません。");
  ASSERT_EQ(user.boxes().size(), 1u);
  EXPECT_TRUE(user.allAnswered());
  progress->Step(1, "/tmp/b");
  EXPECT_FALSE(progress->Cancelled());
  EXPECT_NE(shownProgressWindow(), nullptr);
}

TEST(FileOperationWidgetDialogs, TheProgressDoesNotComeUpOverAnOpenErrorBox) {
  WidgetFileOperationDialogs dialogs;
  auto progress = dialogs.OpenProgress("削除しています...", 2);
  progress->Step(0, "/tmp/a");
  test::UserAnswers user({"OK"}, kPastTheProgressDelay);  // the delay passes while the box is open
  dialogs.ShowError("/tmp/a", "削除できません。");
  ASSERT_EQ(user.boxes().size(), 1u);
  EXPECT_TRUE(user.allAnswered()) << "the box took no click";
  EXPECT_FALSE(user.boxes()[0].otherModalShownMeanwhile);
  progress->Step(1, "/tmp/b");
  EXPECT_FALSE(progress->Cancelled());
}

// A whole run with the real dialogs: the confirmation, then an error box for each missing item,
// each answered only after the progress delay has passed.
int32_t deleteWithRealDialogs(const std::vector<std::string>& paths) {
  FileOperationOrder order;
  order.operation = FileOperation::Delete;
  order.sources = paths;
  return RunFileOperation(order, CurrentFileOperationDialogs()).result;  // no test dialogs are installed
}

TEST(FileOperationWidgetDialogs, ASingleFailingFileGetsAnAnswerableBox) {
  test::TempDir dir;
  test::UserAnswers user({"はい(&Y)", "OK"}, kPastTheProgressDelay);
  EXPECT_EQ(deleteWithRealDialogs({dir / "missing.txt"}), ENOENT);
  ASSERT_EQ(user.boxes().size(), 2u);
  EXPECT_EQ(user.boxes()[0].title, "確認");
  EXPECT_EQ(user.boxes()[1].title, "エラー");
  EXPECT_TRUE(user.allAnswered()) << "the error box took no click";
}

TEST(FileOperationWidgetDialogs, AnsweringEachErrorLetsTheRunGoOn) {
  test::TempDir dir;
  const std::string a = dir.writeFile("a.txt", "a");
  const std::string b = dir.writeFile("b.txt", "b");
  test::UserAnswers user({"はい(&Y)", "OK"}, kPastTheProgressDelay);
  EXPECT_EQ(deleteWithRealDialogs({dir / "gone1", a, dir / "gone2", b}), ENOENT);
  ASSERT_EQ(user.boxes().size(), 3u);
  EXPECT_TRUE(user.allAnswered());
  for (const test::UserAnswers::Box& box : user.boxes())
    EXPECT_FALSE(box.otherModalShownMeanwhile) << box.text.toStdString();
  EXPECT_FALSE(test::pathExists(a));
  EXPECT_FALSE(test::pathExists(b));
}

}  // namespace
}  // namespace ombrell::fileop
