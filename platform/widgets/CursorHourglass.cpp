/*
 * Pushes and pops Qt's override-cursor stack, so nested objects keep the hourglass until the last
 * ends.
 */
#include "platform/widgets/CursorHourglass.h"

#include <QApplication>
#include <QCursor>

namespace ombrell {

CursorHourglass::CursorHourglass() {
  QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

CursorHourglass::~CursorHourglass() {
  QApplication::restoreOverrideCursor();
}

}  // namespace ombrell
