/*
 * Chooses the dialogs that file operations use: the set installed by a ScopedFileOperationDialogs,
 * else the widget ones, built on first use. Each scope puts back the pointer it found, so nested
 * scopes must end in reverse order, and the installed object must outlive its scope.
 */
#include "platform/FileOperationDialogs.h"

#include "platform/FileOperationWidgetDialogs.h"

namespace ombrell {

namespace {

FileOperationDialogs*& installedDialogs() {
  static FileOperationDialogs* installed = nullptr;
  return installed;
}

}  // namespace

FileOperationDialogs& FileOperationDialogs::current() {
  static WidgetFileOperationDialogs widgets;
  FileOperationDialogs* installed = installedDialogs();
  return installed ? *installed : widgets;
}

ScopedFileOperationDialogs::ScopedFileOperationDialogs(FileOperationDialogs& dialogs)
    : previous_(installedDialogs()) {
  installedDialogs() = &dialogs;
}

ScopedFileOperationDialogs::~ScopedFileOperationDialogs() {
  installedDialogs() = previous_;
}

}  // namespace ombrell
