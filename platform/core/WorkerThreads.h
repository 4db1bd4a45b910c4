#pragma once
// The threads of a worker pool: how many to have, starting them, and waiting for them at the end.
// A pool keeps its own queue and bounds; this only gives it threads, or fewer of them when the
// system has none to give, in which case the pool does its work by its own rule.
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace ombrell {

// How many processors the system has; 0 when it does not say.
unsigned ProcessorCount();

// wanted threads, or when wanted is 0 one per processor, at most most (an unknown number of
// processors counts as one).
unsigned WorkerCount(unsigned wanted, unsigned most);

class WorkerThreads {
 public:
  WorkerThreads() = default;
  // Waits for the threads: their owner must have told its work to end.
  ~WorkerThreads();
  WorkerThreads(const WorkerThreads&) = delete;
  WorkerThreads& operator=(const WorkerThreads&) = delete;

  // Starts count more threads, each running work(its number, from 0). Stops at the first the
  // system refuses: the threads started go on. Returns how many are running now. An exception
  // that escapes work ends its thread, not the program: the first is kept (Failure).
  std::size_t Start(unsigned count, const std::function<void(unsigned)>& work);
  // Waits for every thread to end.
  void Join();
  std::size_t Count() const { return threads_.size(); }
  bool Empty() const { return threads_.empty(); }
  // The first exception that escaped a thread's work; null while none has.
  std::exception_ptr Failure() const;

 private:
  void Failed(std::exception_ptr error);

  std::vector<std::thread> threads_;
  mutable std::mutex mutex_;
  std::exception_ptr failure_;
};

// Where a worker is about to allocate what its work needs: throws std::bad_alloc while a test
// makes allocations fail there (FailWorkerAllocations); nothing otherwise, and never on a thread
// that WorkerThreads did not start (the caller's own, when a pool works without threads).
void WorkerAllocates();

// For tests: while one lives, WorkerAllocates throws std::bad_alloc on every worker thread, as
// when the memory runs out there.
class FailWorkerAllocations {
 public:
  FailWorkerAllocations();
  ~FailWorkerAllocations();
  FailWorkerAllocations(const FailWorkerAllocations&) = delete;
  FailWorkerAllocations& operator=(const FailWorkerAllocations&) = delete;
};

// For tests: while one lives, no thread can be started, as on a system that has none to give.
class RefuseWorkerThreads {
 public:
  RefuseWorkerThreads();
  ~RefuseWorkerThreads();
  RefuseWorkerThreads(const RefuseWorkerThreads&) = delete;
  RefuseWorkerThreads& operator=(const RefuseWorkerThreads&) = delete;
};

}  // namespace ombrell
