#pragma once
// Looks the search run's targets up on worker threads, a bounded window ahead of the caller; the
// entries each target reported are taken by index, in target order.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "components/core/SearchFile.h"
#include "platform/core/WorkerThreads.h"

namespace ombrell {

struct TLookupEntry {
  std::string Name;
  TSearchFileData Data;
  int Error = 0;  // not 0: Name could not be looked up, and Data is empty
};

class TLookupPool {
 public:
  // targets must outlive the pool and keep its size; a worker reads target k only before its
  // result is ready, so the caller may free it once taken. threads = 0 picks one per core (at
  // most 8). When no thread can be started, Take looks the targets up on the caller's thread.
  explicit TLookupPool(const std::vector<std::string>& targets, unsigned threads = 0,
                       std::size_t window = 4096);
  // Drops the work not yet started and waits for the workers.
  ~TLookupPool();
  TLookupPool(const TLookupPool&) = delete;
  TLookupPool& operator=(const TLookupPool&) = delete;

  // The entries target `index` reported, in the searcher's order, if ready within `wait`; false
  // otherwise. Indexes are taken in order, each once; a worker's error is rethrown here, also one
  // that ended the worker before it got to the target (the memory ran out).
  bool Take(std::size_t index, std::vector<TLookupEntry>& entries, std::chrono::milliseconds wait);

 private:
  struct Slot {
    std::atomic<bool> ready{false};
    std::vector<TLookupEntry> entries;
    std::exception_ptr error;
  };

  void Work();
  void LookUpClaimed();
  // A worker could not go on: every taker from now on gets the error.
  void Fail(std::exception_ptr error);
  [[noreturn]] void RethrowFailure();
  // Without workers: looks target index up on the caller's thread.
  void LookUpHere(std::size_t index, Slot& slot);
  // Lets the workers reuse the slots of the targets taken so far; called with mutex_ held.
  void Release();

  const std::vector<std::string>& targets_;
  const std::size_t total_;
  const std::size_t window_;
  std::unique_ptr<Slot[]> slots_;  // target k lives in slot k % window_
  std::size_t taken_ = 0;          // caller only
  std::mutex mutex_;
  std::condition_variable workReady_;
  std::condition_variable resultReady_;
  std::size_t next_ = 0;      // the first target no worker has claimed
  std::size_t released_ = 0;  // workers may claim targets below released_ + window_
  std::atomic<unsigned> waitingTakers_{0};
  std::atomic<bool> stopping_{false};
  std::atomic<bool> failed_{false};
  std::exception_ptr failure_;  // guarded by mutex_, set once before failed_
  WorkerThreads workers_;
};

}  // namespace ombrell
