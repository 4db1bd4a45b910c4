#pragma once
// Decodes the pictures of the file table on worker threads, one per core, while the caller keeps
// its window alive: each worker takes the next file, decodes it (reading it once) and keeps its
// digest. A stop raised makes every decoder give up at its next read.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <vector>

#include "engine/FileTables.h"
#include "engine/ImageDigest.h"
#include "platform/core/PictureDecoder.h"
#include "platform/core/WorkerThreads.h"

namespace ombrell {

class TPicturePool {
 public:
  // files must stay as they are while the pool lives; decoder (nullptr: no file is a picture)
  // must outlive it. threads = 0: one per core. When no thread can be started, the files are
  // decoded in Wait. beforeDecode (for tests) is called with a file's index before it is decoded.
  TPicturePool(const std::vector<FileData>& files, const PictureDecoder* decoder, unsigned threads = 0,
               std::function<void(std::size_t)> beforeDecode = {});
  // Stops, and waits for the workers.
  ~TPicturePool();
  TPicturePool(const TPicturePool&) = delete;
  TPicturePool& operator=(const TPicturePool&) = delete;

  // True once every file is decoded; waits up to wait. Without workers, decodes here until wait
  // has passed (one file at least). An error that ended a worker (the memory ran out) is rethrown.
  bool Wait(std::chrono::milliseconds wait);
  std::size_t Done() const { return done_.load(std::memory_order_acquire); }
  // The decoders give up; the files not decoded yet are never started.
  void Stop();
  std::size_t Threads() const { return workers_.Count(); }

  // Once done: one digest per file, with no size where the file is no picture.
  std::vector<TImageDigest> TakeDigests();
  // Once done: the files that were no picture, or could not be read or decoded.
  std::size_t NotPictures() const { return notPictures_.load(std::memory_order_relaxed); }

 private:
  void Work();
  // Decodes the next file not yet taken; false when none is left or the pool stops.
  bool DecodeNext();

  const std::vector<FileData>& files_;
  const PictureDecoder* const decoder_;
  const std::function<void(std::size_t)> beforeDecode_;
  std::vector<TImageDigest> digests_;
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> next_{0};
  std::atomic<std::size_t> done_{0};
  std::atomic<std::size_t> notPictures_{0};
  std::mutex mutex_;
  std::condition_variable allDone_;
  std::exception_ptr failure_;  // guarded by mutex_
  WorkerThreads workers_;
};

}  // namespace ombrell
