#pragma once
// The threads of a worker pool: how many to have, starting them, and waiting for them at the end.
// A pool keeps its own queue and bounds; this only gives it threads, or fewer of them when the
// system has none to give, in which case the pool does its work by its own rule.
#include <cstddef>
#include <functional>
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
  // system refuses: the threads started go on. Returns how many are running now.
  std::size_t Start(unsigned count, const std::function<void(unsigned)>& work);
  // Waits for every thread to end.
  void Join();
  std::size_t Count() const { return threads_.size(); }
  bool Empty() const { return threads_.empty(); }

 private:
  std::vector<std::thread> threads_;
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
