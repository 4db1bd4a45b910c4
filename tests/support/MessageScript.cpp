/*
 * Records each box, runs onShow, and looks for an answer only then, so the hook can still queue
 * the answer to the question it is shown.
 */
#include "tests/support/MessageScript.h"

namespace ombrell {

void MessageScript::answer(std::initializer_list<TModalResult> answers) {
  answers_.insert(answers_.end(), answers.begin(), answers.end());
}

void MessageScript::ShowMessage(const QString& text) {
  shown_.push_back({ApplicationTitle(), text, mbOK, true});
  // Passes a copy: a box opened from the hook grows shown_ and may move its elements.
  if (onShow) onShow(ShownMessage(shown_.back()));
}

TModalResult MessageScript::MessageDlg(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons) {
  shown_.push_back({MessageTitle(type), text, buttons, false});
  if (onShow) onShow(ShownMessage(shown_.back()));
  if (answers_.empty()) return TModalResult::mrNone;
  const TModalResult result = answers_.front();
  answers_.pop_front();
  return result;
}

}  // namespace ombrell
