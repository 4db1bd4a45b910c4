#include "app/ProgramSetup.h"

#include <QApplication>

#include "app/Version.h"

namespace ombrell {

void SetUpProgram() {
  QApplication::setApplicationName(QStringLiteral("Ombrell"));
  QApplication::setWindowIcon(ProgramIcon());
  QApplication::setQuitOnLastWindowClosed(true);
}

}  // namespace ombrell
