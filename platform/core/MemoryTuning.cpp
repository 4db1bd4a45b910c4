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
#endif
}

}  // namespace ombrell
