#pragma once
// Message boxes answered from a script instead of a person: installed while it lives, it records
// every box asked for and answers questions in order (mrNone once the script runs out).
#include <QString>
#include <deque>
#include <functional>
#include <vector>

#include "platform/widgets/MessageDialogs.h"

namespace ombrell {

struct ShownMessage {
  QString title;
  QString text;
  TMsgDlgButtons buttons = mbOK;
  bool plain = true;
};

class MessageScript final : public MessageDialogs {
 public:
  MessageScript() = default;
  MessageScript(const MessageScript&) = delete;
  MessageScript& operator=(const MessageScript&) = delete;

  // Answers given to the next questions, in order.
  void answer(std::initializer_list<TModalResult> answers);
  // Runs while a box is "open" (after it is recorded, before it is answered).
  std::function<void(const ShownMessage&)> onShow;

  const std::vector<ShownMessage>& shown() const { return shown_; }

  void ShowMessage(const QString& text) override;
  TModalResult MessageDlg(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons) override;

 private:
  std::deque<TModalResult> answers_;
  std::vector<ShownMessage> shown_;
  ScopedMessageDialogs installed_{*this};
};

}  // namespace ombrell
