// Drops the cached pages of every file below DIR (posix_fadvise POSIX_FADV_DONTNEED, file by
// file), for a cold-cache figure where the page cache as a whole cannot be dropped.
//   evict_cache DIR
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: evict_cache DIR\n");
    return 2;
  }
  std::size_t files = 0;
  for (const auto& entry :
       fs::recursive_directory_iterator(argv[1], fs::directory_options::skip_permission_denied)) {
    if (!entry.is_regular_file() || entry.is_symlink()) continue;
    const int fd = ::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
    ++files;
  }
  std::printf("%zu files evicted\n", files);
  return 0;
}
