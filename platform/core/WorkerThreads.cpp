/*
 * Starts numbered threads around one work function, keeps the first exception that escapes it
 * under a mutex, and joins the threads at the end. Process-wide counters and a per-thread flag let
 * scoped objects refuse threads or make worker allocations fail. The mutex guards only the
 * failure, so Start and Join must not run at the same time.
 */
#include "platform/core/WorkerThreads.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <system_error>
#include <utility>

namespace ombrell {
namespace {

std::atomic<int> refusals{0};
std::atomic<int> failingAllocations{0};
thread_local bool onWorker = false;

}  // namespace

unsigned ProcessorCount() {
  return std::thread::hardware_concurrency();
}

unsigned WorkerCount(unsigned wanted, unsigned most) {
  if (wanted != 0) return wanted;
  // An unknown count of 0 becomes 1, and most is raised to 1 because clamp needs its bounds in
  // order.
  return std::clamp(ProcessorCount(), 1u, std::max(most, 1u));
}

WorkerThreads::~WorkerThreads() {
  Join();
}

std::size_t WorkerThreads::Start(unsigned count, const std::function<void(unsigned)>& work) {
  try {
    threads_.reserve(threads_.size() + count);
    for (unsigned i = 0; i < count; ++i) {
      if (refusals.load(std::memory_order_relaxed) > 0) break;
      // Numbers go on from the threads held: Start(3), then Start(2), runs 0 to 2, then 3 and 4.
      const auto number = static_cast<unsigned>(threads_.size());
      // work is copied into each thread, but this is not: the object must outlive them, which the
      // joining destructor ensures.
      threads_.emplace_back([this, work, number] {
        onWorker = true;
        try {
          work(number);
        } catch (...) {
          Failed(std::current_exception());
        }
      });
    }
  } catch (const std::system_error&) {
    // No more threads to be had: the pool goes on with those it has.
  } catch (const std::bad_alloc&) {
  }
  return threads_.size();
}

void WorkerThreads::Failed(std::exception_ptr error) {
  const std::lock_guard lock(mutex_);
  if (!failure_) failure_ = std::move(error);
}

std::exception_ptr WorkerThreads::Failure() const {
  const std::lock_guard lock(mutex_);
  return failure_;
}

void WorkerThreads::Join() {
  for (std::thread& thread : threads_)
    if (thread.joinable()) thread.join();
  threads_.clear();
}

void WorkerAllocates() {
  if (onWorker && failingAllocations.load(std::memory_order_relaxed) > 0) throw std::bad_alloc();
}

FailWorkerAllocations::FailWorkerAllocations() {
  failingAllocations.fetch_add(1, std::memory_order_relaxed);
}

FailWorkerAllocations::~FailWorkerAllocations() {
  failingAllocations.fetch_sub(1, std::memory_order_relaxed);
}

RefuseWorkerThreads::RefuseWorkerThreads() {
  refusals.fetch_add(1, std::memory_order_relaxed);
}

RefuseWorkerThreads::~RefuseWorkerThreads() {
  refusals.fetch_sub(1, std::memory_order_relaxed);
}

}  // namespace ombrell
