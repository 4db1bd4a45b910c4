#pragma once
// The program's modal message boxes behind one interface, so that tests can answer them from a
// script. Plain boxes carry the application title and OK; typed boxes carry their kind's title.
#include <QString>

#include "platform/core/ScopedDialogs.h"

class QWidget;

namespace ombrell {

enum class TMsgDlgType { mtError, mtInformation, mtConfirmation };

enum TMsgDlgBtn : unsigned { mbYes = 1u, mbNo = 2u, mbOK = 4u, mbCancel = 8u };
using TMsgDlgButtons = unsigned;

enum class TModalResult { mrNone, mrOk, mrYes, mrNo, mrCancel };

// "Ombrell": the title of plain boxes.
QString ApplicationTitle();
// "エラー", "情報" or "確認".
QString MessageTitle(TMsgDlgType type);
// "はい(&Y)", "いいえ(&N)", "OK" or "キャンセル".
QString MessageButtonText(TMsgDlgBtn button);

class MessageDialogs {
 public:
  virtual ~MessageDialogs() = default;
  // A plain box with an OK button.
  virtual void ShowMessage(const QString& text) = 0;
  // A typed box. Escape or the close box answer キャンセル where the box has it, else いいえ;
  // mrNone when the box was left without any answer.
  virtual TModalResult MessageDlg(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons) = 0;
};

// The window the real boxes stand over when no window of the program is active, as during a
// drop from another program (nullptr: none).
void SetMessageOwnerWindow(QWidget* window);

// The real boxes: QMessageBox over the active window of the program.
class WidgetMessageDialogs final : public MessageDialogs {
 public:
  void ShowMessage(const QString& text) override;
  TModalResult MessageDlg(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons) override;
};

// Puts other dialogs in place of the real boxes while it lives.
using ScopedMessageDialogs = ScopedDialogs<MessageDialogs>;

// The dialogs in use: the real boxes unless a replacement is in force.
MessageDialogs& CurrentMessageDialogs();

}  // namespace ombrell
