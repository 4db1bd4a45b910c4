#pragma once
// The file-operation dialogs as real windows: message boxes and a progress dialog with a
// cancel button. They have no owner window and are application-modal.
#include "platform/FileOperationDialogs.h"

namespace ombrell {

class WidgetFileOperationDialogs : public FileOperationDialogs {
 public:
  bool confirm(const std::string& text) override;
  CollisionAnswer askReplace(const std::string& target) override;
  bool confirmCreateFolder(const std::string& folder) override;
  std::unique_ptr<FileOperationProgress> openProgress(const std::string& title, int total) override;
  void showError(const std::string& path, const std::string& message) override;
};

}  // namespace ombrell
