#pragma once
// Splits the files of one size into classes of byte-identical files, on as many threads as take
// part. The group is read in rounds, every member the same span of bytes in a round: a leading
// block first, then spans of chunks. Each chunk read is compared with the chunks that members of
// its set (the members equal so far) have read at that place in the round, and goes with the one
// it equals, or is kept for the others to be compared with; sets split as their chunks differ, and
// a member alone in its set is done. So each byte is read once, by however many threads take part,
// and every class that comes out was compared byte for byte. (When a round meets more different
// chunks than the buffers hold, those that find no room keep only their hash; a chunk that later
// matches such a hash is compared with it, read again, before the round ends.) A member that
// reads longer or shorter than its size, or is another file when opened again, changed during the
// run: it leaves its set and joins no class, and the others go on as before.
#include <atomic>
#include <barrier>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <unordered_map>
#include <vector>

#include "engine/FileTables.h"

namespace ombrell {

class ContentReader;
struct OpenFileKey;

// A file the comparison could not read, left out of it.
struct TUnreadFile {
  uint32_t Index = 0;  // in the file table
  int Error = 0;       // the system's error number
  friend bool operator==(const TUnreadFile&, const TUnreadFile&) = default;
};

// Called before every read of a file's bytes (table index, offset), on the thread that reads it.
using TReadHook = std::function<void(uint32_t index, uint64_t offset)>;

// The bounds of one split, for all the threads that take part together.
struct TByteGroupLimits {
  std::size_t LeadingBlock = 4096;       // the first read of every member
  std::size_t LargestChunk = 256 << 10;  // later reads, at most
  std::size_t BufferBytes = 8 << 20;     // chunk buffers together
  std::size_t OpenFiles = 32;            // descriptors at once (at least one per thread)
  // A group of more bytes than this cannot stay in the cache while it is read: its pages are let
  // go as soon as they are compared, rather than pushing out all else the cache holds.
  uint64_t CacheBytes = UINT64_MAX;
};

// Chunk buffers, kept from one split to the next.
class TSplitBuffers {
 public:
  char* Get(std::size_t bytes);
  void Release();

 private:
  std::unique_ptr<char[]> bytes_;
  std::size_t size_ = 0;
};

// What the splits of one comparison share.
struct TSplitShared {
  const std::vector<FileData>& files;
  std::atomic<uint64_t>& bytesCounted;  // every member's size is added once, as read or as it drops out
  const TReadHook& beforeRead;
};

class TByteGroups {
 public:
  // members: table indexes in ascending order, all of one size above 0; they must outlive the
  // split. threads: how many threads call Work. With releaseBuffers, the buffers are given back
  // once the split is over.
  TByteGroups(const TSplitShared& shared, std::span<const uint32_t> members, const TByteGroupLimits& limits,
              unsigned threads, TSplitBuffers& buffers, bool releaseBuffers = false);
  ~TByteGroups();
  TByteGroups(const TByteGroups&) = delete;
  TByteGroups& operator=(const TByteGroups&) = delete;

  // Called by each of the threads; returns on all of them together, once the split is over or
  // stopped. goOn is asked between reads; false stops the split.
  void Work(const std::function<bool()>& goOn);

  // Once Work has returned: why it failed, if it did.
  std::exception_ptr Error() const { return error_; }
  // Sets classes[k], for every member k whose bytes equal another member's, to the lowest index of
  // its class.
  void WriteClasses(std::vector<uint32_t>& classes) const;
  // Sets proven[k] to 1 for every member k whose bytes were compared with all the others' to the
  // end, read at its length from the file first opened: it is in a class, or its bytes are its
  // own. Nothing once stopped.
  void WriteProven(std::vector<uint8_t>& proven) const;
  // The members that could not be opened or read, in no particular order.
  const std::vector<TUnreadFile>& Unread() const { return unread_; }
  // Once Work has returned: whether the split went to its end (it was not stopped).
  bool Done() const { return done_; }
  std::span<const uint32_t> Members() const { return members_; }

 private:
  struct Complete {
    TByteGroups* split;
    void operator()() noexcept { split->EndRound(); }
  };
  struct LeaderKey {
    uint32_t set;
    uint32_t chunk;
    uint64_t hash;
    friend bool operator==(const LeaderKey&, const LeaderKey&) = default;
  };
  struct LeaderKeyHash {
    std::size_t operator()(const LeaderKey& key) const;
  };
  // A chunk the others of its set and place are compared with.
  struct Leader {
    uint32_t slot;  // the buffer holding its bytes; kNoGroup: they did not fit, only hash is known
    uint32_t next;  // the next leader of its key, kNoGroup for none
    uint32_t item;  // the chunk it is
    uint64_t hash;
  };
  struct Chain {
    uint32_t first;
    uint32_t last;
  };
  // Chunks read one after another by one thread: of member live_[live], from chunk first on.
  struct Task {
    uint32_t live;
    uint32_t first;
    uint32_t count;
  };
  // One thread's share of a round: its buffer and the reader it opens members with again.
  struct Hand;

  void TakeTasks(Hand& hand, const std::function<bool()>& goOn);
  void Process(Hand& hand, const Task& task);
  void AskForTask(Hand& hand, uint32_t position, const Task& task);
  bool ReadChunk(Hand& hand, uint32_t item, char* buffer, std::size_t& bytes, int& error);
  bool OpenAgain(ContentReader& reader, uint32_t position, int& error);
  bool SameFile(uint32_t position, const ContentReader& reader);
  void Classify(Hand& hand, uint32_t item, std::size_t bytes);
  void Confirm(Hand& hand, uint32_t leader);
  bool ReadAgain(Hand& hand, uint32_t item, char* buffer, std::size_t& bytes, uint64_t hash);
  uint32_t TakeSlot();  // under mutex_; kNoGroup when none is free
  char* Slot(uint32_t slot) const { return arena_ + std::size_t{slot} * stride_; }
  uint32_t PositionOf(uint32_t item) const { return live_[item / perMember_]; }

  void EndRound();
  bool NextRound();
  void Refine();
  void PlanRound();
  std::size_t KeepLimit() const;
  void StartPass();
  void OpenKept();
  void Drop(uint32_t position, int error);
  void Leave(uint32_t position);
  void Finish();

  const TSplitShared& shared_;
  const std::span<const uint32_t> members_;
  const TByteGroupLimits limits_;
  const unsigned threads_;
  TSplitBuffers& buffers_;
  const bool releaseBuffers_;
  const uint64_t size_;
  std::barrier<Complete> barrier_;

  // Per member (by position in the group).
  std::vector<uint32_t> setOf_;
  std::unique_ptr<std::atomic<uint8_t>[]> dropped_;
  std::unique_ptr<std::atomic<uint64_t>[]> counted_;
  std::unique_ptr<ContentReader[]> readers_;  // the members kept open
  std::vector<uint8_t> kept_;
  std::vector<uint8_t> alone_;     // left its set as the only one with its bytes
  std::vector<OpenFileKey> keys_;  // as first opened
  std::vector<uint8_t> keyed_;
  std::size_t keptCount_ = 0;
  bool ownReadAhead_ = false;  // the system's read-ahead is off for the members kept open
  bool readThrough_ = false;   // pages are let go once compared

  // The round.
  std::vector<uint32_t> live_;  // the positions still in a set of two or more, ascending
  uint64_t roundStart_ = 0;
  std::size_t chunk_ = 0;   // bytes per chunk
  std::size_t stride_ = 1;  // bytes per buffer: a chunk and the byte past it
  uint32_t perMember_ = 1;  // chunks per member; chunk j of member live_[l] is item l * perMember_ + j
  std::vector<Task> tasks_;
  std::vector<uint32_t> confirming_;  // when not empty: the leaders to compare again with their matches
  std::atomic<std::size_t> nextTask_{0};
  std::atomic<uint32_t> handsTaken_{0};
  std::vector<uint32_t> sub_;  // per item: the leader whose chunk it equals (kNoGroup: not yet)
  char* arena_ = nullptr;
  uint32_t slots_ = 0;

  std::mutex mutex_;  // guards what follows, and unread_
  std::vector<uint32_t> free_;
  std::vector<Leader> leaders_;
  std::unordered_map<LeaderKey, Chain, LeaderKeyHash> chains_;
  std::unordered_map<uint32_t, std::vector<uint32_t>> matches_;  // leaders without bytes: items of their hash

  std::atomic<bool> stopped_{false};
  bool finished_ = false;  // written by EndRound only
  bool done_ = false;
  std::exception_ptr error_;
  std::vector<TUnreadFile> unread_;
};

}  // namespace ombrell
