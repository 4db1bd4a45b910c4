// Times the comparison phase alone (every mode) on synthetic file tables of two sizes, to show that
// it grows linearly.   engine_compare [SMALL] [LARGE]   (defaults 100000 and 1000000)
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "engine/Comparison.h"

namespace {

using namespace ombrell;

constexpr const char* kExtensions[] = {".txt", ".jpg", ".png", ".doc",    ".TXT",
                                       ".c",   ".h",   "",     ".tar.gz", ".mp3"};
// Indexed by the numeric search mode in main, so the order must follow TSearchMode.
constexpr const char* kModeNames[] = {"name", "size", "content", "date", "name-given", "ext", "date-given"};

// Files as the generator's trees hold them: 100 to a folder, a fifth of the names shared.
struct SyntheticTable {
  std::vector<FileData> files;
  // Runs parallel to files: digests[i] belongs to files[i].
  std::vector<TContentDigest> digests;
};

// The fixed seed gives the same table on every run. All fields draw from one generator, so an
// added or removed draw changes everything after it.
SyntheticTable syntheticTable(std::size_t count) {
  std::mt19937_64 rng(42);
  SyntheticTable table;
  table.files.reserve(count);
  table.digests.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    // File 12345 falls in folder 123, whose path ends in /p1/d123/.
    const std::size_t folder = i / 100;
    std::string path =
        "/tmp/ombrell-bench/tree/p" + std::to_string(folder / 100) + "/d" + std::to_string(folder) + "/";
    path += rng() % 5 == 0 ? "common" + std::to_string(rng() % 5000) : "file" + std::to_string(i);
    path += kExtensions[rng() % std::size(kExtensions)];
    // The limit is itself drawn, from 2 to 65536, which makes small sizes far more common: a draw
    // of 3 gives the limit 16 and a size from 0 to 15.
    const int64_t size = static_cast<int64_t>(rng() % (uint64_t{1} << (1 + rng() % 16)));
    const TDateTime created = 46000.0 + static_cast<double>(rng() % 200000) / 43200.0;  // 2-second steps
    // About half as many contents as files, so a content occurs twice on average. The added 1
    // keeps the divisor above zero for a count of 1.
    const uint64_t content = rng() % (count / 2 + 1);
    table.files.push_back(FileData{std::move(path), created, FileIdentity{.size = size}});
    table.digests.push_back(DigestOf(&content, sizeof content));
  }
  return table;
}

// Takes the fastest of three rounds to lessen disturbance from the rest of the system.
double secondsFor(const SyntheticTable& table, TSearchMode mode) {
  double best = 1e9;
  for (int round = 0; round < 3; ++round) {
    // Each round starts with fresh results, made before the clock starts so that their allocation
    // is not timed.
    std::vector<tSearchFiles> compare(table.files.size());
    TRunValues values;
    // Both given values can occur in the table: "common1" with the empty extension, and 46001.0 at
    // step 43200.
    const TComparisonRule rule{mode, "common1", 46001.0, nullptr, &table.digests};
    const auto start = std::chrono::steady_clock::now();
    CompareFiles(table.files, rule, compare, values, [](int64_t) { return true; });
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t small = argc > 1 ? std::stoull(argv[1]) : 100000;
  const std::size_t large = argc > 2 ? std::stoull(argv[2]) : 1000000;
  const SyntheticTable smallTable = syntheticTable(small);
  const SyntheticTable largeTable = syntheticTable(large);
  std::printf("%-11s %12s %12s %8s\n", "mode", (std::to_string(small) + " s").c_str(),
              (std::to_string(large) + " s").c_str(), "ratio");
  for (int m = smNameMatch; m <= smDateGiven; ++m) {
    const double a = secondsFor(smallTable, static_cast<TSearchMode>(m));
    const double b = secondsFor(largeTable, static_cast<TSearchMode>(m));
    // With the default counts the large table has ten times the files, so linear growth shows as a
    // ratio near 10.
    std::printf("%-11s %12.4f %12.4f %8.2f\n", kModeNames[m], a, b, b / a);
  }
  return 0;
}
