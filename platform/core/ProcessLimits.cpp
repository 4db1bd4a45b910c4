#include "platform/core/ProcessLimits.h"

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <limits>

namespace ombrell {
namespace {

// The kernel's default for fs.nr_open.
constexpr std::size_t kMostDescriptors = 1 << 20;

// The soft limit this process started with, once RaiseOpenFileLimit has raised it.
std::atomic<bool> raised{false};
std::atomic<rlim_t> startingSoftLimit{0};

}  // namespace

std::size_t OpenFileLimit() {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
    return std::numeric_limits<std::size_t>::max();
  return static_cast<std::size_t>(limit.rlim_cur);
}

void RaiseOpenFileLimit() {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == limit.rlim_max) return;
  const rlim_t soft = limit.rlim_cur;
  if (!raised.load()) startingSoftLimit.store(soft);
  limit.rlim_cur = limit.rlim_max;
  if (::setrlimit(RLIMIT_NOFILE, &limit) == 0) {
    raised.store(true);
    return;
  }
  if (limit.rlim_max != RLIM_INFINITY) return;
  // No hard limit: the kernel's own ceiling is as high as a process may go.
  limit.rlim_cur = static_cast<rlim_t>(kMostDescriptors);
  if (limit.rlim_cur > soft && ::setrlimit(RLIMIT_NOFILE, &limit) == 0) raised.store(true);
}

void RestoreStartingOpenFileLimit() {
  if (!raised.load()) return;
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  limit.rlim_cur = startingSoftLimit.load();
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

uint64_t MemoryBytes() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  // sysconf gives -1 on failure, which the casts below would turn into a huge number.
  if (pages <= 0 || pageSize <= 0) return 0;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
}

}  // namespace ombrell
