// The verdict cache side by side with the size mode and with content runs without it, on one tree:
// wall time (best of RUNS) and what the process read (its I/O counters in /proc/self/io: rchar,
// every byte read() gave, the store's included; read_bytes, what came from the disk), and the
// store's bytes per file.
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
#include "platform/core/VerdictStore.h"

namespace {

namespace fs = std::filesystem;

class NullBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return c; }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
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

struct Figures {
  double seconds = 1e9;
  Counters read;
};

Figures Measure(int runs, bool cold, const std::string& tree, const std::string& cache,
                const std::vector<std::string>& args, const std::function<void()>& before) {
  Figures best;
  NullBuffer null;
  std::ostream out(&null);
  std::ostringstream err;
  for (int run = 0; run < runs; ++run) {
    if (before) before();
    if (cold) MakeCold(tree, cache);
    const Counters start = ReadCounters();
    const auto began = std::chrono::steady_clock::now();
    ombrell::RunScanCommand(args, out, err);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    const Counters end = ReadCounters();
    if (seconds < best.seconds) {
      best.seconds = seconds;
      best.read = {end.rchar - start.rchar, end.readBytes - start.readBytes};
    }
  }
  if (!err.str().empty()) std::fprintf(stderr, "%s", err.str().c_str());
  return best;
}

void Print(const char* name, const Figures& figures, double reference) {
  std::printf("%-40s %8.3f s  %6.2f x size  rchar %10.1f MB  from disk %10.1f MB\n", name, figures.seconds,
              figures.seconds / reference, static_cast<double>(figures.read.rchar) / 1e6,
              static_cast<double>(figures.read.readBytes) / 1e6);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: verdict_cache_bench TREE [RUNS] [cold]\n");
    return 2;
  }
  const std::string tree = fs::absolute(argv[1]).string();
  const int runs = argc > 2 ? std::stoi(argv[2]) : 3;
  const bool cold = argc > 3 && std::string(argv[3]) == "cold";
  const std::string cache = fs::temp_directory_path() / ("verdict-cache-bench-" + std::to_string(::getpid()));
  const auto fresh = [&] { fs::remove_all(cache); };
  const std::vector<std::string> size = {"--mode", "size", tree};
  const auto content = [&](const char* block, bool cached) {
    std::vector<std::string> args = {"--mode", "content", "--block", block, tree};
    if (cached) args.insert(args.begin(), {"--cache-dir", cache});
    return args;
  };
  std::printf("%s, %s, best of %d\n", tree.c_str(), cold ? "cold (page cache dropped)" : "warm", runs);
  const Figures sized = Measure(runs, cold, tree, cache, size, {});
  Print("--mode size", sized, sized.seconds);
  for (const char* block : {"whole", "4096"}) {
    const std::string name = std::string("--block ") + block;
    Print((name + ", no cache").c_str(), Measure(runs, cold, tree, cache, content(block, false), {}),
          sized.seconds);
    Print((name + ", first run (writes the cache)").c_str(),
          Measure(runs, cold, tree, cache, content(block, true), fresh), sized.seconds);
    Print((name + ", next run (reads the cache)").c_str(),
          Measure(runs, cold, tree, cache, content(block, true), {}), sized.seconds);
    // Bytes on disk per file the store holds, and per file of the tree.
    sqlite3* db = nullptr;
    const std::string path = cache + "/" + ombrell::VerdictStore::kFileName;
    int64_t rows = 0;
    if (sqlite3_open(path.c_str(), &db) == SQLITE_OK) {
      sqlite3_stmt* count = nullptr;
      if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM file", -1, &count, nullptr) == SQLITE_OK &&
          sqlite3_step(count) == SQLITE_ROW)
        rows = sqlite3_column_int64(count, 0);
      sqlite3_finalize(count);
    }
    sqlite3_close(db);
    int64_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(tree))
      if (entry.is_regular_file()) ++files;
    const auto bytes = static_cast<double>(fs::file_size(path));
    std::printf("%-40s %8.1f MB, %lld files: %.0f bytes per file held, %.0f per file of the tree\n",
                (name + ", the store").c_str(), bytes / 1e6, static_cast<long long>(rows),
                bytes / static_cast<double>(std::max<int64_t>(rows, 1)),
                bytes / static_cast<double>(std::max<int64_t>(files, 1)));
    fresh();
  }
  return 0;
}
