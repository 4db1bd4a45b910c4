/*
 * Shows real Qt dialogs and checks both their wording and the answers they hand back. A question
 * blocks its caller, so pressWhenShown is set up with a button caption before each call, and the
 * SeenBox it is given is read once the call has returned. Progress does not block; its dialog is
 * looked up among the application's top-level windows and cancelled there.
 */
#include "platform/FileOperationWidgetDialogs.h"

#include <functional>

#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>

#include "tests/support/ModalBoxes.h"

namespace ombrell {
namespace {

using test::pressWhenShown;
using test::SeenBox;

TEST(FileOperationWidgetDialogs, ConfirmAnswersWithTheButtonPressed) {
  WidgetFileOperationDialogs dialogs;
  SeenBox seen;
  pressWhenShown("はい(&Y)", seen);
  EXPECT_TRUE(dialogs.confirm("「a.txt」を完全に削除しますか？"));
  EXPECT_EQ(seen.title, "確認");
  EXPECT_EQ(seen.text, "「a.txt」を完全に削除しますか？");
  EXPECT_EQ(seen.buttons, (QStringList{"はい(&Y)", "いいえ(&N)"}));

  pressWhenShown("いいえ(&N)", seen);
  EXPECT_FALSE(dialogs.confirm("x"));
}

TEST(FileOperationWidgetDialogs, ReplaceQuestionHasThreeAnswers) {
  WidgetFileOperationDialogs dialogs;
  const std::pair<QString, CollisionAnswer> cases[] = {{"置き換える(&R)", CollisionAnswer::Replace},
                                                       {"スキップ(&S)", CollisionAnswer::Skip},
                                                       {"キャンセル", CollisionAnswer::Cancel}};
  for (const auto& [caption, answer] : cases) {
    SeenBox seen;
    pressWhenShown(caption, seen);
    EXPECT_EQ(dialogs.askReplace("/tmp/a.txt"), answer);
  }
}

TEST(FileOperationWidgetDialogs, ErrorShowsThePathAndTheReason) {
  WidgetFileOperationDialogs dialogs;
  SeenBox seen;
  pressWhenShown("OK", seen);
  // The name ends in a byte that is not valid UTF-8, so the check below covers only the part
  // before it and leaves open how that byte is shown.
  dialogs.showError("/tmp/bad\xff", "削除できません。アクセスが拒否されました。");
  EXPECT_EQ(seen.title, "エラー");
  EXPECT_TRUE(seen.text.contains("/tmp/bad"));
  EXPECT_TRUE(seen.text.contains("アクセスが拒否されました。"));
}

TEST(FileOperationWidgetDialogs, ProgressReportsTheCancelButton) {
  WidgetFileOperationDialogs dialogs;
  auto progress = dialogs.openProgress("削除しています...", 3);
  progress->step(0, "/tmp/a");
  EXPECT_FALSE(progress->cancelled());
  // The progress object gives no access to its widget, hence the search. Should several progress
  // dialogs exist, the last one found is used.
  QProgressDialog* shown = nullptr;
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* dialog = qobject_cast<QProgressDialog*>(widget)) shown = dialog;
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->windowTitle(), "削除しています...");
  EXPECT_EQ(shown->labelText(), "/tmp/a");
  // This is the slot to which QProgressDialog connects its cancel button, so no click has to be
  // simulated.
  shown->cancel();
  EXPECT_TRUE(progress->cancelled());
}

}  // namespace
}  // namespace ombrell
