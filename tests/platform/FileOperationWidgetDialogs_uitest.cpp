#include "platform/FileOperationWidgetDialogs.h"

#include <functional>

#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>

namespace ombrell {
namespace {

struct SeenBox {
  QString title;
  QString text;
  QStringList buttons;
};

// Presses the button captioned `caption` of the next modal message box, noting what it showed.
void pressWhenShown(const QString& caption, SeenBox& seen) {
  QTimer::singleShot(0, [caption, &seen] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) {
      pressWhenShown(caption, seen);
      return;
    }
    seen.title = box->windowTitle();
    seen.text = box->text();
    for (QAbstractButton* button : box->buttons())
      seen.buttons << button->text();
    for (QAbstractButton* button : box->buttons())
      if (button->text() == caption) button->click();
  });
}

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
  dialogs.showError("/tmp/bad\xff", "削除できません。アクセスが拒否されました。");
  EXPECT_EQ(seen.title, "エラー");
  EXPECT_TRUE(seen.text.contains("/tmp/bad"));
  EXPECT_TRUE(seen.text.contains("アクセスが拒否されました。"));
}

TEST(FileOperationWidgetDialogs, NamesAreDecodedAsTheWindowDecodesThem) {
  WidgetFileOperationDialogs dialogs;
  const std::string name = "/tmp/\x83\x41.txt";  // "ア.txt" in code page 932
  SeenBox error;
  pressWhenShown("OK", error);
  dialogs.showError(name, "削除できません。");
  EXPECT_EQ(error.text, "/tmp/ア.txt\n\n削除できません。");
  SeenBox replace;
  pressWhenShown("スキップ(&S)", replace);
  dialogs.askReplace(name);
  EXPECT_TRUE(replace.text.contains("「/tmp/ア.txt」")) << replace.text.toStdString();
  SeenBox folder;
  pressWhenShown("いいえ(&N)", folder);
  dialogs.confirmCreateFolder("/tmp/report\xE3\x81");
  EXPECT_FALSE(folder.text.contains("「/tmp/report」")) << "an unfinished sequence is shown, not dropped";
}

TEST(FileOperationWidgetDialogs, ProgressReportsTheCancelButton) {
  WidgetFileOperationDialogs dialogs;
  auto progress = dialogs.openProgress("削除しています...", 3);
  progress->step(0, "/tmp/a");
  EXPECT_FALSE(progress->cancelled());
  QProgressDialog* shown = nullptr;
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* dialog = qobject_cast<QProgressDialog*>(widget)) shown = dialog;
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->windowTitle(), "削除しています...");
  EXPECT_EQ(shown->labelText(), "/tmp/a");
  shown->cancel();
  EXPECT_TRUE(progress->cancelled());
}

}  // namespace
}  // namespace ombrell
