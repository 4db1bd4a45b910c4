#pragma once
// One job over many items split into pieces that worker threads take in turn, the calling thread
// among them, for work where every item stands alone (looking up many files, parsing many lines).
// Where no thread can be started, the calling thread does it all.
#include <cstddef>
#include <functional>

namespace ombrell {

// Calls work(begin, end) for consecutive pieces of at most `piece` of the items 0..count, each
// piece once, on up to `most` threads; returns when all are done. The first exception a piece
// throws is thrown here once the others have stopped (pieces not yet begun are dropped).
void WorkInPieces(std::size_t count, std::size_t piece,
                  const std::function<void(std::size_t, std::size_t)>& work, unsigned most = 8);

}  // namespace ombrell
