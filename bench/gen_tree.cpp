// Writes a synthetic tree for the benchmarks: FILES files in folders of about 100, two levels
// deep, with a share of duplicates by name, by size and by content, and a mix of sizes.
//   gen_tree DIR FILES [MAX_KIB] [SEED]
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr const char* kExtensions[] = {".txt", ".jpg", ".png", ".doc",    ".TXT",
                                       ".c",   ".h",   "",     ".tar.gz", ".mp3"};

struct Generator {
  std::mt19937_64 rng;
  uint64_t maxBytes;
  std::vector<std::string> contents;  // earlier contents, for content duplicates

  uint64_t below(uint64_t n) { return std::uniform_int_distribution<uint64_t>(0, n - 1)(rng); }

  // Most files are small, a few large: sizes spread evenly over the powers of two up to the limit.
  uint64_t size() {
    const int bits = 1 + static_cast<int>(below(64 - __builtin_clzll(maxBytes)));
    return below(uint64_t{1} << std::min(bits, 40)) % (maxBytes + 1);
  }

  std::string bytes(uint64_t count) {
    std::string s(count, '\0');
    for (uint64_t i = 0; i < count; i += 8) {
      const uint64_t word = rng();
      for (uint64_t j = i; j < std::min(count, i + 8); ++j)
        s[j] = static_cast<char>(word >> (8 * (j - i)));
    }
    return s;
  }

  std::string content() {
    const uint64_t roll = below(100);
    if (roll < 10 && !contents.empty()) return contents[below(contents.size())];  // same content
    if (roll < 15 && !contents.empty()) {                                         // same first 4 KiB
      std::string s = contents[below(contents.size())];
      s += bytes(1 + below(64));
      return s;
    }
    std::string s = bytes(size());
    if (contents.size() < 4096)
      contents.push_back(s);
    else
      contents[below(contents.size())] = s;
    return s;
  }

  std::string name(uint64_t index) {
    const bool shared = below(100) < 20;  // a name that also appears elsewhere
    const std::string stem = shared ? "common" + std::to_string(below(5000)) : "file" + std::to_string(index);
    return stem + kExtensions[below(std::size(kExtensions))];
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: gen_tree DIR FILES [MAX_KIB] [SEED]\n");
    return 2;
  }
  const fs::path root = argv[1];
  const uint64_t files = std::stoull(argv[2]);
  const uint64_t maxKib = argc > 3 ? std::stoull(argv[3]) : 64;
  Generator gen{std::mt19937_64(argc > 4 ? std::stoull(argv[4]) : 1), maxKib * 1024, {}};
  constexpr uint64_t kPerFolder = 100;
  constexpr uint64_t kFoldersPerParent = 100;
  for (uint64_t i = 0; i < files; ++i) {
    const uint64_t folder = i / kPerFolder;
    const fs::path dir =
        root / ("p" + std::to_string(folder / kFoldersPerParent)) / ("d" + std::to_string(folder));
    if (i % kPerFolder == 0) fs::create_directories(dir);
    std::string name = gen.name(i);
    if (fs::exists(dir / name)) name = "x" + std::to_string(i) + "-" + name;
    std::ofstream out(dir / name, std::ios::binary);
    const std::string content = gen.content();
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) {
      std::fprintf(stderr, "gen_tree: cannot write %s\n", (dir / name).c_str());
      return 1;
    }
  }
  return 0;
}
