#pragma once
// Helpers shared by the enumeration tests: deep chains of folders (longer than the system's path
// limit, so made and removed relative to open folders), special entries, file times and the
// number of open descriptors.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace ombrell::test {

// The expected local times are Tokyo's, also when the tests run without the TZ of ctest.
inline const bool kTokyoTime = [] {
  setenv("TZ", "Asia/Tokyo", 1);
  tzset();
  return true;
}();

// root/name/name/... depth folders deep, each holding one empty file named file.
inline void MakeDeepChain(const std::string& root, const std::string& name, int depth,
                          const std::string& file) {
  int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int level = 0; level < depth && fd >= 0; ++level) {
    if (mkdirat(fd, name.c_str(), 0755) != 0) throw std::runtime_error("mkdirat failed");
    const int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    close(fd);
    fd = next;
    const int f = openat(fd, file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    if (f < 0) throw std::runtime_error("openat failed");
    close(f);
  }
  if (fd >= 0) close(fd);
}

// Removes a chain made by MakeDeepChain, one level at a time: the top folder's child is moved up
// to root, then the emptied top folder goes.
inline void RemoveDeepChain(const std::string& root, const std::string& name, const std::string& file) {
  const int rootFd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const std::string spent = name + ".spent";
  while (renameat(rootFd, name.c_str(), rootFd, spent.c_str()) == 0) {
    const int top = openat(rootFd, spent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    renameat(top, name.c_str(), rootFd, name.c_str());
    unlinkat(top, file.c_str(), 0);
    close(top);
    unlinkat(rootFd, spent.c_str(), AT_REMOVEDIR);
  }
  close(rootFd);
}

inline int OpenDescriptorCount() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    ++count;
  return count;
}

inline void MakeFifo(const std::string& path) {
  if (mkfifo(path.c_str(), 0644) != 0) throw std::runtime_error("mkfifo failed");
}

// Sets the last-write and last-access times of path (UTC seconds and nanoseconds).
inline void SetFileTimes(const std::string& path, std::int64_t seconds, long nanoseconds = 0) {
  const timespec times[2] = {{static_cast<time_t>(seconds), nanoseconds},
                             {static_cast<time_t>(seconds), nanoseconds}};
  if (utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
    throw std::runtime_error("utimensat failed");
}

}  // namespace ombrell::test
