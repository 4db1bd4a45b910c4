#include "engine/ContentPool.h"

#include <algorithm>

#include "engine/FileOpenError.h"

namespace ombrell {
namespace {

// Files are small next to the cost of a wake-up, so work goes out in batches: a worker is woken
// once a batch has gathered, or when the caller waits for a result.
constexpr std::size_t kBatch = 64;
constexpr std::size_t kMaxBatch = 256;

unsigned WorkerCount(unsigned wanted) {
  if (wanted != 0) return wanted;
  return std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
}

TContentResult ContentResultOf(const std::string& path, int64_t size, int32_t blockSize) {
  try {
    return TContentResult{true, ReadFileDigest(path, blockSize, size)};
  } catch (const EFOpenError&) {
    return TContentResult{};
  }
}

}  // namespace

TContentPool::TContentPool(int32_t blockSize, unsigned threads) : blockSize_(blockSize) {
  const unsigned count = WorkerCount(threads);
  workers_.reserve(count);
  for (unsigned i = 0; i < count; ++i)
    workers_.emplace_back([this] { Work(); });
}

TContentPool::~TContentPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    jobs_.clear();
  }
  workReady_.notify_all();
  for (std::thread& worker : workers_)
    worker.join();
}

void TContentPool::Submit(const std::string& path, int64_t size) {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(Job{submitted_++, path, size});
    results_.emplace_back();
    done_.push_back(0);
    wake = idleWorkers_ > 0 && jobs_.size() == kBatch;
  }
  if (wake) workReady_.notify_one();
}

bool TContentPool::Take(std::size_t index, TContentResult& result, std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  if (index >= submitted_) return false;
  if (done_[index] == 0) {
    if (wait.count() <= 0) return false;
    if (!flushing_) {
      flushing_ = true;  // from now on every job counts as a batch
      workReady_.notify_all();
    }
    ++waitingTakers_;
    const bool ready = resultReady_.wait_for(lock, wait, [&] { return done_[index] != 0; });
    --waitingTakers_;
    if (!ready) return false;
  }
  result = results_[index];
  return true;
}

void TContentPool::Work() {
  std::vector<Job> batch;
  std::vector<TContentResult> digests;
  for (;;) {
    batch.clear();
    {
      std::unique_lock lock(mutex_);
      ++idleWorkers_;
      workReady_.wait(lock, [this] { return stopping_ || jobs_.size() >= (flushing_ ? 1 : kBatch); });
      --idleWorkers_;
      if (stopping_) return;
      const std::size_t share = std::min(jobs_.size(), kMaxBatch);
      for (std::size_t i = 0; i < share; ++i) {
        batch.push_back(std::move(jobs_.front()));
        jobs_.pop_front();
      }
    }
    digests.clear();
    for (const auto& job : batch)
      digests.push_back(ContentResultOf(job.path, job.size, blockSize_));
    bool wake = false;
    {
      std::lock_guard lock(mutex_);
      for (std::size_t i = 0; i < batch.size(); ++i) {
        results_[batch[i].index] = digests[i];
        done_[batch[i].index] = 1;
      }
      wake = waitingTakers_ > 0;
    }
    if (wake) resultReady_.notify_all();
  }
}

}  // namespace ombrell
