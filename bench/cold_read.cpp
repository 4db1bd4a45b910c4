// Reads, with THREADS threads, every byte of the files below DIR that share their size with
// another file: the bytes a whole-file comparison reads at most, read as plainly as can be.
//   cold_read DIR [THREADS]   (32 by default); prints the seconds and the bytes
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: cold_read DIR [THREADS]\n");
    return 2;
  }
  const unsigned threads = argc > 2 ? static_cast<unsigned>(std::stoul(argv[2])) : 32;
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::pair<std::string, uintmax_t>> files;
  std::unordered_map<uintmax_t, int> sizes;
  for (const auto& entry :
       fs::recursive_directory_iterator(argv[1], fs::directory_options::skip_permission_denied)) {
    if (!entry.is_regular_file() || entry.is_symlink()) continue;
    files.emplace_back(entry.path().string(), entry.file_size());
    ++sizes[files.back().second];
  }
  std::erase_if(files, [&](const auto& file) { return file.second == 0 || sizes[file.second] < 2; });
  std::atomic<std::size_t> next{0};
  std::atomic<uint64_t> bytes{0};
  std::vector<std::thread> readers;
  for (unsigned t = 0; t < threads; ++t) {
    readers.emplace_back([&] {
      std::vector<char> buffer(1 << 20);
      for (std::size_t k; (k = next.fetch_add(1)) < files.size();) {
        std::ifstream in(files[k].first, std::ios::binary);
        while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0)
          bytes += static_cast<uint64_t>(in.gcount());
      }
    });
  }
  for (std::thread& reader : readers)
    reader.join();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%.2f s %llu bytes\n", seconds, static_cast<unsigned long long>(bytes.load()));
  return 0;
}
