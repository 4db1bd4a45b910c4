// Fills the main window from a folder, runs a search in a chosen mode and saves the window as a PNG.
// Usage: window_screenshot <folder> <out.png> [mode 1-7]
#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QRadioButton>
#include <cstdio>

#include "app/Unit1.h"
#include "tests/support/MessageScript.h"

namespace {

void Settle(int milliseconds) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < milliseconds)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <folder> <out.png> [mode 1-7]\n", argv[0]);
    return 2;
  }
  ombrell::TForm1 form;
  form.show();
  Settle(300);
  ombrell::MessageScript answers;
  answers.answer({ombrell::TModalResult::mrYes});
  form.AddFolderToList(argv[1]);
  const QString mode = QStringLiteral("RadioButton%1").arg(argc > 3 ? argv[3] : "1");
  if (auto* radio = form.findChild<QRadioButton*>(mode)) radio->setChecked(true);
  form.Timer1Timer();
  form.btnSearchStartClick();
  Settle(500);
  const QPixmap shot = form.grab();
  if (!shot.save(QString::fromLocal8Bit(argv[2]))) {
    std::fprintf(stderr, "cannot write %s\n", argv[2]);
    return 1;
  }
  std::printf("%s: %dx%d\n", argv[2], shot.width(), shot.height());
  return 0;
}
