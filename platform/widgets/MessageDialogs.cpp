/*
 * Builds the modal message boxes with Japanese button texts and turns the clicked button into a
 * TModalResult. MessageDlg adds the buttons asked for in the mask, runs the box and compares the
 * clicked button with the pointers it kept. The parent is looked up for each box: the active
 * window first, then the one given to SetMessageOwnerWindow. CurrentMessageDialogs chooses between
 * these boxes and an installed replacement.
 */
#include "platform/widgets/MessageDialogs.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace ombrell {

namespace {

QMessageBox::Icon IconOf(TMsgDlgType type) {
  switch (type) {
    case TMsgDlgType::mtError:
      return QMessageBox::Critical;
    case TMsgDlgType::mtInformation:
      return QMessageBox::Information;
    case TMsgDlgType::mtConfirmation:
      return QMessageBox::Question;
  }
  // Reached only by a value outside the enumerators, which a cast can produce.
  return QMessageBox::NoIcon;
}

// QPointer turns null when the window is destroyed, so a box opened later gets no parent instead
// of a dangling one.
QPointer<QWidget>& OwnerWindow() {
  static QPointer<QWidget> owner;
  return owner;
}

// Over the active window of ours, else over the main window: never lost in the screen's middle.
QWidget* BoxParent() {
  QWidget* active = QApplication::activeWindow();
  return active ? active : OwnerWindow().data();
}

// The mask holds one bit per button: mbYes | mbNo is 3, so a call for mbOK (4) adds nothing. The
// nullptr returned then tells MessageDlg that the box lacks that button.
QPushButton* AddButton(QMessageBox& box, TMsgDlgButtons buttons, TMsgDlgBtn which,
                       QMessageBox::ButtonRole role) {
  if (!(buttons & which)) return nullptr;
  return box.addButton(MessageButtonText(which), role);
}

}  // namespace

QString ApplicationTitle() {
  return QStringLiteral("Ombrell");
}

QString MessageTitle(TMsgDlgType type) {
  switch (type) {
    case TMsgDlgType::mtError:
      return QStringLiteral("エラー");
    case TMsgDlgType::mtInformation:
      return QStringLiteral("情報");
    case TMsgDlgType::mtConfirmation:
      return QStringLiteral("確認");
  }
  return {};
}

QString MessageButtonText(TMsgDlgBtn button) {
  switch (button) {
    case mbYes:
      return QStringLiteral("はい(&Y)");
    case mbNo:
      return QStringLiteral("いいえ(&N)");
    case mbOK:
      return QStringLiteral("OK");
    case mbCancel:
      return QStringLiteral("キャンセル");
  }
  return {};
}

void SetMessageOwnerWindow(QWidget* window) {
  OwnerWindow() = window;
}

void WidgetMessageDialogs::ShowMessage(const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, ApplicationTitle(), text, QMessageBox::NoButton, BoxParent());
  box.addButton(MessageButtonText(mbOK), QMessageBox::AcceptRole);
  box.exec();
}

TModalResult WidgetMessageDialogs::MessageDlg(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons) {
  QMessageBox box(IconOf(type), MessageTitle(type), text, QMessageBox::NoButton, BoxParent());
  QPushButton* yes = AddButton(box, buttons, mbYes, QMessageBox::YesRole);
  QPushButton* no = AddButton(box, buttons, mbNo, QMessageBox::NoRole);
  QPushButton* ok = AddButton(box, buttons, mbOK, QMessageBox::AcceptRole);
  QPushButton* cancel = AddButton(box, buttons, mbCancel, QMessageBox::RejectRole);
  if (yes) box.setDefaultButton(yes);
  // Escape and the close box mean the most cautious answer the box offers.
  if (cancel) {
    box.setEscapeButton(cancel);
  } else if (no) {
    box.setEscapeButton(no);
  }
  box.exec();
  QAbstractButton* clicked = box.clickedButton();
  // The check for null matters: without it, a box left with no clicked button would match the null
  // pointer of a button it never had, and an OK-only box would answer mrYes.
  if (clicked && clicked == yes) return TModalResult::mrYes;
  if (clicked && clicked == no) return TModalResult::mrNo;
  if (clicked && clicked == ok) return TModalResult::mrOk;
  if (clicked && clicked == cancel) return TModalResult::mrCancel;
  return TModalResult::mrNone;
}

// The lookup runs on each call, so callers should not keep the reference beyond the life of a
// replacement.
MessageDialogs& CurrentMessageDialogs() {
  static WidgetMessageDialogs boxes;
  MessageDialogs* installed = ScopedMessageDialogs::Installed();
  return installed ? *installed : boxes;
}

}  // namespace ombrell
