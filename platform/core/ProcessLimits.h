#pragma once
// Limits the system sets on this process.
#include <cstddef>

namespace ombrell {

// How many descriptors the process may hold open at once (the soft limit); a large number when
// the system sets none.
std::size_t OpenFileLimit();

}  // namespace ombrell
