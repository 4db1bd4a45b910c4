/*
 * Flushes a descriptor with fsync, unless an error injected process-wide by a scoped object is
 * set, which is then returned without touching the disk.
 */
#include "platform/core/FileSync.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace ombrell {
namespace {

std::atomic<int> injectedError{0};

}  // namespace

int SyncFile(int fd) {
  if (const int injected = injectedError.load(std::memory_order_relaxed)) return injected;
  int result = 0;
  // A signal may interrupt the flush, so EINTR alone repeats it.
  do {
    result = ::fsync(fd);
  } while (result != 0 && errno == EINTR);
  if (result == 0) return 0;
  const int error = errno;
  return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP ? 0 : error;
}

FailFileSyncs::FailFileSyncs(int error) : previous_(injectedError.exchange(error)) {}

FailFileSyncs::~FailFileSyncs() {
  injectedError.store(previous_);
}

}  // namespace ombrell
