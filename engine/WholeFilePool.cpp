#include "engine/WholeFilePool.h"

#include <algorithm>

#include "engine/ByteGroups.h"
#include "engine/EqualGroups.h"
#include "platform/core/ProcessLimits.h"

namespace ombrell {
namespace {

unsigned WorkerCount(unsigned wanted) {
  if (wanted != 0) return wanted;
  return std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
}

// The comparison takes at most a quarter of what the process may open: the walks, the window and
// the libraries need theirs, and a file must not be reported unopenable for want of a descriptor.
std::size_t DescriptorBudget(std::size_t wanted) {
  return std::min(wanted, OpenFileLimit() / 4);
}

TByteGroupLimits ShareOf(const TWholeFileLimits& limits, unsigned workers) {
  TByteGroupLimits share;
  share.LeadingBlock = limits.LeadingBlock;
  share.LargestChunk = limits.LargestChunk;
  share.BufferBytes = limits.BufferBytes / workers;
  share.OpenFiles = std::max<std::size_t>(2, DescriptorBudget(limits.OpenFiles) / workers);
  return share;
}

}  // namespace

TWholeFilePool::TWholeFilePool(const std::vector<FileData>& files, const TWholeFileLimits& limits)
    : files_(files), limits_(limits), workerCount_(WorkerCount(limits.Threads)) {
  running_ = workerCount_;
  workers_.reserve(workerCount_);
  for (unsigned i = 0; i < workerCount_; ++i)
    workers_.emplace_back([this] { Work(); });
}

TWholeFilePool::~TWholeFilePool() {
  stop_ = true;
  for (std::thread& worker : workers_)
    worker.join();
}

bool TWholeFilePool::Wait(std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  return finished_.wait_for(lock, wait, [this] { return running_ == 0; });
}

std::optional<uint32_t> TWholeFilePool::Unopened() {
  std::lock_guard lock(mutex_);
  return unopened_;
}

std::vector<uint32_t> TWholeFilePool::TakeClasses() {
  std::lock_guard lock(mutex_);
  if (error_) std::rethrow_exception(error_);
  return std::move(classes_);
}

void TWholeFilePool::Work() {
  try {
    std::call_once(plan_, [this] { Plan(); });
    TByteGroups groups(files_, ShareOf(limits_, workerCount_), stop_, read_);
    while (!stop_.load(std::memory_order_relaxed)) {
      const std::size_t job = nextJob_.fetch_add(1, std::memory_order_relaxed);
      if (job >= jobs_.size()) break;
      const Group& group = groups_[jobs_[job]];
      if (!groups.Split(std::span(members_).subspan(group.start, group.count), classes_)) {
        if (groups.Unopened()) Fail(groups.Unopened(), nullptr);
        break;
      }
    }
  } catch (...) {
    Fail(std::nullopt, std::current_exception());
  }
  bool last = false;
  {
    std::lock_guard lock(mutex_);
    last = --running_ == 0;
  }
  if (last) finished_.notify_all();
}

void TWholeFilePool::Plan() {
  const auto count = static_cast<uint32_t>(files_.size());
  classes_.assign(count, kNoGroup);
  std::vector<uint32_t> group;  // first the first file of each size, then the group number
  std::vector<uint8_t> shared;
  const bool grouped = FindFirstEqual<int64_t>(
      count,
      [this](uint32_t k, int64_t& size) {
        size = files_[k].Size;
        return true;
      },
      [](int64_t size) { return MixBits(static_cast<uint64_t>(size)); },
      [](uint32_t, uint32_t) { return true; },
      [this](uint32_t) { return !stop_.load(std::memory_order_relaxed); }, group, shared);
  if (!grouped) {
    planned_ = 0;
    return;
  }
  // Groups are numbered in the order of their first file, which comes before the others and so
  // has its number by the time they ask for it. Empty files are one class without a read.
  for (uint32_t k = 0; k < count; ++k) {
    const uint32_t first = group[k];
    group[k] = kNoGroup;
    if (!shared[first]) continue;
    if (files_[k].Size == 0) {
      classes_[k] = first;
      continue;
    }
    if (first == k) {
      group[k] = static_cast<uint32_t>(groups_.size());
      groups_.emplace_back();
    } else {
      group[k] = group[first];
    }
    ++groups_[group[k]].count;
  }
  std::vector<uint8_t>().swap(shared);
  int64_t planned = 0;
  std::size_t start = 0;
  for (Group& g : groups_) {
    g.start = start;
    start += g.count;
  }
  members_.resize(start);
  for (uint32_t k = 0; k < count; ++k) {
    if (group[k] == kNoGroup) continue;
    Group& g = groups_[group[k]];
    members_[g.start + g.filled++] = k;
  }
  jobs_.resize(groups_.size());
  for (uint32_t g = 0; g < groups_.size(); ++g) {
    jobs_[g] = g;
    planned += files_[members_[groups_[g].start]].Size * groups_[g].count;
  }
  // The largest groups first, so that no worker is left with one at the end.
  const auto bytes = [this](uint32_t g) {
    return files_[members_[groups_[g].start]].Size * groups_[g].count;
  };
  std::stable_sort(jobs_.begin(), jobs_.end(), [&](uint32_t a, uint32_t b) { return bytes(a) > bytes(b); });
  planned_.store(planned, std::memory_order_release);
}

void TWholeFilePool::Fail(std::optional<uint32_t> unopened, std::exception_ptr error) {
  std::lock_guard lock(mutex_);
  if (unopened && (!unopened_ || *unopened < *unopened_)) unopened_ = unopened;
  if (error && !error_) error_ = error;
  stop_ = true;
}

}  // namespace ombrell
