#pragma once
// The file-operation dialogs as real windows: message boxes and a progress window with a
// cancel button. They have no owner window and are application-modal.
#include <QPointer>

#include "platform/fileop/core/FileOperationDialogs.h"

namespace ombrell::fileop {

class FileOperationProgressWindow;

class WidgetFileOperationDialogs : public FileOperationDialogs {
 public:
  bool Confirm(const std::string& text) override;
  CollisionAnswer AskReplace(const std::string& target) override;
  bool ConfirmCreateFolder(const std::string& folder) override;
  std::unique_ptr<FileOperationProgress> OpenProgress(const std::string& title, int total) override;
  ErrorAnswer ShowError(const std::string& path, const std::string& message) override;
  void ShowFailed(const std::string& heading, const std::vector<FailedItem>& items) override;

 private:
  class BoxOverProgress;
  // The progress window of the run in progress: every box is shown over it, never under it.
  QPointer<FileOperationProgressWindow> progress_;
};

// The dialogs the program runs the service with: these windows, unless a test has put others in
// their place (ScopedFileOperationDialogs).
FileOperationDialogs& CurrentFileOperationDialogs();

}  // namespace ombrell::fileop
