// How many value changes a screen reader hears during one search: the window on the
// accessibility bus, a search in the given mode, and a minimal accessibility client
// (a11y_value_events.py) that counts the value-change events the window sends, from the click on
// 検索開始 until two seconds after the run has ended. Run by bench/a11y.sh, which provides the X
// server, the session bus and the accessibility bus.
// Usage: a11y_progress_bench CLIENT TREE [MODE=size]
#include <unistd.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <cstdio>
#include <string>

#include "app/ResultListModel.h"
#include "app/TargetListModel.h"
#include "app/Unit1.h"
#include "tests/support/MessageScript.h"

using namespace ombrell;

namespace {

void RunEventsFor(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

const char* RadioOf(const std::string& mode) {
  if (mode == "name") return "RadioButton1";
  if (mode == "content") return "RadioButton3";
  if (mode == "date") return "RadioButton4";
  if (mode == "ext") return "RadioButton6";
  return "RadioButton2";  // size
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: a11y_progress_bench CLIENT TREE [MODE]\n");
    return 2;
  }
  QApplication app(argc, argv);
  const QString client = QString::fromLocal8Bit(argv[1]);
  const std::string tree = argv[2];
  const std::string mode = argc > 3 ? argv[3] : "size";

  TForm1 form;
  form.show();
  {
    MessageScript answers;
    answers.answer({TModalResult::mrYes});
    form.AddFolderToList(tree);
  }
  form.findChild<QRadioButton*>(QString::fromLatin1(RadioOf(mode)))->click();
  RunEventsFor(500);

  QProcess listener;
  listener.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  listener.start(client, {QString::number(::getpid())});
  // The window answers the client's questions while it waits for the client to be ready.
  QElapsedTimer waited;
  waited.start();
  while (!listener.canReadLine() && waited.elapsed() < 30000 && listener.state() != QProcess::NotRunning)
    RunEventsFor(50);
  if (listener.readLine().trimmed() != "listening") {
    std::fprintf(stderr, "the accessibility client did not start\n");
    return 1;
  }
  RunEventsFor(1000);  // the window hears that someone listens for value changes

  form.Timer1Timer();
  QElapsedTimer run;
  run.start();
  form.btnSearchStart->click();
  const double ms = static_cast<double>(run.nsecsElapsed()) / 1e6;
  RunEventsFor(2000);

  listener.closeWriteChannel();
  QEventLoop end;
  QObject::connect(&listener, &QProcess::finished, &end, &QEventLoop::quit);
  QTimer::singleShot(30000, &end, &QEventLoop::quit);
  if (listener.state() != QProcess::NotRunning) end.exec();
  const QString counts =
      QString::fromLocal8Bit(listener.readAll()).trimmed().replace('\n', QStringLiteral(", "));
  std::printf("%s mode on %s (%d files, %zu rows, %.0f ms): value changes heard: %s (target < 50)\n",
              mode.c_str(), tree.c_str(), form.TargetList().Count(), form.ResultList().Count(), ms,
              qPrintable(counts));
  return 0;
}
