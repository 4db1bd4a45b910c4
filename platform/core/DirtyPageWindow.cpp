#include "platform/core/DirtyPageWindow.h"

#include <cstdlib>
#include <fstream>
#include <string>

namespace ombrell {

namespace {

constexpr int64_t kNanosecondsPerCentisecond = 10'000'000;

// The number in a /proc/sys file; fallback where it cannot be read.
int64_t SystemNumber(const char* path, int64_t fallback) {
  std::ifstream in(path);
  int64_t value = 0;
  if (!(in >> value) || value < 0) return fallback;
  return value;
}

}  // namespace

std::optional<int64_t> DirtyPageWindowNanoseconds() {
  // Tests, whose files are seconds old, stand in a window of their own for the kernel's.
  if (const char* given = std::getenv("OMBRELL_DIRTY_PAGE_WINDOW_CENTISECS"); given && *given) {
    char* end = nullptr;
    const long long value = std::strtoll(given, &end, 10);
    if (*end == '\0' && value >= 0) return value * kNanosecondsPerCentisecond;
  }
  const int64_t expire = SystemNumber("/proc/sys/vm/dirty_expire_centisecs", 3000);
  const int64_t interval = SystemNumber("/proc/sys/vm/dirty_writeback_centisecs", 500);
  if (interval == 0) return std::nullopt;
  return (expire + interval) * kNanosecondsPerCentisecond;
}

}  // namespace ombrell
