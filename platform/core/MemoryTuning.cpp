#include "platform/core/MemoryTuning.h"

#include <cstdlib>  // defines __GLIBC__ on glibc systems

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace ombrell {

void ReturnLargeBlocksToSystem() {
#if defined(__GLIBC__)
  // glibc raises its mapping threshold after the first large free, so later big tables would come
  // from the heap and stay there; a fixed threshold keeps every big table in its own mapping.
  constexpr int kLargeBlockBytes = 256 * 1024;
  mallopt(M_MMAP_THRESHOLD, kLargeBlockBytes);
  // Each heap of its own that a thread gets takes 64 MB of address space: under a limit of it
  // (ulimit -v) a few threads take all, and the run ends for want of memory it never used. The
  // workers allocate little; a few heaps serve them all as fast.
  constexpr int kMostHeaps = 4;
  mallopt(M_ARENA_MAX, kMostHeaps);
#endif
}

}  // namespace ombrell
