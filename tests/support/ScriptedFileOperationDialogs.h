#pragma once
// File-operation dialogs answered by a script, recording what they were asked (for tests).
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/fileop/core/FileOperationDialogs.h"

namespace ombrell::fileop {

class ScriptedFileOperationDialogs : public FileOperationDialogs {
 public:
  struct Error {
    std::string path;
    std::string message;
  };

  // The script.
  bool confirmAnswer = true;
  std::deque<CollisionAnswer> replaceAnswers;  // when empty, Skip
  std::deque<ErrorAnswer> errorAnswers;        // when empty, Skip
  bool createFolderAnswer = true;
  int cancelAfterSteps = -1;  // progress reports a cancel once this many steps were shown; -1 never
  // Runs while the confirmation stands open, with its text: lets a test change the files then.
  std::function<void(const std::string& text)> onConfirm;
  // Runs as each progress step is shown, with its name: lets a test change the files mid-run.
  std::function<void(const std::string& name)> onStep;

  // The record.
  std::vector<std::string> confirmations;
  std::vector<std::string> replaceQuestions;
  std::vector<std::string> createFolderQuestions;
  std::vector<std::string> progressTitles;
  std::vector<std::string> progressNames;
  std::vector<Error> errors;
  struct FailedList {
    std::string heading;
    std::vector<FailedItem> items;
  };
  std::vector<FailedList> failedLists;

  bool Confirm(const std::string& text) override;
  CollisionAnswer AskReplace(const std::string& target) override;
  bool ConfirmCreateFolder(const std::string& folder) override;
  std::unique_ptr<FileOperationProgress> OpenProgress(const std::string& title, int total) override;
  ErrorAnswer ShowError(const std::string& path, const std::string& message) override;
  void ShowFailed(const std::string& heading, const std::vector<FailedItem>& items) override;

 private:
  int stepsShown_ = 0;
  friend class ScriptedFileOperationProgress;
};

}  // namespace ombrell::fileop
