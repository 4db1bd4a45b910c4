#include "engine/ByteGroups.h"

#include <xxhash.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <numeric>
#include <utility>

#include "engine/EqualGroups.h"
#include "platform/core/ContentReader.h"

namespace ombrell {
namespace {

// Once this many members are left over after a chunk's first comparison, they are bucketed by a
// hash of the chunk, so that no chunk is compared with more than a few others.
constexpr std::size_t kHashFrom = 8;

struct Digest {
  uint64_t high = 0;
  uint64_t low = 0;
  friend auto operator<=>(const Digest&, const Digest&) = default;
};

Digest BlockDigest(const char* bytes, std::size_t count) {
  const XXH128_hash_t hash = XXH3_128bits(bytes, count);
  return Digest{hash.high64, hash.low64};
}

// A digest of bytes fed in pieces.
class StreamDigest {
 public:
  StreamDigest() : state_(XXH3_createState()) {
    if (!state_) throw std::bad_alloc();
  }
  ~StreamDigest() { XXH3_freeState(state_); }
  StreamDigest(const StreamDigest&) = delete;
  StreamDigest& operator=(const StreamDigest&) = delete;

  void Reset() { XXH3_128bits_reset(state_); }
  void Add(const char* bytes, std::size_t count) { XXH3_128bits_update(state_, bytes, count); }
  Digest Value() const {
    const XXH128_hash_t hash = XXH3_128bits_digest(state_);
    return Digest{hash.high64, hash.low64};
  }

 private:
  XXH3_state_t* state_;
};

// Closes the first count readers however a pass ends.
class ReadersClosed {
 public:
  ReadersClosed(ContentReader* readers, std::size_t count) : readers_(readers), count_(count) {}
  ~ReadersClosed() {
    for (std::size_t i = 0; i < count_; ++i)
      readers_[i].Close();
  }
  ReadersClosed(const ReadersClosed&) = delete;
  ReadersClosed& operator=(const ReadersClosed&) = delete;

 private:
  ContentReader* readers_;
  std::size_t count_;
};

TByteGroupLimits Usable(TByteGroupLimits limits) {
  limits.OpenFiles = std::max<std::size_t>(limits.OpenFiles, 2);
  limits.LeadingBlock = std::max<std::size_t>(limits.LeadingBlock, 1);
  limits.LargestChunk = std::max(limits.LargestChunk, limits.LeadingBlock);
  return limits;
}

// Positions keyed by a digest, sorted; calls run(first, last) for every run of two or more equal
// digests (positions ascending within it).
template <class Run>
void ForEqualDigests(std::vector<std::pair<Digest, uint32_t>>& keyed, Run run) {
  std::sort(keyed.begin(), keyed.end());
  for (std::size_t begin = 0; begin < keyed.size();) {
    std::size_t end = begin + 1;
    while (end < keyed.size() && keyed[end].first == keyed[begin].first)
      ++end;
    if (end - begin >= 2) run(begin, end);
    begin = end;
  }
}

// The members of one chunk round: which set each slot of a lock-step is in, and how the sets split
// when their chunks are compared.
class ChunkSets {
 public:
  explicit ChunkSets(std::size_t slots) : set_(slots, 0) {}

  bool Live(std::size_t slot) const { return set_[slot] != kNoGroup; }
  void Leave(std::size_t slot) { set_[slot] = kNoGroup; }

  // Splits every set by this chunk's bytes (slot i's at buffer(i)); a slot left alone leaves.
  // True while some set still has two members.
  template <class Buffer>
  bool Split(Buffer buffer, std::size_t bytes) {
    slots_.clear();
    for (uint32_t slot = 0; slot < set_.size(); ++slot)
      if (Live(slot)) slots_.push_back(slot);
    std::stable_sort(slots_.begin(), slots_.end(),
                     [this](uint32_t a, uint32_t b) { return set_[a] < set_[b]; });
    next_ = 0;
    bool shared = false;
    for (std::size_t begin = 0; begin < slots_.size();) {
      std::size_t end = begin + 1;
      while (end < slots_.size() && set_[slots_[end]] == set_[slots_[begin]])
        ++end;
      run_.assign(slots_.begin() + static_cast<std::ptrdiff_t>(begin),
                  slots_.begin() + static_cast<std::ptrdiff_t>(end));
      shared |= SplitRun(buffer, bytes, true);
      begin = end;
    }
    return shared;
  }

  // The sets of two or more, as slot lists in slot order.
  std::vector<std::vector<uint32_t>> Sets() const {
    std::vector<std::vector<uint32_t>> sets(next_);
    for (uint32_t slot = 0; slot < set_.size(); ++slot)
      if (Live(slot)) sets[set_[slot]].push_back(slot);
    std::erase_if(sets, [](const std::vector<uint32_t>& set) { return set.size() < 2; });
    return sets;
  }

 private:
  // Slots equal to the run's first form a new set; the rest are split again. True when a new set
  // has two members.
  template <class Buffer>
  bool SplitRun(Buffer buffer, std::size_t bytes, bool mayHash) {
    bool shared = false;
    bool compared = false;
    while (run_.size() >= 2) {
      if (mayHash && compared && run_.size() >= kHashFrom) return SplitByHash(buffer, bytes) || shared;
      compared = true;
      const uint32_t first = run_.front();
      const uint32_t id = next_++;
      set_[first] = id;
      rest_.clear();
      for (std::size_t i = 1; i < run_.size(); ++i) {
        const uint32_t slot = run_[i];
        if (std::memcmp(buffer(slot), buffer(first), bytes) == 0) {
          set_[slot] = id;
          shared = true;
        } else {
          rest_.push_back(slot);
        }
      }
      if (rest_.size() + 1 == run_.size()) Leave(first);
      run_.swap(rest_);
    }
    if (run_.size() == 1) Leave(run_.front());
    return shared;
  }

  template <class Buffer>
  bool SplitByHash(Buffer buffer, std::size_t bytes) {
    std::vector<std::pair<uint64_t, uint32_t>> hashed;
    for (const uint32_t slot : run_)
      hashed.emplace_back(XXH3_64bits(buffer(slot), bytes), slot);
    std::sort(hashed.begin(), hashed.end());
    bool shared = false;
    for (std::size_t begin = 0; begin < hashed.size();) {
      std::size_t end = begin + 1;
      while (end < hashed.size() && hashed[end].first == hashed[begin].first)
        ++end;
      run_.clear();
      for (std::size_t i = begin; i < end; ++i)
        run_.push_back(hashed[i].second);
      std::sort(run_.begin(), run_.end());
      shared |= SplitRun(buffer, bytes, false);
      begin = end;
    }
    return shared;
  }

  std::vector<uint32_t> set_;  // kNoGroup: out of the comparison
  std::vector<uint32_t> slots_;
  std::vector<uint32_t> run_;
  std::vector<uint32_t> rest_;
  uint32_t next_ = 0;
};

}  // namespace

TByteGroups::TByteGroups(const std::vector<FileData>& files, const TByteGroupLimits& limits,
                         const std::atomic<bool>& stop, std::atomic<uint64_t>& bytesCounted)
    : files_(files),
      limits_(Usable(limits)),
      stop_(stop),
      bytesCounted_(bytesCounted),
      readers_(std::make_unique<ContentReader[]>(limits_.OpenFiles)) {}

TByteGroups::~TByteGroups() = default;

bool TByteGroups::Split(std::span<const uint32_t> members, std::vector<uint32_t>& classes) {
  members_ = members;
  size_ = static_cast<uint64_t>(files_[members.front()].Size);
  counted_.assign(members.size(), 0);
  changed_.assign(members.size(), 0);
  std::vector<uint32_t> all(members.size());
  std::iota(all.begin(), all.end(), 0u);

  Sets sets;
  if (all.size() <= limits_.OpenFiles) {
    if (!LockStep(all, 0, sets)) return false;
  } else {
    Sets parts;
    bool exact = false;
    if (!LeadingPass(all, parts, exact)) return false;
    const uint64_t head = std::min<uint64_t>(size_, limits_.LeadingBlock);
    for (const std::vector<uint32_t>& part : parts) {
      if (exact && head == size_) {
        sets.push_back(part);
      } else if (!Confirm(part, exact ? head : 0, sets)) {
        return false;
      }
    }
  }
  for (const std::vector<uint32_t>& set : sets) {
    for (const uint32_t position : set)
      classes[members_[position]] = members_[set.front()];
  }
  for (uint32_t position = 0; position < members.size(); ++position)
    Count(position, size_);
  return true;
}

bool TByteGroups::Confirm(const std::vector<uint32_t>& candidates, uint64_t from, Sets& out) {
  if (candidates.size() <= limits_.OpenFiles) return LockStep(candidates, from, out);
  Sets parts;
  if (!DigestPass(candidates, from, parts)) return false;
  for (const std::vector<uint32_t>& part : parts) {
    const bool done =
        part.size() <= limits_.OpenFiles ? LockStep(part, from, out) : RepresentativeRounds(part, from, out);
    if (!done) return false;
  }
  return true;
}

bool TByteGroups::LockStep(std::span<const uint32_t> candidates, uint64_t from, Sets& out) {
  const std::size_t count = candidates.size();
  ReadersClosed closed(readers_.get(), count);
  const uint64_t remaining = size_ - from;
  const std::size_t cap = std::clamp(limits_.BufferBytes / count, limits_.LeadingBlock, limits_.LargestChunk);
  // One byte more than a chunk: the last read asks for it, to see a file that grew.
  const std::size_t stride = static_cast<std::size_t>(std::min<uint64_t>(cap, remaining)) + 1;
  char* const buffers = Arena(count * stride);
  const auto buffer = [buffers, stride](uint32_t slot) { return buffers + slot * stride; };

  for (std::size_t slot = 0; slot < count; ++slot) {
    if (stop_.load(std::memory_order_relaxed)) return false;
    if (!Open(readers_[slot], candidates[slot], from)) return false;
  }
  ChunkSets sets(count);
  uint64_t offset = from;
  std::size_t chunk = from == 0 ? limits_.LeadingBlock : cap;
  bool shared = true;
  while (offset < size_ && shared) {
    const std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(chunk, size_ - offset));
    const bool last = offset + want == size_;
    for (uint32_t slot = 0; slot < count; ++slot) {
      if (!sets.Live(slot)) continue;
      if (stop_.load(std::memory_order_relaxed)) return false;
      if (readers_[slot].Read(buffer(slot), want + (last ? 1 : 0)) != want) {
        Drop(candidates[slot]);
        sets.Leave(slot);
        readers_[slot].Close();
        continue;
      }
      Count(candidates[slot], offset + want);
    }
    offset += want;
    chunk = cap;
    shared = sets.Split(buffer, want);
    for (uint32_t slot = 0; slot < count; ++slot)
      if (!sets.Live(slot)) readers_[slot].Close();
  }
  if (!shared) return true;
  for (const std::vector<uint32_t>& slots : sets.Sets()) {
    std::vector<uint32_t>& set = out.emplace_back();
    for (const uint32_t slot : slots)
      set.push_back(candidates[slot]);
  }
  return true;
}

bool TByteGroups::LeadingPass(const std::vector<uint32_t>& candidates, Sets& out, bool& exact) {
  const std::size_t count = candidates.size();
  const std::size_t head = static_cast<std::size_t>(std::min<uint64_t>(size_, limits_.LeadingBlock));
  const bool whole = head == size_;  // then one byte more is asked for, to see a file that grew
  // Leading blocks that fit are kept and compared; otherwise only their digests are.
  exact = count * head <= limits_.BufferBytes;
  // The byte past a kept block lands in the next block's place, which is read after it.
  char* const arena = Arena(exact ? count * head + 1 : head + 1);
  ContentReader& reader = readers_[0];
  std::vector<std::pair<Digest, uint32_t>> keyed;
  keyed.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    if (stop_.load(std::memory_order_relaxed)) return false;
    const uint32_t position = candidates[i];
    if (!Open(reader, position, 0)) return false;
    char* const block = exact ? arena + std::size_t{i} * head : arena;
    const std::size_t got = reader.Read(block, head + (whole ? 1 : 0));
    reader.Close();
    if (got != head) {
      Drop(position);
      continue;
    }
    Count(position, head);
    keyed.emplace_back(BlockDigest(block, head), i);
  }
  ForEqualDigests(keyed, [&](std::size_t begin, std::size_t end) {
    if (!exact) {
      std::vector<uint32_t>& part = out.emplace_back();
      for (std::size_t k = begin; k < end; ++k)
        part.push_back(candidates[keyed[k].second]);
      return;
    }
    // Equal digests almost always mean equal bytes; the bytes decide.
    ChunkSets sets(end - begin);
    const auto block = [&](uint32_t slot) { return arena + std::size_t{keyed[begin + slot].second} * head; };
    if (!sets.Split(block, head)) return;
    for (const std::vector<uint32_t>& slots : sets.Sets()) {
      std::vector<uint32_t>& part = out.emplace_back();
      for (const uint32_t slot : slots)
        part.push_back(candidates[keyed[begin + slot].second]);
    }
  });
  return true;
}

bool TByteGroups::DigestPass(const std::vector<uint32_t>& candidates, uint64_t from, Sets& out) {
  const std::size_t chunk = static_cast<std::size_t>(std::min<uint64_t>(limits_.LargestChunk, size_ - from));
  char* const buffer = Arena(chunk + 1);
  ContentReader& reader = readers_[0];
  ReadersClosed closed(readers_.get(), 1);
  StreamDigest digest;
  std::vector<std::pair<Digest, uint32_t>> keyed;
  for (const uint32_t position : candidates) {
    if (stop_.load(std::memory_order_relaxed)) return false;
    if (!Open(reader, position, from)) return false;
    digest.Reset();
    bool sameLength = true;
    for (uint64_t offset = from; offset < size_ && sameLength;) {
      if (stop_.load(std::memory_order_relaxed)) return false;
      const std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(chunk, size_ - offset));
      const bool last = offset + want == size_;
      sameLength = reader.Read(buffer, want + (last ? 1 : 0)) == want;
      digest.Add(buffer, want);
      offset += want;
      Count(position, offset);
    }
    reader.Close();
    if (!sameLength) {
      Drop(position);
      continue;
    }
    keyed.emplace_back(digest.Value(), position);
  }
  ForEqualDigests(keyed, [&](std::size_t begin, std::size_t end) {
    std::vector<uint32_t>& part = out.emplace_back();
    for (std::size_t k = begin; k < end; ++k)
      part.push_back(keyed[k].second);
  });
  return true;
}

bool TByteGroups::RepresentativeRounds(const std::vector<uint32_t>& candidates, uint64_t from, Sets& out) {
  // More candidates than descriptors, all with one digest: each round compares the first with the
  // others, a batch at a time; those that differ from it (or that it could not be compared with)
  // go on to the next round.
  const std::size_t perBatch = limits_.OpenFiles - 1;
  std::vector<uint32_t> pending = candidates;
  std::vector<uint32_t> differing;
  std::vector<uint32_t> batch;
  Sets sets;
  while (pending.size() >= 2) {
    const uint32_t first = pending.front();
    std::vector<uint32_t> equal{first};
    differing.clear();
    for (std::size_t start = 1; start < pending.size(); start += perBatch) {
      const std::size_t end = std::min(pending.size(), start + perBatch);
      if (changed_[first]) {
        differing.insert(differing.end(), pending.begin() + static_cast<std::ptrdiff_t>(start),
                         pending.begin() + static_cast<std::ptrdiff_t>(end));
        continue;
      }
      batch.assign(1, first);
      batch.insert(batch.end(), pending.begin() + static_cast<std::ptrdiff_t>(start),
                   pending.begin() + static_cast<std::ptrdiff_t>(end));
      sets.clear();
      if (!LockStep(batch, from, sets)) return false;
      const auto withFirst =
          std::find_if(sets.begin(), sets.end(),
                       [first](const std::vector<uint32_t>& set) { return set.front() == first; });
      for (std::size_t i = 1; i < batch.size(); ++i) {
        const uint32_t position = batch[i];
        if (withFirst != sets.end() && std::binary_search(withFirst->begin(), withFirst->end(), position)) {
          equal.push_back(position);
        } else if (!changed_[position]) {
          differing.push_back(position);
        }
      }
    }
    // Members that matched the first before it changed still match one another.
    if (changed_[first]) equal.erase(equal.begin());
    if (equal.size() >= 2) out.push_back(equal);
    pending.swap(differing);
  }
  return true;
}

bool TByteGroups::Open(ContentReader& reader, uint32_t position, uint64_t from) {
  const uint32_t index = members_[position];
  if (!reader.OpenKnown(files_[index].FilePath, static_cast<int64_t>(size_))) {
    unopened_ = index;
    return false;
  }
  reader.SkipTo(from);
  if (size_ - from > limits_.LargestChunk) reader.AdviseSequential();
  return true;
}

void TByteGroups::Count(uint32_t position, uint64_t upTo) {
  uint64_t& counted = counted_[position];
  if (upTo <= counted) return;
  bytesCounted_.fetch_add(upTo - counted, std::memory_order_relaxed);
  counted = upTo;
}

void TByteGroups::Drop(uint32_t position) {
  changed_[position] = 1;
  Count(position, size_);
}

char* TByteGroups::Arena(std::size_t bytes) {
  if (bytes > arenaBytes_) {
    arena_.reset();
    arena_ = std::make_unique_for_overwrite<char[]>(bytes);
    arenaBytes_ = bytes;
  }
  return arena_.get();
}

}  // namespace ombrell
