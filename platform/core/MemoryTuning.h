#pragma once

namespace ombrell {

// Lets the allocator give the big tables of a finished run phase back to the system at once,
// instead of keeping them for later small allocations. That keeps the peak of a run over a
// million files close to what the run really holds; and keeps the threads to a few heaps, so that
// a limit of address space is not taken by heaps that hold little. Call once at program start.
void ReturnLargeBlocksToSystem();

}  // namespace ombrell
