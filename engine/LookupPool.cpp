#include "engine/LookupPool.h"

#include <algorithm>
#include <utility>

#include "platform/core/Paths.h"
#include "text/modStringCut.h"

namespace ombrell {
namespace {

constexpr uint8_t kBefore = 0;
constexpr uint8_t kAfter = 2;
constexpr uint8_t kLastOccurrence = 0;
// A look-up takes microseconds: workers claim targets in runs, so the lock is not the bottleneck.
constexpr std::size_t kChunk = 32;

unsigned UsefulWorkers(unsigned wanted, std::size_t targets) {
  const std::size_t useful = (targets + kChunk - 1) / kChunk;
  return static_cast<unsigned>(std::min<std::size_t>(WorkerCount(wanted, 8), useful));
}

void LookUp(TSearchFile& searcher, const std::string& target) {
  std::string folder = StringCut(target, kPathDelimiter, kBefore, kLastOccurrence);
  // A target right below the root ("/x") has an empty folder part, which stands for the root.
  if (folder.empty() && !target.empty() && target.front() == kPathDelimiterChar)
    folder.assign(1, kPathDelimiterChar);
  searcher.Directory = folder;
  searcher.SearchName = StringCut(target, kPathDelimiter, kAfter, kLastOccurrence);
  searcher.Recursive = false;
  // A target names one file: a "*" or "?" in its name must not pull in its neighbours.
  searcher.LiteralName = true;
  searcher.Execute();
}

// Keeps the entries a searcher reports, and the failures, in the list it points to.
void Collect(TSearchFile& searcher, std::vector<TLookupEntry>*& found) {
  searcher.OnFind = [&found](TSearchFile*, const std::string& Name, TSearchFileData Data, bool&) {
    found->push_back(TLookupEntry{Name, std::move(Data)});
  };
  searcher.OnError = [&found](TSearchFile*, const std::string& Path, int Error) {
    found->push_back(TLookupEntry{Path, {}, Error});
  };
}

// Looks target up into slot's entries; an error is kept for the taker.
template <class Slot>
void LookUpInto(TSearchFile& searcher, std::vector<TLookupEntry>*& found, const std::string& target,
                Slot& slot) {
  slot.entries.clear();
  found = &slot.entries;
  try {
    LookUp(searcher, target);
  } catch (...) {
    slot.error = std::current_exception();
  }
}

}  // namespace

TLookupPool::TLookupPool(const std::vector<std::string>& targets, unsigned threads, std::size_t window)
    : targets_(targets),
      total_(targets.size()),
      window_(std::clamp<std::size_t>(window, 1, std::max<std::size_t>(total_, 1))),
      slots_(std::make_unique<Slot[]>(window_)) {
  workers_.Start(UsefulWorkers(threads, total_), [this](unsigned) { Work(); });
}

TLookupPool::~TLookupPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  workReady_.notify_all();
  workers_.Join();
}

bool TLookupPool::Take(std::size_t index, std::vector<TLookupEntry>& entries,
                       std::chrono::milliseconds wait) {
  if (index >= total_) return false;
  Slot& slot = slots_[index % window_];
  if (workers_.Empty()) LookUpHere(index, slot);
  if (!slot.ready.load(std::memory_order_acquire)) {
    // A worker that could not go on leaves targets that no one looks up.
    if (failed_.load(std::memory_order_acquire)) RethrowFailure();
    if (wait.count() <= 0) return false;
    std::unique_lock lock(mutex_);
    Release();
    ++waitingTakers_;
    // Woken also when a worker fails: its error is the answer for the targets it left.
    resultReady_.wait_for(lock, wait, [&] {
      return slot.ready.load(std::memory_order_acquire) || failed_.load(std::memory_order_relaxed);
    });
    --waitingTakers_;
    if (!slot.ready.load(std::memory_order_acquire)) {
      if (failed_.load(std::memory_order_relaxed)) std::rethrow_exception(failure_);
      return false;
    }
  }
  entries.swap(slot.entries);
  const std::exception_ptr error = std::exchange(slot.error, nullptr);
  slot.ready.store(false, std::memory_order_relaxed);
  taken_ = index + 1;
  if (taken_ - released_ >= kChunk) {
    std::lock_guard lock(mutex_);
    Release();
  }
  if (error) std::rethrow_exception(error);
  return true;
}

void TLookupPool::LookUpHere(std::size_t index, Slot& slot) {
  if (slot.ready.load(std::memory_order_relaxed)) return;
  TSearchFile searcher;
  std::vector<TLookupEntry>* found = nullptr;
  Collect(searcher, found);
  LookUpInto(searcher, found, targets_[index], slot);
  slot.ready.store(true, std::memory_order_relaxed);
}

void TLookupPool::Release() {
  if (taken_ == released_) return;
  released_ = taken_;
  workReady_.notify_all();
}

void TLookupPool::Work() {
  try {
    LookUpClaimed();
  } catch (...) {
    Fail(std::current_exception());
  }
}

void TLookupPool::Fail(std::exception_ptr error) {
  {
    std::lock_guard lock(mutex_);
    if (!failure_) failure_ = std::move(error);
    failed_.store(true, std::memory_order_release);
  }
  resultReady_.notify_all();
}

void TLookupPool::RethrowFailure() {
  std::exception_ptr error;
  {
    std::lock_guard lock(mutex_);
    error = failure_;
  }
  std::rethrow_exception(error);
}

void TLookupPool::LookUpClaimed() {
  WorkerAllocates();
  TSearchFile searcher;
  std::vector<TLookupEntry>* found = nullptr;
  Collect(searcher, found);
  for (;;) {
    std::size_t first = 0;
    std::size_t last = 0;
    {
      std::unique_lock lock(mutex_);
      workReady_.wait(lock, [this] { return stopping_ || next_ >= total_ || next_ < released_ + window_; });
      if (stopping_ || next_ >= total_) return;
      first = next_;
      last = std::min({first + kChunk, total_, released_ + window_});
      next_ = last;
    }
    for (std::size_t k = first; k < last; ++k) {
      if (stopping_.load(std::memory_order_relaxed)) return;
      Slot& slot = slots_[k % window_];
      LookUpInto(searcher, found, targets_[k], slot);
      // Done with target k before it is published: the caller may free it from then on.
      slot.ready.store(true);
    }
    // One wake-up per run, not per target: a caller just ahead of the workers would otherwise
    // sleep and wake for every target.
    if (waitingTakers_.load() > 0) {
      // Taking the lock orders the wake-up after a taker's check of its slot.
      { std::lock_guard lock(mutex_); }
      resultReady_.notify_all();
    }
  }
}

}  // namespace ombrell
