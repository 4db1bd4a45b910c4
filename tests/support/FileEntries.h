#pragma once
// Entries of special kinds and given times for the tests of walks and file properties, whose
// expected local times are Tokyo's.
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <stdexcept>
#include <string>

namespace ombrell::test {

// The expected local times are Tokyo's, also when the tests run without the TZ of ctest.
inline const bool kTokyoTime = [] {
  setenv("TZ", "Asia/Tokyo", 1);
  tzset();
  return true;
}();

inline void makeFifo(const std::string& path) {
  if (mkfifo(path.c_str(), 0644) != 0) throw std::runtime_error("mkfifo failed");
}

// Sets the last-write and last-access times of path (UTC seconds and nanoseconds).
inline void setFileTimes(const std::string& path, std::int64_t seconds, long nanoseconds = 0) {
  const timespec times[2] = {{static_cast<time_t>(seconds), nanoseconds},
                             {static_cast<time_t>(seconds), nanoseconds}};
  if (utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
    throw std::runtime_error("utimensat failed");
}

}  // namespace ombrell::test
