#pragma once
// Reads content digests on worker threads while the caller goes on; results are taken by index
// in submission order.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/ContentSignature.h"
#include "platform/core/FileIdentity.h"
#include "platform/core/WorkerThreads.h"

namespace ombrell {

struct TContentResult {
  bool Opened = false;  // false: the file could not be opened (the run's file-open error)
  int Error = 0;        // then: the system's error number
  // false: the look-up gave the file no bytes but the read did (a pseudo-file such as those under
  // /proc): its content is not one to compare, and it joins no group.
  bool Grouped = true;
  TContentDigest Digest;
  bool FromCache = false;  // an earlier run's digest: the file was not read
};

// Asked on the thread that would read a file, before it does: the digest an earlier run read of
// the file in the state it is in now, if there is one.
using TCachedDigest =
    std::function<std::optional<TContentDigest>(const std::string& path, const FileIdentity& identity)>;

class TContentPool {
 public:
  // Digests of the first blockSize + 1 bytes; threads = 0 picks one per core (at most 4). When no
  // thread can be started, Take reads the files on the caller's thread. beforeRead (for tests)
  // is called on the thread that reads a file, before it reads it, with the file's index.
  explicit TContentPool(int32_t blockSize, unsigned threads = 0,
                        std::function<void(std::size_t)> beforeRead = {}, TCachedDigest cached = {});
  // Stops, and waits for the workers.
  ~TContentPool();
  TContentPool(const TContentPool&) = delete;
  TContentPool& operator=(const TContentPool&) = delete;

  // Queues the next file, a regular file of size bytes by its look-up; its index is the number of
  // files submitted before it.
  void Submit(const std::string& path, int64_t size);
  // The same, for a file the cache may know: identity as the look-up found it.
  void Submit(const std::string& path, const FileIdentity& identity);
  // The result of file `index` if it is ready within `wait`; false otherwise. An error that ended
  // a worker (the memory ran out) is rethrown for every file not read by then.
  bool Take(std::size_t index, TContentResult& result, std::chrono::milliseconds wait);
  // Drops the work not yet started; a worker ends with the file it is reading.
  void Stop();

 private:
  struct Job {
    std::size_t index;
    std::string path;
    FileIdentity identity;  // only the size where there is no cache to ask
  };

  void Work();
  void ReadBatches();
  void Fail(std::exception_ptr error);
  TContentResult Read(const Job& job) const;
  // Without workers: reads the queued files up to index on the caller's thread.
  void ReadHere(std::size_t index, std::unique_lock<std::mutex>& lock);

  const int32_t blockSize_;
  const std::function<void(std::size_t)> beforeRead_;
  const TCachedDigest cached_;
  std::mutex mutex_;
  std::condition_variable workReady_;
  std::condition_variable resultReady_;
  std::deque<Job> jobs_;
  std::vector<TContentResult> results_;
  std::vector<uint8_t> done_;
  std::size_t submitted_ = 0;
  unsigned idleWorkers_ = 0;  // waiting for work: only then is a wake-up needed
  unsigned waitingTakers_ = 0;
  bool flushing_ = false;  // a caller waits: work no longer waits for a full batch
  std::atomic<bool> stopping_{false};
  std::exception_ptr failure_;  // guarded by mutex_
  WorkerThreads workers_;
};

}  // namespace ombrell
