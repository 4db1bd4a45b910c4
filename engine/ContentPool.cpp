/*
 * Computes content digests in the background: workers take queued jobs in batches, read the files
 * with the mutex released and store each digest under the index its job was submitted with. A
 * caller collects a result by that index, and may do so more than once. One mutex guards the
 * queue, the results and the counters, while done_ tells which result slots are filled. An
 * exception that ends a worker is kept and rethrown to callers whose file has no result.
 */
#include "engine/ContentPool.h"

#include <algorithm>

#include "engine/FileOpenError.h"

namespace ombrell {
namespace {

// Files are small next to the cost of a wake-up, so work goes out in batches: a worker is woken
// once a batch has gathered, or when the caller waits for a result.
constexpr std::size_t kBatch = 64;
constexpr std::size_t kMaxBatch = 256;

}  // namespace

TContentPool::TContentPool(int32_t blockSize, unsigned threads, std::function<void(std::size_t)> beforeRead,
                           TCachedDigest cached)
    : blockSize_(blockSize), beforeRead_(std::move(beforeRead)), cached_(std::move(cached)) {
  // Started in the body, once the mutex, the conditions and the queue that Work uses have been
  // constructed.
  workers_.Start(WorkerCount(threads, 4), [this](unsigned) { Work(); });
}

TContentPool::~TContentPool() {
  Stop();
  workers_.Join();
}

void TContentPool::Stop() {
  {
    // The flag changes under the mutex so that a worker between testing its wait condition and
    // falling asleep cannot miss the notification. Results already stored stay available to Take.
    std::lock_guard lock(mutex_);
    stopping_ = true;
    jobs_.clear();
  }
  workReady_.notify_all();
}

void TContentPool::Submit(const std::string& path, int64_t size) {
  FileIdentity identity;
  identity.size = size;
  Submit(path, identity);
}

void TContentPool::Submit(const std::string& path, const FileIdentity& identity) {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    // The job goes out only once its result has its place: a worker never writes beyond them,
    // also when the memory runs out half way.
    results_.emplace_back();
    // Undone in reverse order on failure, so results_, done_ and submitted_ keep the same length
    // and the next file gets the index this one would have had.
    try {
      done_.push_back(0);
      try {
        jobs_.push_back(Job{submitted_, path, identity});
      } catch (...) {
        done_.pop_back();
        throw;
      }
    } catch (...) {
      results_.pop_back();
      throw;
    }
    ++submitted_;
    wake = idleWorkers_ > 0 && jobs_.size() == kBatch;
  }
  if (wake) workReady_.notify_one();
}

bool TContentPool::Take(std::size_t index, TContentResult& result, std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  if (index >= submitted_) return false;
  if (done_[index] == 0 && workers_.Empty()) ReadHere(index, lock);
  // Tested before failure_, so a file that was read is still delivered after a worker has failed.
  if (done_[index] == 0) {
    // A worker that could not go on leaves files that no one reads.
    if (failure_) std::rethrow_exception(failure_);
    if (wait.count() <= 0) return false;
    if (!flushing_) {
      flushing_ = true;  // from now on every job counts as a batch
      workReady_.notify_all();
    }
    ++waitingTakers_;
    resultReady_.wait_for(lock, wait, [&] { return done_[index] != 0 || failure_; });
    --waitingTakers_;
    if (done_[index] == 0) {
      if (failure_) std::rethrow_exception(failure_);
      return false;
    }
  }
  result = results_[index];
  return true;
}

void TContentPool::ReadHere(std::size_t index, std::unique_lock<std::mutex>& lock) {
  // Jobs leave from the front, so asking for index 5 first also reads files 0 to 4 if they are
  // still queued; later calls find those done.
  while (done_[index] == 0 && !jobs_.empty()) {
    const Job job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    TContentResult read = Read(job);
    lock.lock();
    results_[job.index] = read;
    done_[job.index] = 1;
  }
}

TContentResult TContentPool::Read(const Job& job) const {
  TContentResult result;
  if (cached_) {
    if (const std::optional<TContentDigest> digest = cached_(job.path, job.identity)) {
      result.Opened = true;
      result.Digest = *digest;
      result.FromCache = true;
      return result;
    }
  }
  if (beforeRead_) beforeRead_(job.index);
  const int64_t size = job.identity.size;
  try {
    result.Digest = ReadFileDigest(job.path, blockSize_, size);
    result.Opened = true;
    // With a looked-up size of 0, a read of 12 bytes gives false and a read of 0 bytes gives true;
    // any other size gives true.
    result.Grouped = size != 0 || result.Digest.count == 0;
  } catch (const EFOpenError& error) {
    result.Error = error.Error();
  }
  return result;
}

void TContentPool::Work() {
  try {
    ReadBatches();
  } catch (...) {
    Fail(std::current_exception());
  }
}

void TContentPool::Fail(std::exception_ptr error) {
  {
    std::lock_guard lock(mutex_);
    // Only the first failure is kept; one from another worker is dropped.
    if (!failure_) failure_ = std::move(error);
  }
  resultReady_.notify_all();
}

void TContentPool::ReadBatches() {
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
      // With 300 jobs queued, one pass takes 256 and leaves 44.
      const std::size_t share = std::min(jobs_.size(), kMaxBatch);
      for (std::size_t i = 0; i < share; ++i) {
        batch.push_back(std::move(jobs_.front()));
        jobs_.pop_front();
      }
    }
    digests.clear();
    WorkerAllocates();
    for (const auto& job : batch) {
      // Leaving here discards the digests of this batch, as none has been published yet; their
      // done_ entries stay 0.
      if (stopping_.load(std::memory_order_relaxed)) return;
      digests.push_back(Read(job));
    }
    bool wake = false;
    {
      // The whole batch is published under one lock, so its first file becomes available only when
      // its last has been read.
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
