#pragma once
// How many descriptors the test program holds open, for tests that a walk or a pool keeps few,
// and a lower limit of them for a while.
#include <sys/resource.h>

#include <filesystem>

namespace ombrell::test {

// The descriptor that lists them is among those counted.
inline int openDescriptorCount() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    ++count;
  return count;
}

// Lowers the soft descriptor limit for as long as it lives.
class OpenFileLimitScope {
 public:
  explicit OpenFileLimitScope(rlim_t soft) {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    struct rlimit lowered = saved_;
    lowered.rlim_cur = soft;
    ::setrlimit(RLIMIT_NOFILE, &lowered);
  }
  ~OpenFileLimitScope() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
  OpenFileLimitScope(const OpenFileLimitScope&) = delete;
  OpenFileLimitScope& operator=(const OpenFileLimitScope&) = delete;

 private:
  struct rlimit saved_ {};
};

}  // namespace ombrell::test
