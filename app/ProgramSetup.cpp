#include "app/ProgramSetup.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "app/Version.h"

namespace ombrell {

namespace {

// The toolkit's own texts (the save dialog's buttons and columns, the standard buttons) in
// Japanese like the rest of the window; where the translations are not installed they stay English.
void UseJapaneseToolkitTexts() {
  auto* translator = new QTranslator(QCoreApplication::instance());
  if (translator->load(QLocale(QLocale::Japanese), QStringLiteral("qtbase"), QStringLiteral("_"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QCoreApplication::installTranslator(translator);
  } else {
    delete translator;
  }
}

}  // namespace

void SetUpProgram() {
  UseJapaneseToolkitTexts();
  QApplication::setApplicationName(QStringLiteral("Ombrell"));
  QApplication::setWindowIcon(ProgramIcon());
  QApplication::setQuitOnLastWindowClosed(true);
}

}  // namespace ombrell
