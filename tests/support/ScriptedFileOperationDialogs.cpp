/*
 * Stands in for the user in file operations: the dialogs record each question, then answer from
 * values and queues the test has set. Progress objects keep no state of their own but write to the
 * dialogs object that opened them, which must therefore outlive them.
 */
#include "tests/support/ScriptedFileOperationDialogs.h"

namespace ombrell::fileop {

class ScriptedFileOperationProgress : public FileOperationProgress {
 public:
  explicit ScriptedFileOperationProgress(ScriptedFileOperationDialogs& owner) : owner_(owner) {}

  void Step(int, const std::string& name) override {
    ++owner_.stepsShown_;
    owner_.progressNames.push_back(name);
    // Called after the step is counted and recorded, so the callback already sees it.
    if (owner_.onStep) owner_.onStep(name);
  }
  bool Cancelled() override {
    // With cancelAfterSteps 2 this turns true at the second step, with 0 before the first. The
    // count is not reset between progress windows.
    return owner_.cancelAfterSteps >= 0 && owner_.stepsShown_ >= owner_.cancelAfterSteps;
  }

 private:
  ScriptedFileOperationDialogs& owner_;
};

bool ScriptedFileOperationDialogs::Confirm(const std::string& text) {
  confirmations.push_back(text);
  if (onConfirm) onConfirm(text);
  // Read after onConfirm, which may thus still change the answer.
  return confirmAnswer;
}

CollisionAnswer ScriptedFileOperationDialogs::AskReplace(const std::string& target) {
  replaceQuestions.push_back(target);
  // One answer is used up per question: with two queued, the third question gets Skip.
  if (replaceAnswers.empty()) return CollisionAnswer::Skip;
  const CollisionAnswer answer = replaceAnswers.front();
  replaceAnswers.pop_front();
  return answer;
}

bool ScriptedFileOperationDialogs::ConfirmCreateFolder(const std::string& folder) {
  createFolderQuestions.push_back(folder);
  return createFolderAnswer;
}

std::unique_ptr<FileOperationProgress> ScriptedFileOperationDialogs::OpenProgress(const std::string& title,
                                                                                  int) {
  progressTitles.push_back(title);
  return std::make_unique<ScriptedFileOperationProgress>(*this);
}

ErrorAnswer ScriptedFileOperationDialogs::ShowError(const std::string& path, const std::string& message) {
  errors.push_back({path, message});
  if (errorAnswers.empty()) return ErrorAnswer::Skip;
  const ErrorAnswer answer = errorAnswers.front();
  errorAnswers.pop_front();
  return answer;
}

void ScriptedFileOperationDialogs::ShowFailed(const std::string& heading,
                                              const std::vector<FailedItem>& items) {
  failedLists.push_back({heading, items});
}

}  // namespace ombrell::fileop
