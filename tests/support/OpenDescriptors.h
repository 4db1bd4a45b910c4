#pragma once
// How many descriptors the test program holds open, for tests that a walk or a pool keeps few.
#include <filesystem>

namespace ombrell::test {

// The descriptor that lists them is among those counted.
inline int openDescriptorCount() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    ++count;
  return count;
}

}  // namespace ombrell::test
