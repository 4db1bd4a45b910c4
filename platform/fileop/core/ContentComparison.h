#pragma once
// Whether two open files hold the same bytes, read whole from their start.
#include <cstdint>

namespace ombrell::fileop {

enum class ContentMatch { Same, Differ, SizeChanged, ReadFailed };

struct ContentComparison {
  ContentMatch match = ContentMatch::ReadFailed;
  int error = 0;  // ReadFailed: the errno of the read
};

// Compares the first `size` bytes of the files open as a and b, and that neither holds more:
// SizeChanged when one ends before `size` or goes on past it.
ContentComparison CompareWholeContent(int a, int b, int64_t size);

}  // namespace ombrell::fileop
