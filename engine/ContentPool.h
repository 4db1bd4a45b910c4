#pragma once
// Reads content digests on worker threads while the caller goes on; results are taken by index
// in submission order.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/ContentSignature.h"

namespace ombrell {

struct TContentResult {
  bool Opened = false;  // false: the file could not be opened (the run's file-open error)
  TContentDigest Digest;
};

class TContentPool {
 public:
  // Digests of the first blockSize + 1 bytes; threads = 0 picks one per core (at most 4).
  explicit TContentPool(int32_t blockSize, unsigned threads = 0);
  // Drops the work not yet started and waits for the workers.
  ~TContentPool();
  TContentPool(const TContentPool&) = delete;
  TContentPool& operator=(const TContentPool&) = delete;

  // Queues the next file, a regular file of size bytes by its look-up; its index is the number of
  // files submitted before it.
  void Submit(const std::string& path, int64_t size);
  // The result of file `index` if it is ready within `wait`; false otherwise.
  bool Take(std::size_t index, TContentResult& result, std::chrono::milliseconds wait);

 private:
  void Work();

  const int32_t blockSize_;
  std::mutex mutex_;
  std::condition_variable workReady_;
  std::condition_variable resultReady_;
  struct Job {
    std::size_t index;
    std::string path;
    int64_t size;
  };
  std::deque<Job> jobs_;
  std::vector<TContentResult> results_;
  std::vector<uint8_t> done_;
  std::size_t submitted_ = 0;
  unsigned idleWorkers_ = 0;  // waiting for work: only then is a wake-up needed
  unsigned waitingTakers_ = 0;
  bool flushing_ = false;  // a caller waits: work no longer waits for a full batch
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace ombrell
