#include "engine/WholeFilePool.h"

#include <algorithm>

#include "engine/EqualGroups.h"
#include "platform/core/ContentReader.h"
#include "platform/core/ProcessLimits.h"

namespace ombrell {
namespace {

constexpr unsigned kMostThreads = 64;
// Workers beyond the processors wait on the disk while the others compare: on a cold cache more
// reads are in flight. A team has one per processor: it waits on memory, not on the disk.
constexpr unsigned kWorkersPerProcessor = 2;
// Files whose size reads 0 are read (one byte each) in runs of this many.
constexpr std::size_t kEmptiesPerJob = 256;

// The comparison takes at most a quarter of what the process may open: the walks, the window and
// the libraries need theirs, and a file must not be reported unopenable for want of a descriptor.
std::size_t DescriptorBudget(std::size_t wanted) {
  return std::max<std::size_t>(1, std::min(wanted, OpenFileLimit() / 4));
}

TByteGroupLimits Bounds(const TWholeFileLimits& limits, std::size_t descriptors, unsigned share) {
  TByteGroupLimits bounds;
  bounds.LeadingBlock = limits.LeadingBlock;
  bounds.LargestChunk = limits.LargestChunk;
  bounds.BufferBytes = limits.BufferBytes / share;
  bounds.OpenFiles = std::max<std::size_t>(1, descriptors / share);
  bounds.CacheBytes = limits.CacheBytes;
  return bounds;
}

// The memory is asked for once per run: the system takes a lock of its own to tell it, and a tree
// of small files has thousands of groups.
TWholeFileLimits WithCacheBytes(TWholeFileLimits limits) {
  if (limits.CacheBytes == 0) limits.CacheBytes = MemoryBytes();
  if (limits.CacheBytes == 0) limits.CacheBytes = UINT64_MAX;
  return limits;
}

}  // namespace

TWholeFilePool::TWholeFilePool(const std::vector<FileData>& files, const TWholeFileLimits& limits,
                               TReadHook beforeRead, std::vector<uint8_t> only, TGroupCompared onGroup)
    : files_(files),
      limits_(WithCacheBytes(limits)),
      beforeRead_(std::move(beforeRead)),
      only_(std::move(only)),
      onGroup_(std::move(onGroup)) {
  descriptors_ = DescriptorBudget(limits.OpenFiles);
  const unsigned processors = WorkerCount(0, kMostThreads);
  const unsigned wanted =
      limits.Threads != 0 ? limits.Threads : std::min(kMostThreads, kWorkersPerProcessor * processors);
  // Every worker needs a descriptor of its own.
  const std::size_t started = workers_.Start(
      static_cast<unsigned>(std::min<std::size_t>(wanted, descriptors_)),
      [this](unsigned number) { Work(number, [this] { return !stop_.load(std::memory_order_relaxed); }); });
  std::lock_guard lock(mutex_);
  workerCount_ = static_cast<unsigned>(std::max<std::size_t>(started, 1));
  teamSize_ = limits.Threads != 0 ? workerCount_ : std::min(workerCount_, processors);
  running_ = workerCount_;
  startedAll_ = true;
  started_.notify_all();
}

TWholeFilePool::~TWholeFilePool() {
  stop_ = true;
  workers_.Join();
}

bool TWholeFilePool::Wait(std::chrono::milliseconds wait, const std::function<bool()>& meanwhile) {
  if (workers_.Empty()) {
    {
      std::lock_guard lock(mutex_);
      if (running_ == 0) return true;
    }
    // No thread could be started: the work is done here, the caller's thread lent out meanwhile.
    auto next = std::chrono::steady_clock::now() + wait;
    Work(0, [&] {
      if (meanwhile && std::chrono::steady_clock::now() >= next) {
        if (!meanwhile()) stop_ = true;
        next = std::chrono::steady_clock::now() + wait;
      }
      return !stop_.load(std::memory_order_relaxed);
    });
    return true;
  }
  std::unique_lock lock(mutex_);
  return finished_.wait_for(lock, wait, [this] { return running_ == 0; });
}

std::vector<TUnreadFile> TWholeFilePool::TakeUnread() {
  std::lock_guard lock(mutex_);
  std::sort(unread_.begin(), unread_.end(),
            [](const TUnreadFile& a, const TUnreadFile& b) { return a.Index < b.Index; });
  return std::move(unread_);
}

std::vector<uint8_t> TWholeFilePool::TakeProven() {
  std::lock_guard lock(mutex_);
  if (error_) std::rethrow_exception(error_);
  for (std::size_t i = 0; i < empties_.size(); ++i)
    if (emptyRead_[i] == Empty::NoBytes) proven_[empties_[i]] = 1;
  return std::move(proven_);
}

std::vector<uint32_t> TWholeFilePool::TakeClasses() {
  std::lock_guard lock(mutex_);
  if (error_) std::rethrow_exception(error_);
  // Files whose size reads 0 are empty only where their read gave no byte.
  uint32_t first = kNoGroup;
  std::size_t empty = 0;
  for (std::size_t i = 0; i < empties_.size(); ++i) {
    if (emptyRead_[i] != Empty::NoBytes) continue;
    if (first == kNoGroup) first = empties_[i];
    ++empty;
  }
  if (empty >= 2) {
    for (std::size_t i = 0; i < empties_.size(); ++i)
      if (emptyRead_[i] == Empty::NoBytes) classes_[empties_[i]] = first;
  }
  return std::move(classes_);
}

void TWholeFilePool::Work(unsigned number, const std::function<bool()>& goOn) {
  {
    std::unique_lock lock(mutex_);
    started_.wait(lock, [this] { return startedAll_; });
  }
  std::call_once(plan_, [this] {
    try {
      Plan();
    } catch (...) {
      Fail(std::current_exception());
      teams_.clear();
    }
    if (teams_.empty()) EndTeams();
  });
  TSplitBuffers buffers;
  // The team's workers take part in every team, in the same order; a stop ends each at once. The
  // others wait: a team uses all the bounds.
  if (number < teamSize_) {
    for (const std::unique_ptr<Team>& team : teams_)
      TakePart(*team, goOn);
  } else {
    std::unique_lock lock(mutex_);
    teamsOver_.wait(lock, [this] { return teamsDone_; });
  }
  try {
    WorkerAllocates();
    while (!stop_.load(std::memory_order_relaxed)) {
      const std::size_t job = nextJob_.fetch_add(1, std::memory_order_relaxed);
      if (job >= jobs_.size()) break;
      SplitAlone(jobs_[job], goOn, buffers);
    }
    while (!stop_.load(std::memory_order_relaxed)) {
      const std::size_t begin = nextEmpty_.fetch_add(kEmptiesPerJob, std::memory_order_relaxed);
      if (begin >= empties_.size()) break;
      ReadEmpties(begin, std::min(empties_.size(), begin + kEmptiesPerJob));
    }
  } catch (...) {
    Fail(std::current_exception());
  }
  bool last = false;
  {
    std::lock_guard lock(mutex_);
    last = --running_ == 0;
  }
  if (last) finished_.notify_all();
}

void TWholeFilePool::TakePart(Team& team, const std::function<bool()>& goOn) {
  std::call_once(team.made, [&] {
    if (stop_.load(std::memory_order_relaxed)) return;
    try {
      const bool last = &team == teams_.back().get();
      team.split = std::make_unique<TByteGroups>(
          shared_, MembersOf(team.group), Bounds(limits_, descriptors_, 1), teamSize_, teamBuffers_, last);
    } catch (...) {
      Fail(std::current_exception());
    }
  });
  if (team.split) team.split->Work(goOn);
  // The last to leave takes the results: the others are done with the split by then.
  if (team.left.fetch_add(1) + 1 != teamSize_) return;
  try {
    if (team.split) Collect(*team.split);
  } catch (...) {
    Fail(std::current_exception());
  }
  team.split.reset();
  if (&team == teams_.back().get()) EndTeams();
}

void TWholeFilePool::EndTeams() {
  {
    std::lock_guard lock(mutex_);
    teamsDone_ = true;
  }
  teamsOver_.notify_all();
}

void TWholeFilePool::SplitAlone(uint32_t group, const std::function<bool()>& goOn, TSplitBuffers& buffers) {
  TByteGroups split(shared_, MembersOf(group), Bounds(limits_, descriptors_, workerCount_), 1, buffers);
  split.Work(goOn);
  Collect(split);
}

void TWholeFilePool::ReadEmpties(std::size_t begin, std::size_t end) {
  ContentReader reader;
  for (std::size_t i = begin; i < end && !stop_.load(std::memory_order_relaxed); ++i) {
    const uint32_t index = empties_[i];
    if (beforeRead_) beforeRead_(index, 0);
    int error = 0;
    char byte = 0;
    std::size_t got = 0;
    if (reader.OpenKnown(files_[index].FilePath, 0)) {
      got = reader.ReadAt(0, &byte, 1, error);
      reader.Close();
    } else {
      error = reader.Error();
    }
    if (error != 0) {
      emptyRead_[i] = Empty::Unread;
      std::lock_guard lock(mutex_);
      unread_.push_back(TUnreadFile{index, error});
    } else {
      emptyRead_[i] = got == 0 ? Empty::NoBytes : Empty::Bytes;
    }
  }
}

void TWholeFilePool::Collect(const TByteGroups& split) {
  if (split.Error()) Fail(split.Error());
  split.WriteClasses(classes_);  // each group writes its own members only
  split.WriteProven(proven_);
  if (onGroup_ && split.Done()) onGroup_(split.Members(), classes_, proven_);
  std::lock_guard lock(mutex_);
  unread_.insert(unread_.end(), split.Unread().begin(), split.Unread().end());
}

std::span<const uint32_t> TWholeFilePool::MembersOf(uint32_t group) const {
  return std::span(members_).subspan(groups_[group].start, groups_[group].count);
}

int64_t TWholeFilePool::BytesOf(uint32_t group) const {
  return files_[members_[groups_[group].start]].Size() * groups_[group].count;
}

void TWholeFilePool::Plan() {
  const auto count = static_cast<uint32_t>(files_.size());
  classes_.assign(count, kNoGroup);
  proven_.assign(count, 0);
  std::vector<uint32_t> group;  // first the first file of each size, then the group number
  std::vector<uint8_t> shared;
  const bool grouped = FindFirstEqual<int64_t>(
      count,
      [this](uint32_t k, int64_t& size) {
        size = files_[k].Size();
        return only_.empty() || only_[k] != 0;
      },
      [](int64_t size) { return MixBits(static_cast<uint64_t>(size)); },
      [](uint32_t, uint32_t) { return true; },
      [this](uint32_t) { return !stop_.load(std::memory_order_relaxed); }, group, shared);
  if (!grouped) {
    planned_ = 0;
    return;
  }
  // Groups are numbered in the order of their first file, which comes before the others and so
  // has its number by the time they ask for it. Files whose size reads 0 are read apart.
  for (uint32_t k = 0; k < count; ++k) {
    const uint32_t first = group[k];
    group[k] = kNoGroup;
    if (first == kNoGroup || !shared[first]) continue;  // left out, or alone in its size
    if (files_[k].Size() == 0) {
      empties_.push_back(k);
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
  emptyRead_.assign(empties_.size(), Empty::Unread);
  std::vector<uint8_t>().swap(shared);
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
  int64_t planned = 0;
  std::vector<uint32_t> order(groups_.size());
  for (uint32_t g = 0; g < groups_.size(); ++g) {
    order[g] = g;
    planned += BytesOf(g);
  }
  // The largest first, so that no worker is left with one at the end.
  std::stable_sort(order.begin(), order.end(),
                   [this](uint32_t a, uint32_t b) { return BytesOf(a) > BytesOf(b); });
  // All the workers together take a group that one would hold up the others with, or that has
  // more members than one worker's descriptors, when it is large enough to pay for their meeting.
  const std::size_t ownFiles = Bounds(limits_, descriptors_, workerCount_).OpenFiles;
  for (const uint32_t g : order) {
    const int64_t bytes = BytesOf(g);
    const bool large = bytes * 2 * teamSize_ >= planned || groups_[g].count > ownFiles;
    if (teamSize_ > 1 && bytes >= limits_.TeamBytes && large) {
      teams_.push_back(std::make_unique<Team>());
      teams_.back()->group = g;
    } else {
      jobs_.push_back(g);
    }
  }
  planned_.store(planned, std::memory_order_release);
}

void TWholeFilePool::Fail(std::exception_ptr error) {
  std::lock_guard lock(mutex_);
  if (error && !error_) error_ = error;
  stop_ = true;
}

}  // namespace ombrell
