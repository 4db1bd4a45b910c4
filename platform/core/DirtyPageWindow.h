#pragma once
// How long the kernel may hold a file's changed pages before writing them back. A file written
// through a shared memory map has its times set only when a page first becomes writable again
// after write-back: until then its bytes may change while its size and times stay the same.
#include <cstdint>
#include <optional>

namespace ombrell {

// The most nanoseconds a dirty page waits for write-back (its expiry and the flusher's interval,
// from /proc/sys/vm; the kernel's defaults where they cannot be read). Nothing where periodic
// write-back is off: then there is no bound. OMBRELL_DIRTY_PAGE_WINDOW_CENTISECS, where set, stands
// in for the kernel's figures (the tests' files are seconds old).
std::optional<int64_t> DirtyPageWindowNanoseconds();

}  // namespace ombrell
