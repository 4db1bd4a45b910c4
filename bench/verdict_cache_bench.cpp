// The verdict cache side by side with the size mode and with content runs without it, on one tree,
// the cases taking turns round after round (the machine is shared: a load that comes and goes
// falls on all of them): wall time (median, range and best of RUNS rounds), the time the rows were
// written by (a run that writes the cache finishes that after them), what the process read (its
// I/O counters in /proc/self/io: rchar, every byte read() gave, the store's included; read_bytes,
// what came from the disk), and the store's bytes per file, its log and index included.
//   verdict_cache_bench TREE [RUNS] [cold]
// cold: the page cache is dropped before every run (as root; otherwise the tree's files and the
// store are evicted one by one), so that the figures are those of a first look at the disk.
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "app/ScanCommand.h"
#include "platform/core/MemoryTuning.h"
#include "platform/core/ProcessLimits.h"
#include "platform/core/VerdictStore.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Throws the rows away, noting when the last of them came.
class RowsBuffer : public std::streambuf {
 public:
  Clock::time_point last;

 protected:
  int overflow(int c) override {
    last = Clock::now();
    return c;
  }
  std::streamsize xsputn(const char*, std::streamsize n) override {
    last = Clock::now();
    return n;
  }
};

struct Counters {
  uint64_t rchar = 0;
  uint64_t readBytes = 0;
};

Counters ReadCounters() {
  Counters counters;
  std::ifstream io("/proc/self/io");
  std::string name;
  uint64_t value = 0;
  while (io >> name >> value) {
    if (name == "rchar:") counters.rchar = value;
    if (name == "read_bytes:") counters.readBytes = value;
  }
  return counters;
}

void Evict(const fs::path& path) {
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(path, fs::directory_options::skip_permission_denied, error);
       it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (!it->is_regular_file(error) || it->is_symlink(error)) continue;
    const int fd = ::open(it->path().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
  }
}

// Empties the page cache, or evicts the tree and the store where that is refused.
void MakeCold(const std::string& tree, const std::string& cache) {
  ::sync();
  std::ofstream drop("/proc/sys/vm/drop_caches");
  if (drop && (drop << "3" << std::flush)) return;
  Evict(tree);
  if (fs::exists(cache)) Evict(cache);
}

struct Case {
  Case(std::string name, std::vector<std::string> args, bool fresh = false)
      : name(std::move(name)), args(std::move(args)), fresh(fresh) {}
  std::string name;
  std::vector<std::string> args;
  bool fresh;  // the store is removed before each run
  std::vector<double> seconds;
  std::vector<double> rowsSeconds;  // when the rows were written
  Counters read;                    // of the fastest run
};

void RunOnce(Case& c, bool cold, const std::string& tree, const std::string& cache) {
  RowsBuffer rows;
  std::ostream out(&rows);
  std::ostringstream err;
  if (c.fresh) fs::remove_all(cache);
  if (cold) MakeCold(tree, cache);
  const Counters start = ReadCounters();
  const auto began = Clock::now();
  rows.last = began;
  ombrell::RunScanCommand(c.args, out, err);
  const auto ended = Clock::now();
  const Counters end = ReadCounters();
  const double seconds = std::chrono::duration<double>(ended - began).count();
  if (c.seconds.empty() || seconds < *std::min_element(c.seconds.begin(), c.seconds.end()))
    c.read = {end.rchar - start.rchar, end.readBytes - start.readBytes};
  c.seconds.push_back(seconds);
  c.rowsSeconds.push_back(std::chrono::duration<double>(rows.last - began).count());
  if (!err.str().empty()) std::fprintf(stderr, "%s", err.str().c_str());
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void Print(const Case& c, double sizeMedian) {
  const auto [low, high] = std::minmax_element(c.seconds.begin(), c.seconds.end());
  std::printf(
      "%-36s %7.3f s (%.3f-%.3f)  %5.2f x size  rows by %7.3f s  rchar %8.1f MB  from disk %8.1f MB\n",
      c.name.c_str(), Median(c.seconds), *low, *high, Median(c.seconds) / sizeMedian, Median(c.rowsSeconds),
      static_cast<double>(c.read.rchar) / 1e6, static_cast<double>(c.read.readBytes) / 1e6);
}

// The runs of one against another's of the same rounds.
void PrintRatio(const char* name, const Case& c, const Case& reference, bool rows) {
  std::vector<double> ratios;
  for (std::size_t k = 0; k < c.seconds.size(); ++k)
    ratios.push_back((rows ? c.rowsSeconds[k] : c.seconds[k]) / reference.seconds[k]);
  const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
  std::printf("%-36s %5.2f x (%.2f-%.2f over the rounds)\n", name, Median(ratios), *low, *high);
}

int64_t FileBytes(const std::string& path) {
  std::error_code error;
  const auto bytes = fs::file_size(path, error);
  return error ? 0 : static_cast<int64_t>(bytes);
}

void PrintStore(const std::string& name, const std::string& tree, const std::string& cache) {
  const std::string path = cache + "/" + ombrell::VerdictStore::kFileName;
  int64_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(tree))
    if (entry.is_regular_file()) ++files;
  const int64_t store = FileBytes(path);
  const int64_t companions = FileBytes(path + "-wal") + FileBytes(path + "-shm");
  std::printf("%-36s %8.2f MB and %.2f MB of log and index: %.0f bytes per file of the tree\n",
              (name + ", the store").c_str(), static_cast<double>(store) / 1e6,
              static_cast<double>(companions) / 1e6,
              static_cast<double>(store + companions) / static_cast<double>(std::max<int64_t>(files, 1)));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: verdict_cache_bench TREE [RUNS] [cold]\n");
    return 2;
  }
  // As ombrell-scan starts: the runs measured share one process, its heaps and its limits.
  ombrell::RaiseOpenFileLimit();
  ombrell::ReturnLargeBlocksToSystem();
  const std::string tree = fs::absolute(argv[1]).string();
  const int runs = argc > 2 ? std::stoi(argv[2]) : 3;
  const bool cold = argc > 3 && std::string(argv[3]) == "cold";
  const std::string cache = fs::temp_directory_path() / ("verdict-cache-bench-" + std::to_string(::getpid()));
  std::printf("%s, %s, %d rounds\n", tree.c_str(), cold ? "cold (page cache dropped)" : "warm", runs);
  for (const char* block : {"whole", "4096"}) {
    const std::string mode = std::string("--block ") + block;
    const auto content = [&](bool cached) {
      std::vector<std::string> args = {"--mode", "content", "--block", block, tree};
      if (cached) args.insert(args.begin(), {"--cache-dir", cache});
      return args;
    };
    std::vector<Case> cases = {{"--mode size", {"--mode", "size", tree}},
                               {mode + ", no cache", content(false)},
                               {mode + ", first run (writes the cache)", content(true), true},
                               {mode + ", next run (reads the cache)", content(true)}};
    for (int round = 0; round < runs; ++round)
      for (Case& c : cases)
        RunOnce(c, cold, tree, cache);
    const double size = Median(cases[0].seconds);
    for (const Case& c : cases)
      Print(c, size);
    PrintRatio("  first run against no cache", cases[2], cases[1], false);
    PrintRatio("  its rows against no cache", cases[2], cases[1], true);
    PrintRatio("  next run against the size mode", cases[3], cases[0], false);
    PrintStore(mode, tree, cache);
    fs::remove_all(cache);
  }
  return 0;
}
