#pragma once
// Limits the system sets on this process.
#include <cstddef>
#include <cstdint>

namespace ombrell {

// How many descriptors the process may hold open at once (the soft limit); a large number when
// the system sets none.
std::size_t OpenFileLimit();

// How many bytes of memory the machine has; 0 when the system does not say.
uint64_t MemoryBytes();

}  // namespace ombrell
