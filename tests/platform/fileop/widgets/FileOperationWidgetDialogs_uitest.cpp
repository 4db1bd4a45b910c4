/*
 * Answers the real file operation dialogs as a user would and checks what they showed and
 * returned. A dialog call returns only once its box is answered, so the helper that presses a
 * button is set up before the call and what it saw is read afterwards. Some tests call
 * WidgetFileOperationDialogs directly; the last ones send whole deletions through RunFileOperation
 * and follow the boxes in turn. The progress window appears on a timer, so several tests wait past
 * its delay, with or without a box open.
 */
#include "platform/fileop/widgets/FileOperationWidgetDialogs.h"

#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <sys/mount.h>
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
#include "tests/support/ScopedEnv.h"
#include "tests/support/ScopedMount.h"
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
  // The ampersand is part of the caption as Qt stores it and marks the key that presses the
  // button. The caption given to the helper therefore includes it.
  const std::pair<QString, CollisionAnswer> cases[] = {{"置き換える(&R)", CollisionAnswer::Replace},
                                                       {"スキップ(&S)", CollisionAnswer::Skip},
                                                       {"キャンセル", CollisionAnswer::Cancel}};
  for (const auto& [caption, answer] : cases) {
    SeenBox seen;
    pressWhenShown(caption, seen);
    EXPECT_EQ(dialogs.AskReplace("/tmp/a.txt"), answer);
  }
}

TEST(FileOperationWidgetDialogs, ErrorShowsThePathAndTheReasonAndAsksHowToGoOn) {
  WidgetFileOperationDialogs dialogs;
  const std::pair<QString, ErrorAnswer> cases[] = {{"スキップ", ErrorAnswer::Skip},
                                                   {"すべてスキップ", ErrorAnswer::SkipAll},
                                                   {"中止", ErrorAnswer::Abort}};
  for (const auto& [caption, answer] : cases) {
    SeenBox seen;
    pressWhenShown(caption, seen);
    // The byte 0xff cannot occur in UTF-8, so this name cannot be decoded whole as such. The
    // checks ask only for the readable part and the reason, not for how that byte looks.
    EXPECT_EQ(dialogs.ShowError("/tmp/bad\xff", "削除できません。アクセスが拒否されました。"), answer);
    EXPECT_EQ(seen.title, "エラー");
    EXPECT_TRUE(seen.text.contains("/tmp/bad"));
    EXPECT_TRUE(seen.text.contains("アクセスが拒否されました。"));
    EXPECT_EQ(seen.buttons, (QStringList{"スキップ", "すべてスキップ", "中止"}));
  }
}

TEST(FileOperationWidgetDialogs, EscapeOnAnErrorStopsTheRun) {
  WidgetFileOperationDialogs dialogs;
  QObject looking;
  // Returning false means no visible message box has come up yet, and the looking goes on.
  // QMessageBox turns Escape into a press of its escape button, which here has to be the one for
  // Abort, not Skip.
  test::detail::whenModalShown(looking, [](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    if (!box || !box->isVisible()) return false;
    QTest::keyClick(box, Qt::Key_Escape);
    return true;
  });
  EXPECT_EQ(dialogs.ShowError("/tmp/a", "削除できません。"), ErrorAnswer::Abort);
}

TEST(FileOperationWidgetDialogs, TheFailedItemsAreListedTenAndTheRestCounted) {
  WidgetFileOperationDialogs dialogs;
  std::vector<FailedItem> items;
  for (int i = 0; i < 12; ++i)
    items.push_back({"/tmp/f" + std::to_string(i), "読み取り専用のファイルシステムです。"});
  QString details;
  QObject looking;
  SeenBox seen;
  // Reads the details and returns false, so the box stays open. It is set up ahead of
  // pressWhenShown, whose press closes the box and ends the chance to read.
  test::detail::whenModalShown(looking, [&details](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    if (!box || !box->isVisible()) return false;
    details = box->detailedText();
    return false;  // the press below answers it
  });
  pressWhenShown("OK", seen);
  dialogs.ShowFailed("次の項目はごみ箱に移動できませんでした。", items);
  EXPECT_EQ(seen.title, "エラー");
  QStringList lines = seen.text.split('\n');
  // One heading, ten items and the count make 12 lines, and the count is 12 - 10 = 2. The details
  // have 12 lines for another reason: one for each item and no heading.
  ASSERT_EQ(lines.size(), 12);
  EXPECT_EQ(lines[0], "次の項目はごみ箱に移動できませんでした。");
  EXPECT_EQ(lines[1], "/tmp/f0: 読み取り専用のファイルシステムです。");
  EXPECT_EQ(lines[10], "/tmp/f9: 読み取り専用のファイルシステムです。");
  EXPECT_EQ(lines[11], "ほか 2 件");
  EXPECT_EQ(details.split('\n').size(), 12) << "every item in the details";
}

TEST(FileOperationWidgetDialogs, NamesAreDecodedAsTheWindowDecodesThem) {
  WidgetFileOperationDialogs dialogs;
  // The byte 0x83 cannot begin a UTF-8 character, so the name is not valid UTF-8 and has to be
  // read as code page 932, where 0x83 and 0x41 form one character. On its own, 0x41 would be the
  // letter A.
  const std::string name = "/tmp/\x83\x41.txt";  // "ア.txt" in code page 932
  SeenBox error;
  pressWhenShown("スキップ", error);
  dialogs.ShowError(name, "削除できません。");
  EXPECT_EQ(error.text, "/tmp/ア.txt\n\n削除できません。");
  SeenBox replace;
  pressWhenShown("スキップ(&S)", replace);
  dialogs.AskReplace(name);
  EXPECT_TRUE(replace.text.contains("「/tmp/ア.txt」")) << replace.text.toStdString();
  SeenBox folder;
  pressWhenShown("いいえ(&N)", folder);
  // 0xE3 begins a three-byte UTF-8 character, but only two bytes are there. Were they dropped, the
  // box would name /tmp/report, a different folder from the one asked about.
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
  // The window already exists, only hidden, so it can be found by its object name before its delay
  // has passed.
  QWidget* window = nullptr;
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (widget->objectName() == "FileOperationProgress") window = widget;
  ASSERT_NE(window, nullptr);
  EXPECT_FALSE(window->isVisible()) << "a short run shows no progress window";
  // qWaitFor handles events while it waits, which the window's timer needs in order to fire; a
  // plain sleep would hold it back.
  ASSERT_TRUE(QTest::qWaitFor([window] { return window->isVisible(); }, kLongerThanAnyDelay))
      << "a longer one shows it once its delay has passed";
  EXPECT_TRUE(window->isModal());
  EXPECT_EQ(window->windowTitle(), "削除しています...");
  EXPECT_EQ(window->findChild<QLabel*>("lblName")->text(), "/tmp/a");
  progress->Step(1, "/tmp/\x83\x41");
  // Waited for, because changes to the window are paced and may come later than the call to Step.
  // The bar is then read without waiting, so it has to change together with the name.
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
  // Read right after the loop, before anything waits, so the allowance covers the run alone. A
  // loop of 250 ms allows 1 + 250 / 100 = 3 changes, as the division drops the remainder.
  const qint64 elapsed = clock.elapsed();
  EXPECT_LE(counts.count(), 1 + elapsed / 100) << "at most one change per 100 ms of the run";
  // The loop counts from 0, so its last step reports 4999, not 5000. The pace may hold that step
  // back, hence the wait; if it were dropped, the window would stay on an older file.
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
  // The progress window is already up, so there is no delay to outlast and a shorter wait than
  // kPastTheProgressDelay will do.
  test::UserAnswers user({"スキップ"}, 100);
  dialogs.ShowError("/tmp/a", "削除できません。");
  ASSERT_EQ(user.boxes().size(), 1u);
  EXPECT_TRUE(user.allAnswered());
  progress->Step(1, "/tmp/b");
  // The click that answered the error box must not have counted as a press of the progress
  // window's cancel button.
  EXPECT_FALSE(progress->Cancelled());
  EXPECT_NE(shownProgressWindow(), nullptr);
}

TEST(FileOperationWidgetDialogs, TheProgressDoesNotComeUpOverAnOpenErrorBox) {
  WidgetFileOperationDialogs dialogs;
  auto progress = dialogs.OpenProgress("削除しています...", 2);
  progress->Step(0, "/tmp/a");
  test::UserAnswers user({"スキップ"}, kPastTheProgressDelay);  // the delay passes while the box is open
  dialogs.ShowError("/tmp/a", "削除できません。");
  ASSERT_EQ(user.boxes().size(), 1u);
  EXPECT_TRUE(user.allAnswered()) << "the box took no click";
  // Qt blocks input to a window while a newer modal one stands over it, so a progress window shown
  // now would keep the click from reaching the box.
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
  // The result is an error number: ENOENT for a missing file, even when other files of the same
  // run were deleted.
  return RunFileOperation(order, CurrentFileOperationDialogs()).result;  // no test dialogs are installed
}

TEST(FileOperationWidgetDialogs, ASingleFailingFileGetsAnAnswerableBox) {
  test::TempDir dir;
  test::UserAnswers user({"はい(&Y)", "スキップ"}, kPastTheProgressDelay);
  EXPECT_EQ(deleteWithRealDialogs({dir / "missing.txt"}), ENOENT);
  // The question and one error box. A single failure gets no closing list, while two failures in
  // the next test do.
  ASSERT_EQ(user.boxes().size(), 2u);
  EXPECT_EQ(user.boxes()[0].title, "確認");
  EXPECT_EQ(user.boxes()[1].title, "エラー");
  EXPECT_TRUE(user.allAnswered()) << "the error box took no click";
}

TEST(FileOperationWidgetDialogs, AnsweringEachErrorLetsTheRunGoOn) {
  test::TempDir dir;
  const std::string a = dir.writeFile("a.txt", "a");
  const std::string b = dir.writeFile("b.txt", "b");
  // Three captions serve four boxes: the same Skip answers both errors, and OK closes the list at
  // the end.
  test::UserAnswers user({"はい(&Y)", "スキップ", "OK"}, kPastTheProgressDelay);
  // Each existing file comes after a missing one, so both are deleted only if the run goes on
  // after each skipped error.
  EXPECT_EQ(deleteWithRealDialogs({dir / "gone1", a, dir / "gone2", b}), ENOENT);
  ASSERT_EQ(user.boxes().size(), 4u) << "the question, a box for each failure, and the list of both";
  EXPECT_TRUE(user.boxes()[3].text.startsWith("次の項目は削除できませんでした。\n"))
      << user.boxes()[3].text.toStdString();
  EXPECT_TRUE(user.allAnswered());
  for (const test::UserAnswers::Box& box : user.boxes())
    EXPECT_FALSE(box.otherModalShownMeanwhile) << box.text.toStdString();
  EXPECT_FALSE(test::pathExists(a));
  EXPECT_FALSE(test::pathExists(b));
}

TEST(FileOperationWidgetDialogs, TwoHundredFailingFilesInOneTrashActCostOneBoxAndTheListAtTheEnd) {
  test::TempDir files;
  test::TempDir data;
  // Points the home trash into a temporary folder, away from that of the user running the test.
  const test::ScopedEnv dataHome("XDG_DATA_HOME", data.path());
  const std::string disk = files.makeDir("disk");
  const test::ScopedMount tmpfs("ombrell-test", disk, "tmpfs", 0, "size=1m");
  if (!tmpfs.mounted()) GTEST_SKIP() << tmpfs.refusal();
  FileOperationOrder order;
  order.operation = FileOperation::Delete;
  order.options.toTrash = true;
  for (int i = 0; i < 200; ++i)
    order.sources.push_back(files.writeFile("disk/" + std::to_string(i), "p"));
  // The files have to be written before this remount, which makes their disk read-only. From here
  // on a file on it cannot be moved away, and the attempt fails with EROFS.
  ASSERT_EQ(::mount(nullptr, disk.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
  // Each box answered once the progress window's delay has passed while it stood open.
  test::UserAnswers user({"はい(&Y)", "すべてスキップ", "OK"}, kPastTheProgressDelay);
  EXPECT_EQ(RunFileOperation(order, CurrentFileOperationDialogs()).result, EROFS);
  // The question, one error box and the list. Answered one by one, 200 error boxes standing open
  // for 800 ms each would take 160 seconds.
  ASSERT_EQ(user.boxes().size(), 3u);
  EXPECT_EQ(user.boxes()[0].title, "確認");
  EXPECT_EQ(user.boxes()[1].text, QString::fromStdString(order.sources[0]) +
                                      "\n\nごみ箱に移動できません。読み取り専用のファイルシステムです。");
  EXPECT_TRUE(user.boxes()[2].text.startsWith("次の項目はごみ箱に移動できませんでした。\n"));
  // Ten of the 200 files are listed by name, which leaves 200 - 10 = 190 for the count.
  EXPECT_TRUE(user.boxes()[2].text.endsWith("\nほか 190 件")) << user.boxes()[2].text.toStdString();
  EXPECT_TRUE(user.allAnswered()) << "a box took no click";
  for (const test::UserAnswers::Box& box : user.boxes())
    EXPECT_FALSE(box.otherModalShownMeanwhile) << box.text.toStdString();
  for (const std::string& path : order.sources)
    EXPECT_TRUE(test::pathExists(path));
}

}  // namespace
}  // namespace ombrell::fileop
