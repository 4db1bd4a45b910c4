// Opening a saved result list again against the search that made it: the size-mode search of a
// tree (the targets' look-ups, the comparison, the rows), its rows saved as JSON, then that file
// read, parsed and every file looked at again. Both warm, the best of three; then the same in the
// window, from the click on 検索開始 and from opening the file to the painted list.
// Usage: load_bench TREE [SAVED=/tmp/ombrell-load-bench.json]
// gen_tree's 1,000,000 files (926,643 rows in the size mode, a 396 MB file; 15-core machine,
// shared): search 1.17-1.87 s, opened 1.48-2.04 s (1.09-1.26x; parsing ~1.1-1.4 s of it, on worker
// threads); in the window 1.43-1.68x. With the lines parsed on one thread it was 10x on 100,000.
#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "app/ResultListModel.h"
#include "app/TargetListModel.h"
#include "app/Unit1.h"
#include "components/core/FindFile.h"
#include "engine/PathList.h"
#include "engine/ResultExport.h"
#include "engine/SavedResults.h"
#include "engine/SearchRun.h"
#include "platform/core/ConfigFiles.h"
#include "platform/core/FolderCache.h"
#include "platform/core/PathInfo.h"
#include "tests/support/MessageScript.h"

using namespace ombrell;

namespace {

double Ms(const QElapsedTimer& clock) {
  return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

class QuietHost : public TSearchHost, public TProgressDisplay {
 public:
  void SetRunning(bool) override {}
  void SetBusyCursor(bool) override {}
  void Pump() override {}
  void SetMax(int64_t) override {}
  void SetPosition(int64_t) override {}
};

std::vector<std::string> Expand(const std::string& root) {
  TPathList targets;
  ExpandFolder(root, TFindFile(),
               [&targets](const std::string& FileName, const std::string& Path, const TSearchRec&, bool&) {
                 targets.Add(JoinPath(Path, FileName));
               },
               {}, {});
  return targets.Take();
}

struct Load {
  double read = 0;
  double parse = 0;
  double recheck = 0;
  std::size_t rows = 0;
  double total() const { return read + parse + recheck; }
};

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: load_bench TREE [SAVED]\n");
    return 2;
  }
  const std::string root = AbsolutePath(argv[1]);
  const std::string saved = argc > 2 ? argv[2] : "/tmp/ombrell-load-bench.json";
  const std::vector<std::string> targets = Expand(root);
  QuietHost host;
  TResultRows rows;
  double search = 1e30;
  for (int round = 0; round < 4; ++round) {  // the first warms the caches
    TSearchInputs inputs;
    inputs.Targets = targets;
    inputs.Mode = smSizeMatch;
    TSearchRun run;
    QElapsedTimer clock;
    clock.start();
    {
      const FolderCacheScope keptFolders;
      run.Execute(inputs, host, host, rows);
    }
    if (round > 0) search = std::min(search, Ms(clock));
  }
  {
    std::ofstream out(saved, std::ios::binary | std::ios::trunc);
    TStreamExportSink sink(out);
    if (!ExportRows(rows, TExportFormat::Json, sink)) {
      std::fprintf(stderr, "load_bench: cannot write %s\n", saved.c_str());
      return 1;
    }
  }
  Load best{1e30, 0, 0, 0};
  for (int round = 0; round < 4; ++round) {
    Load load;
    QElapsedTimer clock;
    clock.start();
    int error = 0;
    const std::optional<std::string> bytes = ReadWholeFile(saved, error, kMostSavedListBytes);
    load.read = Ms(clock);
    clock.restart();
    TResultRows opened;
    int64_t version = 0;
    if (!bytes || ReadSavedResults(*bytes, opened, version) != TSavedResultsRead::Read) {
      std::fprintf(stderr, "load_bench: cannot read %s back\n", saved.c_str());
      return 1;
    }
    load.parse = Ms(clock);
    clock.restart();
    const TRecheckOutcome outcome = RecheckFiles(opened);
    load.recheck = Ms(clock);
    load.rows = opened.Count();
    if (!outcome.gone.empty() || outcome.changed != 0) std::fprintf(stderr, "load_bench: the tree changed\n");
    if (round > 0 && load.total() < best.total()) best = load;
  }
  std::printf("%zu files, %zu rows in the size mode\n", targets.size(), rows.Count());
  std::printf("  size-mode search: %8.1f ms\n", search);
  std::printf("  saved list opened: %8.1f ms (read %.1f, parse %.1f, files looked at again %.1f), %zu rows\n",
              best.total(), best.read, best.parse, best.recheck, best.rows);
  std::printf("  ratio: %.2fx (target: within 2x)\n", best.total() / search);

  MessageScript answers;
  TForm1 form;
  form.show();
  answers.answer({TModalResult::mrYes});
  form.AddFolderToList(root);
  form.RadioButton2->click();
  double windowSearch = 1e30;
  double windowOpen = 1e30;
  for (int round = 0; round < 4; ++round) {
    QElapsedTimer clock;
    clock.start();
    form.btnSearchStart->click();
    form.ListView1->viewport()->repaint();
    QApplication::processEvents();
    if (round > 0) windowSearch = std::min(windowSearch, Ms(clock));
    clock.restart();
    form.OpenSavedResults(saved);
    form.ListView1->viewport()->repaint();
    QApplication::processEvents();
    if (round > 0) windowOpen = std::min(windowOpen, Ms(clock));
  }
  std::printf("  in the window: search %.1f ms, open %.1f ms (%zu rows): %.2fx\n", windowSearch, windowOpen,
              form.ResultList().Count(), windowOpen / windowSearch);
  return 0;
}
