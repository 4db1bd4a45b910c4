#include "tests/support/MessageScript.h"

namespace ombrell {

void MessageScript::answer(std::initializer_list<TModalResult> answers) {
  FAnswers.insert(FAnswers.end(), answers.begin(), answers.end());
}

void MessageScript::ShowMessage(const QString& text) {
  FShown.push_back({ApplicationTitle(), text, mbOK, true});
  if (onShow) onShow(ShownMessage(FShown.back()));
}

TModalResult MessageScript::MessageDlg(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons) {
  FShown.push_back({MessageTitle(type), text, buttons, false});
  if (onShow) onShow(ShownMessage(FShown.back()));
  if (FAnswers.empty()) return TModalResult::mrNone;
  const TModalResult result = FAnswers.front();
  FAnswers.pop_front();
  return result;
}

}  // namespace ombrell
