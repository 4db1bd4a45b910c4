/*
 * Hands out the dialogs in force: the replacement installed last, or else one shared set of widget
 * dialogs. A scope remembers the one before it and puts it back, so scopes must end in the reverse
 * order of their start.
 */
#include "platform/fileop/FileOperationDialogs.h"

#include "platform/fileop/FileOperationWidgetDialogs.h"

namespace ombrell::fileop {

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

}  // namespace ombrell::fileop
