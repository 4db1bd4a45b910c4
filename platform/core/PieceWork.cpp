/*
 * Threads draw pieces from one shared atomic counter until it passes count or a piece has failed.
 */
#include "platform/core/PieceWork.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>

#include "platform/core/WorkerThreads.h"

namespace ombrell {

void WorkInPieces(std::size_t count, std::size_t piece,
                  const std::function<void(std::size_t, std::size_t)>& work, unsigned most) {
  // A piece of 0 would never move the counter on, and would divide by zero below.
  piece = std::max<std::size_t>(piece, 1);
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::exception_ptr error;
  std::mutex errorMutex;
  const auto take = [&](unsigned) {
    try {
      for (std::size_t begin = next.fetch_add(piece); begin < count && !failed; begin = next.fetch_add(piece))
        work(begin, std::min(count, begin + piece));
    } catch (...) {
      const std::lock_guard lock(errorMutex);
      if (!error) error = std::current_exception();
      failed = true;
    }
  };
  {
    WorkerThreads workers;
    // Rounded up: 10 items in pieces of 4 make 3 pieces, so at most two helpers join the caller.
    const std::size_t pieces = (count + piece - 1) / piece;
    const auto helpers = static_cast<unsigned>(std::min<std::size_t>(WorkerCount(0, most), pieces));
    if (helpers > 1) workers.Start(helpers - 1, take);
    take(0);
  }
  // Read without the lock, so the helpers must have ended with the block above.
  if (error) std::rethrow_exception(error);
}

}  // namespace ombrell
