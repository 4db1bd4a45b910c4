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

// With fewer chunks than this per thread, a round gives some threads nothing to do.
constexpr std::size_t kItemsPerThread = 4;
// A member opened anew for each task reads this much in it: a new descriptor reads no further
// ahead than it is asked, so short reads through new ones cost the system more than through one.
constexpr std::size_t kSpanOpenedAgain = 4 << 20;
// A team with more members than this per thread does without the system's read-ahead.
constexpr std::size_t kMembersWithSystemReadAhead = 2;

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
  uint32_t slot = kNoGroup;                               // the buffer chunks are read into
  uint32_t spare = kNoGroup;                              // a second one, to compare chunks read again
  ContentReader reader;                                   // for the members that are opened for each task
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
      size_(static_cast<uint64_t>(shared.files[members.front()].Size())),
      barrier_(static_cast<std::ptrdiff_t>(threads_), Complete{this}) {
  const std::size_t count = members.size();
  setOf_.assign(count, 0);
  dropped_ = std::make_unique<std::atomic<uint8_t>[]>(count);
  counted_ = std::make_unique<std::atomic<uint64_t>[]>(count);
  readers_ = std::make_unique<ContentReader[]>(count);
  kept_.assign(count, 0);
  alone_.assign(count, 0);
  keys_.resize(count);
  keyed_.assign(count, 0);
  live_.resize(count);
  std::iota(live_.begin(), live_.end(), 0u);
  readThrough_ = size_ > limits_.CacheBytes / count;
  PlanRound();
}

TByteGroups::~TByteGroups() = default;

void TByteGroups::Work(const std::function<bool()>& goOn) {
  Hand hand;
  while (!finished_) {
    try {
      TakeTasks(hand, goOn);
    } catch (...) {
      std::lock_guard lock(mutex_);
      if (!error_) error_ = std::current_exception();
      stopped_ = true;
    }
    hand.reader.Close();
    barrier_.arrive_and_wait();
  }
}

void TByteGroups::TakeTasks(Hand& hand, const std::function<bool()>& goOn) {
  // The first two buffers of each thread are its own: the others are for the chunks kept.
  const uint32_t number = handsTaken_.fetch_add(1, std::memory_order_relaxed);
  hand.slot = 2 * number;
  hand.spare = 2 * number + 1;
  const std::size_t count = confirming_.empty() ? tasks_.size() : confirming_.size();
  for (;;) {
    if (stopped_.load(std::memory_order_relaxed)) return;
    const std::size_t next = nextTask_.fetch_add(1, std::memory_order_relaxed);
    if (next >= count) return;
    if (!goOn()) {
      stopped_ = true;
      return;
    }
    if (confirming_.empty())
      Process(hand, tasks_[next]);
    else
      Confirm(hand, confirming_[next]);
  }
}

void TByteGroups::Process(Hand& hand, const Task& task) {
  const uint32_t position = live_[task.live];
  // A split of one thread asked for the round's bytes already.
  bool asked = threads_ == 1 && kept_[position];
  if (ownReadAhead_) {
    AskForTask(hand, position, task);
    asked = true;
  }
  for (uint32_t chunk = task.first; chunk < task.first + task.count; ++chunk) {
    if (dropped_[position].load(std::memory_order_relaxed)) break;
    const uint32_t item = task.live * perMember_ + chunk;
    std::size_t bytes = 0;
    int error = 0;
    if (!ReadChunk(hand, item, Slot(hand.slot), bytes, error)) {
      Drop(position, error);
      break;
    }
    if (!asked && task.count > 1) {
      // The rest of the task's span is asked for at once, and read ahead meanwhile.
      ContentReader& reader = kept_[position] ? readers_[position] : hand.reader;
      const uint64_t from = roundStart_ + uint64_t{chunk + 1} * chunk_;
      reader.AdviseWillNeed(from, uint64_t{task.first + task.count - chunk - 1} * chunk_);
      asked = true;
    }
    counted_[position].fetch_add(bytes, std::memory_order_relaxed);
    shared_.bytesCounted.fetch_add(bytes, std::memory_order_relaxed);
    Classify(hand, item, bytes);
  }
  if (readThrough_) {
    ContentReader& reader = kept_[position] ? readers_[position] : hand.reader;
    const uint64_t from = roundStart_ + uint64_t{task.first} * chunk_;
    reader.AdviseDontNeed(from, uint64_t{task.count} * chunk_);
  }
  hand.reader.Close();
}

// Opens the task's member where it is not kept open, and asks for the task's span at once.
void TByteGroups::AskForTask(Hand& hand, uint32_t position, const Task& task) {
  ContentReader* reader = &readers_[position];
  if (!kept_[position]) {
    reader = &hand.reader;
    int error = 0;
    if (!OpenAgain(*reader, position, error)) return;  // the read meets the failure
    reader->AdviseRandom();
  }
  const uint64_t from = roundStart_ + uint64_t{task.first} * chunk_;
  reader->AdviseWillNeed(from, std::min<uint64_t>(uint64_t{task.count} * chunk_, size_ - from));
}

// Reads chunk item into buffer: false when the member cannot be read, or is not as long as its
// size says (error stays 0 then).
bool TByteGroups::ReadChunk(Hand& hand, uint32_t item, char* buffer, std::size_t& bytes, int& error) {
  const uint32_t position = PositionOf(item);
  const uint64_t offset = roundStart_ + uint64_t{item % perMember_} * chunk_;
  bytes = static_cast<std::size_t>(std::min<uint64_t>(chunk_, size_ - offset));
  // The last read asks for one byte more, to see a file that grew.
  const std::size_t want = bytes + (offset + bytes == size_ ? 1 : 0);
  if (shared_.beforeRead) shared_.beforeRead(members_[position], offset);
  ContentReader* reader = &readers_[position];
  if (!kept_[position]) {
    reader = &hand.reader;
    if (!reader->IsOpen() && !OpenAgain(*reader, position, error)) return false;
  }
  return reader->ReadAt(offset, buffer, want, error) == bytes;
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

void TByteGroups::Classify(Hand& hand, uint32_t item, std::size_t bytes) {
  const char* const mine = Slot(hand.slot);
  const LeaderKey key{setOf_[PositionOf(item)], item % perMember_, XXH3_64bits(mine, bytes)};
  uint32_t compared = kNoGroup;  // the last leader of the key compared with
  for (;;) {
    hand.candidates.clear();
    {
      std::lock_guard lock(mutex_);
      const auto chain = chains_.find(key);
      if (chain != chains_.end()) {
        for (uint32_t id = compared == kNoGroup ? chain->second.first : leaders_[compared].next;
             id != kNoGroup; id = leaders_[id].next) {
          if (leaders_[id].slot == kNoGroup) {
            // Its bytes are not at hand: the match is compared again before the round ends.
            matches_[id].push_back(item);
            sub_[item] = id;
            return;
          }
          hand.candidates.emplace_back(id, leaders_[id].slot);
        }
      }
      if (hand.candidates.empty()) {
        // Unlike every chunk before it: kept for the others, its bytes too while there is room.
        const auto id = static_cast<uint32_t>(leaders_.size());
        const uint32_t spare = TakeSlot();
        leaders_.push_back(Leader{spare == kNoGroup ? kNoGroup : hand.slot, kNoGroup, item, key.hash});
        if (spare != kNoGroup) hand.slot = spare;
        if (chain == chains_.end()) {
          chains_.emplace(key, Chain{id, id});
        } else {
          leaders_[chain->second.last].next = id;
          chain->second.last = id;
        }
        sub_[item] = id;
        return;
      }
    }
    // A leader's bytes do not change until the round ends: they are compared without the lock.
    for (const auto& [id, slot] : hand.candidates) {
      if (std::memcmp(mine, Slot(slot), bytes) == 0) {
        sub_[item] = id;
        return;
      }
      compared = id;
    }
  }
}

// A leader whose bytes found no room, and the chunks that matched its hash: the leader's chunk is
// read again and each match compared with it; one that differs leaves (it, or the leader, changed
// since, or the hash was shared by chance: either way it is not seen equal).
void TByteGroups::Confirm(Hand& hand, uint32_t leader) {
  const Leader& first = leaders_[leader];
  std::vector<uint32_t>& matches = matches_.find(leader)->second;
  char* const anchor = Slot(hand.slot);
  char* const other = Slot(hand.spare);
  std::size_t bytes = 0;
  std::size_t start = 0;  // the first match still to compare
  if (!ReadAgain(hand, first.item, anchor, bytes, first.hash)) {
    // The leader changed: the first match is the one the others are compared with.
    Drop(PositionOf(first.item), 0);
    while (start < matches.size() && !ReadAgain(hand, matches[start], anchor, bytes, first.hash))
      Drop(PositionOf(matches[start++]), 0);
    ++start;
  }
  for (std::size_t i = start; i < matches.size(); ++i) {
    std::size_t got = 0;
    if (!ReadAgain(hand, matches[i], other, got, first.hash) || std::memcmp(anchor, other, bytes) != 0)
      Drop(PositionOf(matches[i]), 0);
  }
}

// Reads a chunk again into buffer: false when it cannot be, or has changed from the hash it had.
bool TByteGroups::ReadAgain(Hand& hand, uint32_t item, char* buffer, std::size_t& bytes, uint64_t hash) {
  int error = 0;
  const bool read = ReadChunk(hand, item, buffer, bytes, error);
  hand.reader.Close();
  return read && XXH3_64bits(buffer, bytes) == hash;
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
  if (confirming_.empty() && !matches_.empty()) {
    // Matches of leaders without bytes are compared again, with every buffer free.
    for (const auto& [leader, items] : matches_)
      confirming_.push_back(leader);
    std::sort(confirming_.begin(), confirming_.end());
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
      alone_[live_[order[begin]]] = 1;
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
  const bool reopened = count > KeepLimit();
  std::size_t per = 1;
  if (roundStart_ == 0) {
    chunk_ = static_cast<std::size_t>(std::min<uint64_t>(limits_.LeadingBlock, remaining));
  } else {
    chunk_ = static_cast<std::size_t>(std::min<uint64_t>(limits_.LargestChunk, remaining));
    // Enough chunks for every thread to have some; and a long span for a member opened anew
    // for each task, which then reads on as from a file kept open.
    per = (kItemsPerThread * threads + count - 1) / count;
    if (reopened) per = std::max<std::size_t>(per, kSpanOpenedAgain / chunk_);
    // Members that are all alike keep one chunk for each place: those must fit.
    const std::size_t room = limits_.BufferBytes / (chunk_ + 1);
    per = std::min(per, room > 2 * threads + 1 ? room - 2 * threads : 1);
    per = static_cast<std::size_t>(std::min<uint64_t>(per, (remaining + chunk_ - 1) / chunk_));
  }
  perMember_ = static_cast<uint32_t>(per);
  stride_ = chunk_ + 1;
  // The system reads ahead of every file read in sequence, up to several megabytes; over many
  // members at once that is more than the cache keeps until they are read, and it reads them
  // again. A team with many members asks for exactly its tasks' spans instead.
  ownReadAhead_ = ownReadAhead_ || (threads > 1 && count > kMembersWithSystemReadAhead * threads);
  // Buffers for every chunk of the round, should all differ, within the bounds, and at least two
  // for every thread.
  const std::size_t items = count * per;
  const std::size_t least = (2 * threads + 1) * stride_;
  const std::size_t most = std::max(least, limits_.BufferBytes);
  const std::size_t bytes = std::min(most, (items + threads) * stride_);
  slots_ = static_cast<uint32_t>(std::max(least, bytes) / stride_);
  arena_ = buffers_.Get(std::size_t{slots_} * stride_);
  // Tasks of several chunks of one member, as many as give every thread some to do.
  const std::size_t wanted = kItemsPerThread * threads;
  const std::size_t run =
      reopened ? per : std::clamp<std::size_t>(items / std::max<std::size_t>(wanted, 1), 1, per);
  tasks_.clear();
  for (uint32_t l = 0; l < count; ++l)
    for (uint32_t first = 0; first < per; first += static_cast<uint32_t>(run))
      tasks_.push_back(Task{l, first, static_cast<uint32_t>(std::min<std::size_t>(run, per - first))});
  confirming_.clear();
  matches_.clear();
  chains_.clear();
  leaders_.clear();
  sub_.assign(items, kNoGroup);
  StartPass();
  OpenKept();
}

void TByteGroups::StartPass() {
  free_.resize(slots_ - 2 * threads_);
  std::iota(free_.rbegin(), free_.rend(), 2 * threads_);
  handsTaken_ = 0;
  nextTask_ = 0;
}

std::size_t TByteGroups::KeepLimit() const {
  const std::size_t count = live_.size();
  if (count <= limits_.OpenFiles) return count;
  // The rest are opened for each task, one at a time on each thread.
  return limits_.OpenFiles > threads_ ? limits_.OpenFiles - threads_ : 0;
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
    // Opened before, it must still be the same file; opened here first, it stays open.
    if (keyed_[position] && !SameFile(position, reader)) {
      reader.Close();
      Drop(position, 0);
      continue;
    }
    kept_[position] = 1;
    ++keptCount_;
    if (ownReadAhead_)
      reader.AdviseRandom();
    else if (size_ > limits_.LargestChunk)
      reader.AdviseSequential();
  }
  // Threads that share a split ask for the spans of their tasks as they come to them: asked for
  // here, the bytes already cached would all be looked up by one thread while the others wait.
  if (threads_ > 1) return;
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

void TByteGroups::WriteProven(std::vector<uint8_t>& proven) const {
  if (!done_) return;
  for (const uint32_t position : live_)
    proven[members_[position]] = 1;
  for (uint32_t position = 0; position < members_.size(); ++position)
    if (alone_[position]) proven[members_[position]] = 1;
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
