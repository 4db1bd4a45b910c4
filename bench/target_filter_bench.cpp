// What the filters of the target list cost: a folder's expansion into a list of a million files
// without filters and with twenty name patterns and two folders left out (one of them of 100,000
// files, whose openings are counted), and the settings' load and save with 1,000 protected folders.
//   target_filter_bench make DIR              builds DIR/main (10,000 folders of 100 files), DIR/cache (1,000
//                                      folders of 100 files) and DIR/old (10 folders of 10 files)
//   target_filter_bench add DIR plain|filtered [RUNS]
//                                      files added, seconds (best of RUNS, 5), folders opened in
//                                      DIR/cache or DIR/old, processor seconds of all its threads
//   target_filter_bench settings DIR [RUNS]   1,000 protected folders below DIR: seconds of the first save,
//                                      of a load (with the folders looked up), of a save of one change
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/ProgramSettings.h"
#include "engine/PathList.h"
#include "engine/TargetFilter.h"
#include "platform/core/DirectoryReader.h"
#include "platform/core/PathInfo.h"

namespace {

using Clock = std::chrono::steady_clock;

int MakeFolders(const std::string& root, int outer, int inner, int files) {
  for (int a = 0; a < outer; ++a) {
    const std::string top = root + "/a" + std::to_string(a);
    for (int b = 0; b < inner; ++b) {
      const std::string folder = top + "/b" + std::to_string(b);
      std::filesystem::create_directories(folder);
      for (int f = 0; f < files; ++f) {
        const char* extension = f % 10 == 0 ? ".jpg" : f % 10 == 1 ? ".txt" : ".dat";
        const int fd = open((folder + "/f" + std::to_string(f) + extension).c_str(),
                            O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        if (fd < 0) return 1;
        close(fd);
      }
    }
  }
  return 0;
}

int Make(const std::string& root) {
  return MakeFolders(root + "/main", 100, 100, 100) || MakeFolders(root + "/cache", 10, 100, 100) ||
         MakeFolders(root + "/old", 1, 10, 10);
}

double ProcessCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The least wall time of the runs; cpu, where given, the least processor time of the process.
template <typename Run>
double BestSeconds(Run run, int times, double* cpu = nullptr) {
  double best = 1e9;
  double bestCpu = 1e9;
  for (int i = 0; i < times; ++i) {
    const auto start = Clock::now();
    const double cpuStart = ProcessCpuSeconds();
    run();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    bestCpu = std::min(bestCpu, ProcessCpuSeconds() - cpuStart);
  }
  if (cpu) *cpu = bestCpu;
  return best;
}

ombrell::TFilterChoices TwentyPatternsAndTwoFolders(const std::string& root) {
  ombrell::TFilterChoices choices;
  choices.excludedFolders = {root + "/cache", root + "/old"};
  choices.patterns = {"*.tmp",       "*.bak",       "~*",     "Thumbs.db",    ".DS_Store",
                      "desktop.ini", "*.o",         "*.pyc",  "*.swp",        "node_modules",
                      ".git",        "__pycache__", "*.part", "*.crdownload", "*~",
                      "*.log.[0-9]", "core.[0-9]*", "#*#",    "*.orig",       "/proc/**"};
  return choices;
}

int Add(const std::string& root, bool filtered, int runs) {
  const ombrell::TTargetFilter filter(filtered ? TwentyPatternsAndTwoFolders(root)
                                               : ombrell::TFilterChoices{});
  const std::string folder = filtered ? root : root + "/main";
  std::atomic<long> openedLeftOut{0};
  ombrell::SetFolderOpenHook([&openedLeftOut](std::string_view pathOrName) {
    if (pathOrName == "cache" || pathOrName == "old" || pathOrName.find("/cache") != std::string_view::npos ||
        pathOrName.find("/old") != std::string_view::npos)
      ++openedLeftOut;
  });
  std::size_t files = 0;
  double cpu = 0;
  const double seconds = BestSeconds(
      [&] {
        ombrell::TPathList list;
        int64_t leftOut = 0;
        ombrell::ExpandThroughFilter(
            folder, filter, ombrell::TFindFile(),
            [&list](const std::string& FileName, const std::string& Path, ombrell::TSearchRec, bool&) {
              list.Add(ombrell::JoinPath(Path, FileName));
            },
            leftOut);
        files = list.Count();
      },
      runs, &cpu);
  ombrell::SetFolderOpenHook({});
  std::printf("%zu %.3f %ld %.3f\n", files, seconds, openedLeftOut.load(), cpu);
  return 0;
}

int Settings(const std::string& root, int runs) {
  std::vector<std::string> folders;
  for (int i = 0; i < 1000; ++i) {
    folders.push_back(root + "/protected/" + std::to_string(i) + "/写真");
    std::filesystem::create_directories(folders.back());
  }
  const QString path = QString::fromStdString(root + "/config/ombrell.conf");
  ombrell::TProtectedFolders protect;
  ombrell::TCachedFolderLookup lookup;
  for (const std::string& folder : folders)
    protect.Add(folder, lookup);
  const double firstSave = BestSeconds(
      [&] {
        std::filesystem::remove(path.toStdString());
        ombrell::TProgramSettings settings(path);
        settings.Store.Load();
        settings.ProtectedFolders.Set(protect.Entries());
        settings.Store.Save();
      },
      runs);
  std::size_t loaded = 0;
  const double load = BestSeconds(
      [&] {
        ombrell::TProgramSettings settings(path);
        settings.Store.Load();
        ombrell::TCachedFolderLookup fresh;
        ombrell::TProtectedFolders restored;
        restored.Restore(settings.ProtectedFolders.Get(), fresh);
        loaded = restored.AnyFound() ? restored.Count() : 0;
      },
      runs);
  int round = 0;
  const double change = BestSeconds(
      [&] {
        ombrell::TProgramSettings settings(path);
        settings.Store.Load();
        std::vector<ombrell::TProtectedFolder> entries = settings.ProtectedFolders.Get();
        entries.pop_back();
        if (++round % 2 == 0) entries.push_back(protect.Entries().back());
        settings.ProtectedFolders.Set(entries);
        settings.Store.Save();
      },
      runs);
  std::printf("%zu %.4f %.4f %.4f\n", loaded, firstSave, load, change);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s make|add|settings DIR ...\n", argv[0]);
    return 2;
  }
  QCoreApplication app(argc, argv);  // the walk's event pumping is real
  const std::string mode = argv[1];
  const std::string root = argv[2];
  if (mode == "make") return Make(root);
  if (mode == "add" && argc > 3)
    return Add(root, std::string(argv[3]) == "filtered", argc > 4 ? std::atoi(argv[4]) : 5);
  if (mode == "settings") return Settings(root, argc > 3 ? std::atoi(argv[3]) : 5);
  std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
  return 2;
}
