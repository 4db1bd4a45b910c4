// Window benchmarks, side by side with their baselines:
//  1. expanding a folder of N files into ListBox1 vs the bare TFindFile walk (whole records; the
//     walk reads folders ahead on worker threads, so the list's own work weighs the most);
//  2. during a search over M files, the longest lateness of a 100 ms timer tick, and the time from
//     a stop click to the idle window;
//  3. sorting R result rows by a column vs std::stable_sort of the same texts;
//  4. keeping one file of each content group over K rows: its time, how often the progress bar
//     moved, and the longest lateness of a 100 ms timer tick meanwhile.
// Usage: window_bench [files=200000] [search files=100000] [rows=1000000] [keep folder] [keep rows=100000]
#include <unistd.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/ResultListModel.h"
#include "app/TargetListModel.h"
#include "app/Unit1.h"
#include "components/core/FindFile.h"
#include "engine/TextCompare.h"
#include "tests/support/MessageScript.h"

namespace fs = std::filesystem;
using namespace ombrell;

namespace {

long Arg(int argc, char** argv, int index, long fallback) {
  return argc > index ? std::strtol(argv[index], nullptr, 10) : fallback;
}

// n empty files spread over folders of 1000, named so that some names repeat across folders.
void MakeFiles(const fs::path& root, long n) {
  if (fs::exists(root)) return;  // kept from an earlier run (see the fourth argument)
  for (long i = 0; i < n; ++i) {
    const fs::path folder = root / ("d" + std::to_string(i / 1000));
    if (i % 1000 == 0) fs::create_directories(folder);
    std::ofstream(folder / ("file" + std::to_string(i % 1500) + ".txt")) << (i % 7);
  }
}

double Ms(const QElapsedTimer& clock) {
  return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

// The walk alone: with whole records, or with names only as the expansion reads them.
double BareWalk(const fs::path& root, bool namesOnly = false) {
  long found = 0;
  TFindFile finder;
  finder.FolderName = root.string();
  finder.NamesOnly = namesOnly;
  finder.OnFind = [&found](const std::string&, const std::string&, TSearchRec, bool&) { ++found; };
  QElapsedTimer clock;
  clock.start();
  finder.Execute();
  return Ms(clock);
}

void ExpansionBench(const fs::path& root, long files) {
  MakeFiles(root, files);
  ::sync();        // new files are on disk before anything is timed
  BareWalk(root);  // warms the directory cache
  double bare = BareWalk(root);
  TForm1 form;
  MessageScript answers;
  answers.answer({TModalResult::mrYes});
  QElapsedTimer clock;
  clock.start();
  form.AddFolderToList(root.string());
  const double window = Ms(clock);
  bare = std::min(bare, BareWalk(root));
  const double names = std::min(BareWalk(root, true), BareWalk(root, true));
  std::printf(
      "expand %ld files: bare walk %.0f ms (names only %.0f ms) | into ListBox1 %.0f ms (%d entries) | ratio "
      "%.2f "
      "(target <= 3)\n",
      files, bare, names, window, form.TargetList().Count(), window / bare);
}

void SearchBench(const fs::path& root, long files) {
  MakeFiles(root, files);
  TForm1 form;
  form.show();
  {
    MessageScript answers;
    answers.answer({TModalResult::mrYes});
    form.AddFolderToList(root.string());
  }
  form.Timer1Timer();
  QElapsedTimer sinceTick;
  double worstLateness = 0;
  QTimer ticker;
  ticker.setInterval(100);
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    if (sinceTick.isValid()) {
      const double lateness = Ms(sinceTick) - 100.0;
      worstLateness = std::max(worstLateness, lateness);
      if (std::getenv("OMBRELL_BENCH_VERBOSE") && (lateness > 50 || std::getenv("OMBRELL_BENCH_ALL"))) {
        auto* progress = form.findChild<QProgressBar*>(QStringLiteral("StatusProgressBar1"));
        std::printf("  late tick: %.0f ms at progress %d of %d, %zu rows\n", lateness, progress->value(),
                    progress->maximum(), form.ResultList().Count());
      }
    }
    sinceTick.start();
  });
  ticker.start();
  QElapsedTimer clock;
  clock.start();
  form.btnSearchStartClick();
  const double whole = Ms(clock);
  ticker.stop();
  const std::size_t resultRows = form.ResultList().Count();

  // Second run, stopped half-way through its expected time.
  QElapsedTimer sinceStop;
  QTimer::singleShot(static_cast<int>(whole / 2), &form, [&] {
    sinceStop.start();
    form.findChild<QPushButton*>(QStringLiteral("btnSearchStop"))->click();
  });
  form.btnSearchStartClick();
  const double stopToIdle = sinceStop.isValid() ? Ms(sinceStop) : -1;
  std::printf(
      "search %ld files (%zu rows, %.0f ms): worst 100 ms tick lateness %.1f ms (target <= 50) | stop click "
      "to idle %.1f ms (target <= 100)\n",
      files, resultRows, whole, worstLateness, stopToIdle);
}

void FillRows(ResultListModel& rows, long count) {
  rows.Clear();
  rows.SetReferences(1000000, 1, 1);
  std::string path;
  for (long i = 0; i < count; ++i) {
    path =
        "/data/folder" + std::to_string((i * 7919) % 1000) + "/file" + std::to_string((i * 104729) % count);
    TResultRow row;
    row.FilePath = path;
    row.NameNo = static_cast<int32_t>((i * 48271) % 999983 + 1);
    rows.Add(row);
  }
}

void SortBench(long count) {
  TForm1 form;
  form.show();
  ResultListModel& rows = form.ResultList();
  FillRows(rows, count);
  std::vector<std::string> texts;
  texts.reserve(static_cast<std::size_t>(count));
  for (std::size_t row = 0; row < rows.Count(); ++row)
    texts.push_back(rows.ColumnText(row, 1));
  QElapsedTimer clock;
  clock.start();
  std::stable_sort(texts.begin(), texts.end(),
                   [](const std::string& a, const std::string& b) { return CompareText(a, b) < 0; });
  const double plain = Ms(clock);
  clock.start();
  form.ListView1ColumnClick(1);
  const double window = Ms(clock);
  FillRows(rows, count);
  rows.SortColumn = 1;
  clock.start();
  rows.TResultRows::Sort();
  const double store = Ms(clock);
  std::printf(
      "sort %ld rows by a column: std::stable_sort of the texts %.0f ms | ListView1 %.0f ms (row store alone "
      "%.0f "
      "ms) | ratio %.2f (target <= 1.5)\n",
      count, plain, window, store, window / plain);
}

// Rows in content groups of three, with every row checked beforehand.
void FillContentGroups(ResultListModel& rows, long count) {
  rows.Clear();
  rows.RunMode = smContentMatch;
  rows.SetReferences(1, 1, static_cast<int32_t>(count / 3 + 2));
  std::string path;
  for (long i = 0; i < count; ++i) {
    path = "/data/folder" + std::to_string(i % 1000) + "/copy" + std::to_string(i);
    TResultRow row;
    row.FilePath = path;
    row.DataNo = static_cast<int32_t>(i / 3 + 1);
    row.FileDate = 40000.0 + static_cast<double>((i * 7919) % 1000);
    rows.Add(row);
  }
  rows.SortColumn = 3;
  rows.Sort();
  rows.SetAllChecked([](std::size_t) { return true; });
}

void KeepOneBench(long count) {
  TForm1 form;
  form.show();
  FillContentGroups(form.ResultList(), count);
  QCoreApplication::processEvents();
  auto* progress = form.findChild<QProgressBar*>(QStringLiteral("StatusProgressBar1"));
  long moves = 0;  // while the command runs
  QObject::connect(progress, &QProgressBar::valueChanged, [&moves](int) { ++moves; });
  long ticks = 0;
  QObject::connect(form.Timer1, &QTimer::timeout, [&ticks] { ++ticks; });
  QElapsedTimer sinceTick;
  double worstLateness = 0;
  QTimer ticker;
  ticker.setInterval(100);
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    if (sinceTick.isValid()) worstLateness = std::max(worstLateness, Ms(sinceTick) - 100.0);
    sinceTick.start();
  });
  ticker.start();
  sinceTick.start();
  form.Timer1Timer();
  QElapsedTimer clock;
  clock.start();
  form.TB_ListView_KeepOldestClick();
  const double keep = Ms(clock);
  const long ticksDuring = ticks;
  const long movesDuring = moves;
  // The tick due at the end, if the command ran past it, shows how late the window was.
  while (Ms(sinceTick) < 100)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  QCoreApplication::processEvents();
  ticker.stop();
  std::size_t checked = 0;
  for (std::size_t row = 0; row < form.ResultList().Count(); ++row)
    checked += form.ResultList().Checked(row) ? 1 : 0;
  std::printf(
      "keep one of each group over %ld rows: %.0f ms (%zu checked) | progress bar moved %ld times, back to "
      "%d "
      "| %ld ticks of Timer1 meanwhile, worst 100 ms tick lateness %.1f ms (target <= 50)\n",
      count, keep, checked, movesDuring, progress->value(), ticksDuring, worstLateness);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // A fourth argument names a folder to keep the generated files in between runs.
  const bool keep = argc > 4;
  const fs::path root =
      keep ? fs::path(argv[4])
           : fs::temp_directory_path() / ("ombrell-window-bench-" + std::to_string(::getpid()));
  fs::create_directories(root);
  ExpansionBench(root / "expand", Arg(argc, argv, 1, 200000));
  SearchBench(root / "search", Arg(argc, argv, 2, 100000));
  SortBench(Arg(argc, argv, 3, 1000000));
  KeepOneBench(Arg(argc, argv, 5, 100000));
  if (!keep) fs::remove_all(root);
  return 0;
}
