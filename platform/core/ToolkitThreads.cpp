#include "platform/core/ToolkitThreads.h"

#include <QSemaphore>
#include <QThreadPool>

#include <algorithm>
#include <memory>

namespace ombrell {
namespace {

// One: each thread costs its stack and a heap of the C library's (tens of megabytes of address
// space under a limit of it); with one, the parts of a fill wait for it in turn, never for a thread
// still to be made.
constexpr int kMostThreads = 1;
constexpr unsigned kStackBytes = 512 * 1024;  // filling spans needs little
constexpr int kStartWaitMs = 5000;

}  // namespace

void PrepareToolkitThreads() {
  QThreadPool* pool = QThreadPool::globalInstance();
  pool->setStackSize(kStackBytes);
  pool->setExpiryTimeout(-1);  // a thread made stays
  const int count = std::clamp(pool->maxThreadCount(), 1, kMostThreads);
  pool->setMaxThreadCount(count);
  // Each task holds its thread until all have started, so that each one gets a thread of its own.
  struct Gate {
    QSemaphore started;
    QSemaphore go;
  };
  const auto gate = std::make_shared<Gate>();
  for (int i = 0; i < count; ++i)
    pool->start([gate] {
      gate->started.release();
      gate->go.acquire();
    });
  gate->started.tryAcquire(count, kStartWaitMs);
  gate->go.release(count);
}

}  // namespace ombrell
