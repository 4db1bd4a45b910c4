// The window's search against the command line's on the same tree and mode: from a click on
// 検索開始 to the filled, sorted and painted list, against a whole run of ombrell-scan (folder walk
// and printing included). Both warm: one run of each first, then the best of three.
// Usage: search_window_bench SCAN TREE MODE   (MODE: whole, size, name, ...; the window's verdict
// cache is not used). MODE cache: the window's whole-file search that writes its verdict cache, and
// the next ones that read it, against the window's size-mode search of the same tree, with a check
// that they show the same rows.
// With OMBRELL_BENCH_PHASES set, the window's runs also print where their time went.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/ResultListModel.h"
#include "app/TargetListModel.h"
#include "app/Unit1.h"
#include "tests/support/MessageScript.h"

using namespace ombrell;

namespace {

double Ms(const QElapsedTimer& clock) {
  return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

// The window, telling when each phase of a run sets the progress range (with OMBRELL_BENCH_PHASES).
class PhaseForm : public TForm1 {
 public:
  QElapsedTimer run;
  bool phases = std::getenv("OMBRELL_BENCH_PHASES") != nullptr;
  void SetMax(int64_t max) override {
    if (phases) std::printf("  %8.1f ms: range 0..%lld\n", Ms(run), static_cast<long long>(max));
    TForm1::SetMax(max);
  }
  void SetRunning(bool running) override {
    if (phases) std::printf("  %8.1f ms: running %d\n", Ms(run), running);
    TForm1::SetRunning(running);
  }
};

// One run of the command line with its output thrown away; -1 when it could not run.
double ScanOnce(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& arg : argv)
    args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  QElapsedTimer clock;
  clock.start();
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) <= 1 ? Ms(clock) : -1;
}

std::vector<std::string> ScanArguments(const std::string& scan, const std::string& tree,
                                       const std::string& mode) {
  if (mode == "whole") return {scan, "--mode", "content", "--block", "whole", tree};
  return {scan, "--mode", mode, tree};
}

void ChooseMode(TForm1& form, const std::string& mode) {
  const std::pair<const char*, const char*> radios[] = {
      {"whole", "RadioButton3"}, {"content", "RadioButton3"}, {"name", "RadioButton1"},
      {"size", "RadioButton2"},  {"date", "RadioButton4"},    {"ext", "RadioButton6"}};
  for (const auto& [name, radio] : radios) {
    if (mode == name) form.findChild<QRadioButton*>(QString::fromLatin1(radio))->click();
  }
  if (mode == "whole") form.ComboBox1->setCurrentIndex(form.ComboBox1->count() - 1);
}

// From the click to the window idle with the sorted rows painted.
double WindowOnce(PhaseForm& form) {
  form.Timer1Timer();
  QElapsedTimer clock;
  clock.start();
  form.run.start();
  form.btnSearchStart->click();
  if (form.phases) std::printf("  %8.1f ms: returned\n", Ms(clock));
  form.ListView1->viewport()->repaint();
  QCoreApplication::processEvents();
  if (form.phases) std::printf("  %8.1f ms: idle\n", Ms(clock));
  return Ms(clock);
}

// The rows as the list shows them: path and content group, in the list's order.
std::vector<std::pair<std::string, int32_t>> RowsOf(const TForm1& form) {
  std::vector<std::pair<std::string, int32_t>> rows;
  const ResultListModel& list = form.ResultList();
  for (std::size_t row = 0; row < list.Count(); ++row)
    rows.emplace_back(std::string(list.Caption(row)), list.DataNo(row));
  return rows;
}

int CacheFigures(PhaseForm& form, const std::string& tree) {
  char folder[] = "/tmp/ombrell-window-cache-XXXXXX";
  if (!::mkdtemp(folder)) return 1;
  form.SetCacheFolder(folder);
  ChooseMode(form, "size");
  WindowOnce(form);
  double size = 1e300;
  for (int i = 0; i < 3; ++i)
    size = std::min(size, WindowOnce(form));
  ChooseMode(form, "whole");
  const double first = WindowOnce(form);
  const auto firstRows = RowsOf(form);
  double next = 1e300;
  bool same = true;
  for (int i = 0; i < 3; ++i) {
    next = std::min(next, WindowOnce(form));
    same = same && RowsOf(form) == firstRows;
  }
  std::printf(
      "cache on %s (%d files, %zu rows): window size mode %.0f ms | whole, writing the cache %.0f ms | "
      "whole, from the cache %.0f ms, %.2f x the size mode (target <= 1.2) | %s rows\n",
      tree.c_str(), form.TargetList().Count(), firstRows.size(), size, first, next, next / size,
      same ? "the same" : "OTHER");
  std::filesystem::remove_all(folder);
  return same ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: search_window_bench SCAN TREE MODE\n");
    return 2;
  }
  QApplication app(argc, argv);
  const std::string scan = argv[1];
  const std::string tree = argv[2];
  const std::string mode = argv[3];
  const std::vector<std::string> scanArgs = ScanArguments(scan, tree, mode);

  PhaseForm form;
  form.resize(1000, 700);
  form.show();
  {
    MessageScript answers;
    answers.answer({TModalResult::mrYes});
    form.AddFolderToList(tree);
  }
  if (mode == "cache") return CacheFigures(form, tree);
  TSettingsChoices choices = form.CurrentChoices();
  choices.useCache = false;  // the same reading as the command line's
  form.ApplyChoices(choices);
  ChooseMode(form, mode);
  QCoreApplication::processEvents();

  ScanOnce(scanArgs);
  WindowOnce(form);
  double bestScan = 1e300;
  double bestWindow = 1e300;
  for (int i = 0; i < 3; ++i) {
    bestScan = std::min(bestScan, ScanOnce(scanArgs));
    bestWindow = std::min(bestWindow, WindowOnce(form));
  }
  std::printf(
      "%s mode on %s (%d files, %zu rows): ombrell-scan %.0f ms | window %.0f ms | ratio %.2f (target <= "
      "1.3)\n",
      mode.c_str(), tree.c_str(), form.TargetList().Count(), form.ResultList().Count(), bestScan, bestWindow,
      bestWindow / bestScan);
  return 0;
}
