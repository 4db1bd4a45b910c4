#include "engine/ByteGroups.h"

#include <xxhash.h>

#include <algorithm>
#include <cstring>
#include <numeric>

#include "engine/EqualGroups.h"
#include "platform/core/ContentReader.h"

namespace ombrell {
namespace {

TByteGroupLimits Usable(TByteGroupLimits limits) {
  limits.OpenFiles = std::max<std::size_t>(limits.OpenFiles, 1);
  limits.LeadingBlock = std::max<std::size_t>(limits.LeadingBlock, 1);
  limits.LargestChunk = std::max(limits.LargestChunk, limits.LeadingBlock);
  return limits;
}

// With fewer items than this per thread, a round gives some threads nothing to do.
constexpr std::size_t kItemsPerThread = 4;

}  // namespace

char* TSplitBuffers::Get(std::size_t bytes) {
  if (bytes > size_) {
    bytes_.reset();
    bytes_ = std::make_unique_for_overwrite<char[]>(bytes);
    size_ = bytes;
  }
  return bytes_.get();
}

void TSplitBuffers::Release() {
  bytes_.reset();
  size_ = 0;
}

std::size_t TByteGroups::LeaderKeyHash::operator()(const LeaderKey& key) const {
  return static_cast<std::size_t>(key.hash ^ MixBits((uint64_t{key.set} << 32) | key.chunk));
}

struct TByteGroups::Hand {
  uint32_t slot = kNoGroup;
  ContentReader reader;                                   // for the members that are opened for each read
  std::vector<std::pair<uint32_t, uint32_t>> candidates;  // leader, its slot
};

TByteGroups::TByteGroups(const TSplitShared& shared, std::span<const uint32_t> members,
                         const TByteGroupLimits& limits, unsigned threads, TSplitBuffers& buffers,
                         bool releaseBuffers)
    : shared_(shared),
      members_(members),
      limits_(Usable(limits)),
      threads_(std::max(threads, 1u)),
      buffers_(buffers),
      releaseBuffers_(releaseBuffers),
      size_(static_cast<uint64_t>(shared.files[members.front()].Size)),
      barrier_(static_cast<std::ptrdiff_t>(threads_), Complete{this}) {
  const std::size_t count = members.size();
  setOf_.assign(count, 0);
  dropped_ = std::make_unique<std::atomic<uint8_t>[]>(count);
  counted_ = std::make_unique<std::atomic<uint64_t>[]>(count);
  readers_ = std::make_unique<ContentReader[]>(count);
  kept_.assign(count, 0);
  keys_.resize(count);
  keyed_.assign(count, 0);
  live_.resize(count);
  std::iota(live_.begin(), live_.end(), 0u);
  PlanRound();
}

TByteGroups::~TByteGroups() = default;

void TByteGroups::Work(const std::function<bool()>& goOn) {
  Hand hand;
  while (!finished_) {
    try {
      TakeItems(hand, goOn);
    } catch (...) {
      std::lock_guard lock(mutex_);
      if (!error_) error_ = std::current_exception();
      stopped_ = true;
    }
    hand.reader.Close();
    barrier_.arrive_and_wait();
  }
}

void TByteGroups::TakeItems(Hand& hand, const std::function<bool()>& goOn) {
  {
    std::lock_guard lock(mutex_);
    hand.slot = TakeSlot();  // there is one for every thread
  }
  for (;;) {
    if (stopped_.load(std::memory_order_relaxed)) return;
    const std::size_t next = nextWork_.fetch_add(1, std::memory_order_relaxed);
    if (next >= work_.size()) return;
    if (!goOn()) {
      stopped_ = true;
      return;
    }
    Process(hand, work_[next]);
  }
}

void TByteGroups::Process(Hand& hand, uint32_t item) {
  const uint32_t position = live_[item / perMember_];
  if (dropped_[position].load(std::memory_order_relaxed)) return;
  const uint32_t chunk = item % perMember_;
  const uint64_t offset = roundStart_ + uint64_t{chunk} * chunk_;
  const auto want = static_cast<std::size_t>(std::min<uint64_t>(chunk_, size_ - offset));
  // The last read asks for one byte more, to see a file that grew.
  const bool last = offset + want == size_;
  if (shared_.beforeRead) shared_.beforeRead(members_[position], offset);
  int error = 0;
  const std::size_t got = ReadChunk(hand, position, offset, want + (last ? 1 : 0), error);
  if (!itemCounted_[item]) {
    itemCounted_[item] = 1;
    counted_[position].fetch_add(want, std::memory_order_relaxed);
    shared_.bytesCounted.fetch_add(want, std::memory_order_relaxed);
  }
  if (got != want) {
    Drop(position, error);
    return;
  }
  Classify(hand, item, setOf_[position], chunk, want);
}

std::size_t TByteGroups::ReadChunk(Hand& hand, uint32_t position, uint64_t offset, std::size_t want,
                                   int& error) {
  char* const buffer = Slot(hand.slot);
  if (kept_[position]) return readers_[position].ReadAt(offset, buffer, want, error);
  if (!OpenAgain(hand.reader, position, error)) return 0;
  const std::size_t got = hand.reader.ReadAt(offset, buffer, want, error);
  hand.reader.Close();
  return got;
}

// Opens a member that is not kept open; error stays 0 when the file has been replaced.
bool TByteGroups::OpenAgain(ContentReader& reader, uint32_t position, int& error) {
  if (!reader.OpenKnown(shared_.files[members_[position]].FilePath, static_cast<int64_t>(size_))) {
    error = reader.Error();
    return false;
  }
  if (SameFile(position, reader)) return true;
  reader.Close();
  error = 0;
  return false;
}

// The first opening of a member says which file it is; a later one must find the same file.
bool TByteGroups::SameFile(uint32_t position, const ContentReader& reader) {
  OpenFileKey key;
  if (!reader.Identify(key)) return true;
  if (!keyed_[position]) {
    keys_[position] = key;
    keyed_[position] = 1;
    return true;
  }
  return keys_[position] == key;
}

void TByteGroups::Classify(Hand& hand, uint32_t item, uint32_t set, uint32_t chunk, std::size_t bytes) {
  const char* const mine = Slot(hand.slot);
  const LeaderKey key{set, chunk, XXH3_64bits(mine, bytes)};
  uint32_t compared = kNoGroup;  // the last leader of the key compared with
  for (;;) {
    hand.candidates.clear();
    {
      std::lock_guard lock(mutex_);
      const auto chain = chains_.find(key);
      if (chain != chains_.end()) {
        for (uint32_t id = compared == kNoGroup ? chain->second.first : leaders_[compared].next;
             id != kNoGroup; id = leaders_[id].next)
          hand.candidates.emplace_back(id, leaders_[id].slot);
      }
      if (hand.candidates.empty()) {
        // Unlike every chunk before it: kept for the others, unless no buffer is left for this
        // thread to go on with.
        const uint32_t spare = TakeSlot();
        if (spare == kNoGroup) {
          deferred_.push_back(item);
          return;
        }
        const auto id = static_cast<uint32_t>(leaders_.size());
        leaders_.push_back(Leader{hand.slot, kNoGroup});
        if (chain == chains_.end()) {
          chains_.emplace(key, Chain{id, id});
        } else {
          leaders_[chain->second.last].next = id;
          chain->second.last = id;
        }
        sub_[item] = id;
        hand.slot = spare;
        return;
      }
    }
    // A leader's chunk does not change until the pass ends: it is compared without the lock.
    for (const auto& [id, slot] : hand.candidates) {
      if (std::memcmp(mine, Slot(slot), bytes) == 0) {
        sub_[item] = id;
        return;
      }
      compared = id;
    }
  }
}

uint32_t TByteGroups::TakeSlot() {
  if (free_.empty()) return kNoGroup;
  const uint32_t slot = free_.back();
  free_.pop_back();
  return slot;
}

void TByteGroups::EndRound() {
  try {
    finished_ = !NextRound();
  } catch (...) {
    if (!error_) error_ = std::current_exception();
    finished_ = true;
  }
  if (finished_) Finish();
}

bool TByteGroups::NextRound() {
  if (stopped_.load(std::memory_order_relaxed) || error_) return false;
  if (!deferred_.empty()) {
    // The chunks that found no buffer equal none kept in this round: they are read again and
    // compared among themselves, with the buffers free again.
    work_.swap(deferred_);
    deferred_.clear();
    StartPass();
    return true;
  }
  Refine();
  roundStart_ += uint64_t{perMember_} * chunk_;
  if (live_.empty() || roundStart_ >= size_) {
    done_ = true;
    return false;
  }
  PlanRound();
  return true;
}

// A member's new set is given by the leaders its chunks of the round equal; one alone is done.
void TByteGroups::Refine() {
  const std::size_t per = perMember_;
  const auto subsOf = [this, per](uint32_t l) {
    return std::span<const uint32_t>(sub_).subspan(std::size_t{l} * per, per);
  };
  std::vector<uint32_t> order;
  order.reserve(live_.size());
  for (uint32_t l = 0; l < live_.size(); ++l) {
    const uint32_t position = live_[l];
    const std::span<const uint32_t> subs = subsOf(l);
    const bool seen = std::find(subs.begin(), subs.end(), kNoGroup) == subs.end();
    if (dropped_[position].load(std::memory_order_relaxed) || !seen)
      Leave(position);
    else
      order.push_back(l);
  }
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    const std::span<const uint32_t> x = subsOf(a);
    const std::span<const uint32_t> y = subsOf(b);
    return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end());
  });
  std::vector<uint32_t> next;
  uint32_t sets = 0;
  for (std::size_t begin = 0; begin < order.size();) {
    std::size_t end = begin + 1;
    while (end < order.size() && std::ranges::equal(subsOf(order[end]), subsOf(order[begin])))
      ++end;
    if (end - begin < 2) {
      Leave(live_[order[begin]]);
    } else {
      for (std::size_t i = begin; i < end; ++i) {
        setOf_[live_[order[i]]] = sets;
        next.push_back(live_[order[i]]);
      }
      ++sets;
    }
    begin = end;
  }
  std::sort(next.begin(), next.end());
  live_.swap(next);
}

void TByteGroups::PlanRound() {
  const std::size_t count = live_.size();
  const std::size_t threads = threads_;
  const uint64_t remaining = size_ - roundStart_;
  const std::size_t leading = limits_.LeadingBlock;
  if (roundStart_ == 0) {
    chunk_ = static_cast<std::size_t>(std::min<uint64_t>(leading, remaining));
    perMember_ = 1;
  } else {
    // Buffers for every chunk of the round, should all differ, and one for each thread.
    const std::size_t perItem = limits_.BufferBytes / (count + threads);
    std::size_t per = 1;
    if (perItem >= limits_.LargestChunk) {
      chunk_ = limits_.LargestChunk;
      // Few members: each reads several chunks, so that every thread has some to read.
      const std::size_t wanted = (kItemsPerThread * threads + count - 1) / count;
      per = std::clamp<std::size_t>(wanted, 1, perItem / limits_.LargestChunk);
    } else {
      chunk_ = std::max(leading, perItem / leading * leading);
    }
    // Members opened for every read are read one chunk at a time.
    if (count > KeepLimit()) per = 1;
    chunk_ = static_cast<std::size_t>(std::min<uint64_t>(chunk_, remaining));
    perMember_ = static_cast<uint32_t>(std::min<uint64_t>(per, (remaining + chunk_ - 1) / chunk_));
  }
  stride_ = chunk_ + 1;
  const std::size_t items = count * perMember_;
  const std::size_t least = (threads + 1) * stride_;
  const std::size_t bytes = std::max(least, std::min(limits_.BufferBytes, (items + threads) * stride_));
  slots_ = static_cast<uint32_t>(bytes / stride_);
  arena_ = buffers_.Get(std::size_t{slots_} * stride_);
  work_.resize(items);
  std::iota(work_.begin(), work_.end(), 0u);
  sub_.assign(items, kNoGroup);
  itemCounted_.assign(items, 0);
  leaders_.clear();
  StartPass();
  OpenKept();
}

std::size_t TByteGroups::KeepLimit() const {
  const std::size_t count = live_.size();
  if (count <= limits_.OpenFiles) return count;
  // The rest are opened for each read, one at a time on each thread.
  return limits_.OpenFiles > threads_ ? limits_.OpenFiles - threads_ : 0;
}

void TByteGroups::StartPass() {
  free_.resize(slots_);
  std::iota(free_.rbegin(), free_.rend(), 0u);
  chains_.clear();
  nextWork_ = 0;
}

// Keeps as many members open as the bounds allow, and asks for the bytes of the round at once,
// so that the reads of a cold cache wait on the disk side by side rather than one after another.
void TByteGroups::OpenKept() {
  const std::size_t limit = KeepLimit();
  for (const uint32_t position : live_) {
    if (keptCount_ >= limit) break;
    if (kept_[position] || dropped_[position].load(std::memory_order_relaxed)) continue;
    ContentReader& reader = readers_[position];
    if (!reader.OpenKnown(shared_.files[members_[position]].FilePath, static_cast<int64_t>(size_))) {
      Drop(position, reader.Error());
      continue;
    }
    if (!SameFile(position, reader)) {
      reader.Close();
      Drop(position, 0);
      continue;
    }
    kept_[position] = 1;
    ++keptCount_;
    if (size_ > limits_.LargestChunk) reader.AdviseSequential();
  }
  const uint64_t span = uint64_t{perMember_} * chunk_;
  for (const uint32_t position : live_)
    if (kept_[position]) readers_[position].AdviseWillNeed(roundStart_, span);
}

void TByteGroups::Drop(uint32_t position, int error) {
  if (dropped_[position].exchange(1)) return;
  if (error == 0) return;
  std::lock_guard lock(mutex_);
  unread_.push_back(TUnreadFile{members_[position], error});
}

// A member out of the comparison: its descriptor goes, and its bytes count as read.
void TByteGroups::Leave(uint32_t position) {
  if (kept_[position]) {
    readers_[position].Close();
    kept_[position] = 0;
    --keptCount_;
  }
  const uint64_t counted = counted_[position].exchange(size_);
  if (counted < size_) shared_.bytesCounted.fetch_add(size_ - counted, std::memory_order_relaxed);
}

void TByteGroups::Finish() {
  for (uint32_t position = 0; position < members_.size(); ++position)
    Leave(position);
  if (releaseBuffers_) {
    buffers_.Release();
    arena_ = nullptr;
  }
}

void TByteGroups::WriteClasses(std::vector<uint32_t>& classes) const {
  if (!done_) return;
  std::vector<uint32_t> first;
  for (const uint32_t position : live_) {
    const uint32_t set = setOf_[position];
    if (set >= first.size()) first.resize(set + 1, kNoGroup);
    if (first[set] == kNoGroup) first[set] = position;  // live_ ascends: the lowest comes first
    classes[members_[position]] = members_[first[set]];
  }
}

}  // namespace ombrell
