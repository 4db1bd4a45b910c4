// The filter box over a long result list: for every keystroke of a few words typed and taken back,
// the time from the text's change to the list shown again (the rows found, the view told, the
// status bar written and the view painted), and the engine's part of it alone.
// Usage: filter_bench [rows=1000000]
// 1,000,000 rows (15-core machine, shared, RelWithDebInfo): the worst keystroke 73-79 ms, the first
// (the groups and the kind of each path are found out then); the others 2-33 ms. Before the rows
// were looked through on worker threads and the checked totals recounted without the links,
// 285 ms.
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTableView>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/ResultListModel.h"
#include "app/Unit1.h"
#include "tests/support/MessageScript.h"

using namespace ombrell;

namespace {

double Ms(const QElapsedTimer& clock) {
  return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

// Rows in name groups of two, with paths of the kinds a list holds: mostly ASCII, some Japanese,
// some with full-width and half-width forms.
void FillRows(ResultListModel& rows, long count) {
  rows.RunMode = smNameMatch;
  rows.SetReferences(static_cast<int32_t>(count / 2 + 2), 1, 1);
  std::string path;
  for (long i = 0; i < count; ++i) {
    const long file = i / 2;
    path = "/home/user/";
    switch (file % 10) {
      case 0:
        path += "写真/２０２４年/";
        break;
      case 1:
        path += "ﾃﾞｰﾀ/backup/";
        break;
      default:
        path += "projects/src" + std::to_string(file % 997) + "/";
    }
    path += (i % 2 == 0 ? "a/" : "b/") + std::string("file_") + std::to_string(file) + ".txt";
    TResultRow row;
    row.FilePath = path;
    row.NameNo = static_cast<int32_t>(file + 1);
    row.Identity.inode = static_cast<uint64_t>(i + 1);
    row.Identity.size = 100;
    row.Identity.regular = true;
    rows.Add(row);
  }
  rows.Flush();
}

struct Step {
  QString text;
  double window = 0;
  std::size_t shown = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const long count = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 1'000'000;
  MessageScript messages;
  TForm1 form;
  form.show();
  FillRows(form.ResultList(), count);
  QApplication::processEvents();

  // Typed one character at a time, then taken back; then words of the other kinds.
  std::vector<QString> texts;
  const QString word = QStringLiteral("file_12345");
  for (int i = 1; i <= word.size(); ++i)
    texts.push_back(word.left(i));
  for (int i = word.size() - 1; i >= 0; --i)
    texts.push_back(word.left(i));
  for (const QString& other :
       {QStringLiteral("写真"), QStringLiteral("ＢＡＣＫＵＰ"), QStringLiteral("データ"),
        QStringLiteral("SRC42/"), QStringLiteral("nothing like it"), QString()})
    texts.push_back(other);

  std::vector<Step> steps;
  for (const QString& text : texts) {
    QElapsedTimer clock;
    clock.start();
    form.FilterBox->setText(text);
    form.ListView1->viewport()->repaint();
    QApplication::processEvents();
    steps.push_back({text, Ms(clock), form.ResultList().Count()});
  }
  // The engine's part: the same texts on the rows without a view.
  TResultRows bare;
  {
    ResultListModel source;
    FillRows(source, count);
    bare.TakeRowsOf(source);
  }
  std::vector<double> engine;
  for (const QString& text : texts) {
    const QByteArray utf8 = text.toUtf8();
    QElapsedTimer clock;
    clock.start();
    bare.SetFilter(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
    engine.push_back(Ms(clock));
  }

  std::printf("%ld rows; per keystroke, from the text's change to the painted list (the engine's part):\n",
              count);
  double worst = 0;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    std::printf("  %-20s %8zu rows shown  %7.1f ms  (%6.1f ms)\n",
                ("'" + steps[i].text.toStdString() + "'").c_str(), steps[i].shown, steps[i].window,
                engine[i]);
    worst = std::max(worst, steps[i].window);
  }
  std::printf("worst keystroke: %.1f ms (target: under 100 ms)\n", worst);
  return 0;
}
