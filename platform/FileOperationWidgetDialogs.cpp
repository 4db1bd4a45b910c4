/*
 * Asks and reports through Qt windows, each built for one call and run until answered, except the
 * progress dialog, which lives as long as the object handed to the caller. Byte strings pass
 * through DisplayText before they are shown. Where a question is dismissed without a choice, the
 * answer is the one that changes nothing.
 */
#include "platform/FileOperationWidgetDialogs.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>

#include "platform/DisplayText.h"

namespace ombrell {

namespace {

QString shown(const std::string& bytes) {
  return DisplayText(bytes);
}

bool askYesNo(const QString& text) {
  QMessageBox box(QMessageBox::Question, QStringLiteral("確認"), text);
  QPushButton* yes = box.addButton(QStringLiteral("はい(&Y)"), QMessageBox::YesRole);
  QPushButton* no = box.addButton(QStringLiteral("いいえ(&N)"), QMessageBox::NoRole);
  // Enter and Escape both land on "no", so a stray key never confirms.
  box.setDefaultButton(no);
  box.setEscapeButton(no);
  box.exec();
  return box.clickedButton() == yes;
}

class WidgetFileOperationProgress : public FileOperationProgress {
 public:
  WidgetFileOperationProgress(const std::string& title, int total)
      : dialog_(QString(), QStringLiteral("キャンセル"), 0, total) {
    dialog_.setWindowTitle(shown(title));
    dialog_.setWindowModality(Qt::ApplicationModal);
    // Qt shows the dialog only when the work is expected to outlast 500 ms, so short operations do
    // not flash a window.
    dialog_.setMinimumDuration(500);
    // Otherwise Qt would reset and hide the dialog as soon as the value reaches total; this way it
    // stays until the progress object is destroyed.
    dialog_.setAutoClose(false);
    dialog_.setAutoReset(false);
  }

  void step(int done, const std::string& name) override {
    dialog_.setLabelText(shown(name));
    dialog_.setValue(done);
    // Lets a click on the cancel button be handled before the caller next asks cancelled(). Other
    // pending events are run here too, so callers must expect handlers to run inside step().
    QCoreApplication::processEvents();
  }
  bool cancelled() override { return dialog_.wasCanceled(); }

 private:
  QProgressDialog dialog_;
};

}  // namespace

bool WidgetFileOperationDialogs::confirm(const std::string& text) {
  return askYesNo(shown(text));
}

CollisionAnswer WidgetFileOperationDialogs::askReplace(const std::string& target) {
  QMessageBox box(QMessageBox::Question, QStringLiteral("確認"),
                  QStringLiteral("「%1」は既にあります。置き換えますか？").arg(shown(target)));
  QPushButton* replace = box.addButton(QStringLiteral("置き換える(&R)"), QMessageBox::YesRole);
  QPushButton* skip = box.addButton(QStringLiteral("スキップ(&S)"), QMessageBox::NoRole);
  QPushButton* cancel = box.addButton(QStringLiteral("キャンセル"), QMessageBox::RejectRole);
  // Enter skips this one target, while Escape or closing the box gives Cancel.
  box.setDefaultButton(skip);
  box.setEscapeButton(cancel);
  box.exec();
  if (box.clickedButton() == replace) return CollisionAnswer::Replace;
  return box.clickedButton() == skip ? CollisionAnswer::Skip : CollisionAnswer::Cancel;
}

bool WidgetFileOperationDialogs::confirmCreateFolder(const std::string& folder) {
  return askYesNo(QStringLiteral("フォルダ「%1」はありません。作成しますか？").arg(shown(folder)));
}

std::unique_ptr<FileOperationProgress> WidgetFileOperationDialogs::openProgress(const std::string& title,
                                                                                int total) {
  return std::make_unique<WidgetFileOperationProgress>(title, total);
}

void WidgetFileOperationDialogs::showError(const std::string& path, const std::string& message) {
  QMessageBox box(QMessageBox::Critical, QStringLiteral("エラー"), shown(path) + "\n\n" + shown(message));
  box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
  box.exec();
}

}  // namespace ombrell
