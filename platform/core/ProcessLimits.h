#pragma once
// Limits the system sets on this process.
#include <cstddef>
#include <cstdint>

namespace ombrell {

// How many descriptors the process may hold open at once (the soft limit); a large number when
// the system sets none.
std::size_t OpenFileLimit();

// Raises the soft limit of open descriptors to the hard one, as far as the system allows: a walk
// of a deep tree and the libraries' own pipes need more than the 1,024 a session often starts
// with. Called first thing, before any library opens its own.
void RaiseOpenFileLimit();
// In a program this process starts, before it runs: the soft limit back to what this process
// started with, as the program would have had it from the desktop (programs that watch
// descriptors with select() fail on numbers of 1,024 and above). Safe between fork and exec.
void RestoreStartingOpenFileLimit();

// How many bytes of memory the machine has; 0 when the system does not say.
uint64_t MemoryBytes();

}  // namespace ombrell
