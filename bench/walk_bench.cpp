// Walk and look-up timings of the enumeration components, beside the plain system calls.
//   walk_bench make DIR            builds 200 x 100 folders with 10 files each below DIR
//   walk_bench walk DIR [RUNS] [names|full] [WORKERS]
//                                  TFindFile over DIR: file count, seconds and the seconds the
//                                  walking thread was busy (best of RUNS, 5);
//                                  names: only the names, as a folder's expansion takes them;
//                                  WORKERS: threads reading ahead (default: the walk's own choice)
//   walk_bench lookup DIR [N]      N TSearchFile look-ups of literal names against N stat calls
//   walk_bench deep DIR N [BYTES]  builds a chain of N folders d/d/.../d below DIR with one file f of
//                                  BYTES bytes (default 16, the same in every file) in each
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "components/core/FindFile.h"
#include "components/core/SearchFile.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kGroups = 200;
constexpr int kFoldersPerGroup = 100;
constexpr int kFilesPerFolder = 10;

std::string Folder(const std::string& root, int group, int folder) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "/a%03d/b%02d", group, folder);
  return root + buffer;
}

std::string FileName(int file) {
  return "file" + std::to_string(file) + ".dat";
}

int MakeTree(const std::string& root) {
  std::filesystem::create_directories(root);
  for (int g = 0; g < kGroups; ++g) {
    char group[16];
    std::snprintf(group, sizeof group, "/a%03d", g);
    mkdir((root + group).c_str(), 0755);
    for (int f = 0; f < kFoldersPerGroup; ++f) {
      const std::string folder = Folder(root, g, f);
      if (mkdir(folder.c_str(), 0755) != 0) {
        std::perror(folder.c_str());
        return 1;
      }
      for (int i = 0; i < kFilesPerFolder; ++i) {
        const int fd = open((folder + "/" + FileName(i)).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        if (fd < 0) return 1;
        close(fd);
      }
    }
  }
  return 0;
}

// Made relative to open folders: the paths soon pass the system's limit.
int MakeChain(const std::string& root, int depth, int bytes) {
  std::filesystem::create_directories(root);
  const std::string contents(static_cast<std::size_t>(bytes), 'x');
  int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int level = 0; level < depth && fd >= 0; ++level) {
    if (mkdirat(fd, "d", 0755) != 0) return 1;
    const int next = openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    close(fd);
    fd = next;
    const int file = openat(fd, "f", O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
    if (file < 0 || write(file, contents.data(), contents.size()) != static_cast<ssize_t>(contents.size()))
      return 1;
    close(file);
  }
  if (fd < 0) return 1;
  close(fd);
  return 0;
}

double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

template <typename Run>
double BestSeconds(Run run, int times = 5) {
  double best = 1e9;
  for (int i = 0; i < times; ++i) {
    const auto start = Clock::now();
    run();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

int Walk(const std::string& root, int runs, bool namesOnly, int workers) {
  ombrell::TFindFile find;
  find.FolderName = root;
  find.NamesOnly = namesOnly;
  if (workers >= 0) find.Tuning.workers = static_cast<unsigned>(workers);
  long files = 0;
  find.OnFind = [&](const std::string&, const std::string&, ombrell::TSearchRec, bool&) { ++files; };
  long reported = 0;
  double walkCpu = 1e9;  // the seconds the walking thread itself was busy, the least of the runs
  const double seconds = BestSeconds(
      [&] {
        files = 0;
        const double start = ThreadCpuSeconds();
        reported = find.Execute();
        walkCpu = std::min(walkCpu, ThreadCpuSeconds() - start);
      },
      runs);
  std::printf("%ld %.3f %.3f\n", reported == files ? files : -1, seconds, walkCpu);
  return 0;
}

struct Target {
  std::string folder;
  std::string name;
  std::string path;
};

std::vector<Target> Targets(const std::string& root, int count) {
  std::vector<Target> targets;
  targets.reserve(static_cast<std::size_t>(count));
  for (int i = 0; static_cast<int>(targets.size()) < count; ++i) {
    const int folder = i / kFilesPerFolder % (kGroups * kFoldersPerGroup);
    Target t{Folder(root, folder / kFoldersPerGroup, folder % kFoldersPerGroup),
             FileName(i % kFilesPerFolder),
             {}};
    t.path = t.folder + "/" + t.name;
    targets.push_back(std::move(t));
  }
  return targets;
}

int Lookup(const std::string& root, int count) {
  const std::vector<Target> targets = Targets(root, count);
  ombrell::TSearchFile search;
  long found = 0;
  search.OnFind = [&](ombrell::TSearchFile*, const std::string&, ombrell::TSearchFileData, bool&) {
    ++found;
  };
  search.Recursive = false;
  const double searchSeconds = BestSeconds([&] {
    found = 0;
    for (const Target& t : targets) {
      search.Directory = t.folder;
      search.SearchName = t.name;
      search.Execute();
    }
  });
  long statted = 0;
  const double statSeconds = BestSeconds([&] {
    statted = 0;
    struct stat st;
    for (const Target& t : targets)
      if (stat(t.path.c_str(), &st) == 0) ++statted;
  });
  std::printf("%ld %.3f %ld %.3f\n", found, searchSeconds, statted, statSeconds);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s make|walk|lookup|deep DIR [N]\n", argv[0]);
    return 2;
  }
  QCoreApplication app(argc, argv);  // so that the walk's event pumping is real
  const std::string mode = argv[1];
  const std::string root = argv[2];
  if (mode == "make") return MakeTree(root);
  if (mode == "walk")
    return Walk(root, argc > 3 ? std::atoi(argv[3]) : 5, argc > 4 && std::string(argv[4]) == "names",
                argc > 5 ? std::atoi(argv[5]) : -1);
  if (mode == "lookup") return Lookup(root, argc > 3 ? std::atoi(argv[3]) : 100000);
  if (mode == "deep" && argc > 3)
    return MakeChain(root, std::atoi(argv[3]), argc > 4 ? std::atoi(argv[4]) : 16);
  std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
  return 2;
}
