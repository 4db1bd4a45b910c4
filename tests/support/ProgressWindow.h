#pragma once
// The progress window of the file operations, for the tests that watch it come and go.
#include <QApplication>
#include <QWidget>

namespace ombrell::test {

// The progress window where one is shown; none otherwise.
inline QWidget* shownProgressWindow() {
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (widget->isVisible() && widget->objectName() == "FileOperationProgress") return widget;
  return nullptr;
}

}  // namespace ombrell::test
