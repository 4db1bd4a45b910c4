#pragma once
// A mount made for a test; unmounted when it goes, before the scratch folder holding the mount
// point is removed, whatever the test did.
#include <string>

namespace ombrell::test {

class ScopedMount {
 public:
  ScopedMount(const char* source, const std::string& at, const char* type, unsigned long flags,
              const char* data);
  ~ScopedMount();
  ScopedMount(const ScopedMount&) = delete;
  ScopedMount& operator=(const ScopedMount&) = delete;

  bool mounted() const { return error_ == 0; }
  // Why the mount was refused, and what the test needs, for a skip.
  std::string refusal() const;

 private:
  std::string at_;
  std::string what_;  // what the mount is, for refusal()
  int error_ = 0;
};

// A small tmpfs of its own at `at` (an empty folder).
class ScopedTmpfs : public ScopedMount {
 public:
  explicit ScopedTmpfs(const std::string& at) : ScopedMount("ombrell-test", at, "tmpfs", 0, "size=4m") {}
};

}  // namespace ombrell::test
