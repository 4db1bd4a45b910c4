#pragma once
// Compares whole files on worker threads while the caller goes on: the files that share their size
// with another are split, one size group at a time, into classes of byte-identical files. A group
// too big for one worker (more members than its descriptors, or a large share of all the bytes) is
// split by all the workers together; the others go to one worker each, the largest first.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "engine/ByteGroups.h"
#include "engine/FileTables.h"
#include "platform/core/WorkerThreads.h"

namespace ombrell {

struct TWholeFileLimits {
  unsigned Threads = 0;                  // 0: two per core, of which one per core in a team
  std::size_t LeadingBlock = 4096;       // the first read of every candidate
  std::size_t LargestChunk = 256 << 10;  // later reads, at most
  std::size_t BufferBytes = 64 << 20;    // the chunk buffers of all workers together
  std::size_t OpenFiles = 256;           // the descriptors of all workers together
  // A group smaller than this goes to one worker: it is over before all would have met.
  int64_t TeamBytes = 32 << 20;
  // A group of more bytes than this is read through the cache without staying in it; 0: as many as
  // the machine has memory.
  uint64_t CacheBytes = 0;
};

// Told, on the thread that compared them, of the files of one size once their classes and proof
// stand in the vectors given (each group writes its own members only): they are final.
using TGroupCompared =
    std::function<void(std::span<const uint32_t> members, const std::vector<uint32_t>& classes,
                       const std::vector<uint8_t>& proven)>;

class TWholeFilePool {
 public:
  // files must stay as they are while the pool lives. The work starts at once; when no thread can
  // be started, it is done in Wait. beforeRead (for tests) is called before every read. Where only
  // is given (one flag per file), the files without it are left out as if they were not there.
  // onGroup, where given, is told of each size group of files with bytes once it is compared.
  explicit TWholeFilePool(const std::vector<FileData>& files, const TWholeFileLimits& limits = {},
                          TReadHook beforeRead = {}, std::vector<uint8_t> only = {},
                          TGroupCompared onGroup = {});
  // Stops the workers (each between two reads) and waits for them.
  ~TWholeFilePool();
  TWholeFilePool(const TWholeFilePool&) = delete;
  TWholeFilePool& operator=(const TWholeFilePool&) = delete;

  // True once all the work is done; waits up to wait. Without worker threads the work is done
  // here, on the caller's thread, which is given to meanwhile about every wait (false stops).
  bool Wait(std::chrono::milliseconds wait, const std::function<bool()>& meanwhile = {});
  // The bytes of all the files that share their size with another, once known; -1 before.
  int64_t BytesPlanned() const { return planned_.load(std::memory_order_acquire); }
  // The bytes read so far; a file that drops out of its group counts in full.
  int64_t BytesRead() const { return static_cast<int64_t>(read_.load(std::memory_order_relaxed)); }
  // How many threads do the work (0: the caller's, in Wait).
  std::size_t Threads() const { return workers_.Count(); }

  // When done: the files that could not be opened or read, in table order, with the system's
  // reason; they are in no class.
  std::vector<TUnreadFile> TakeUnread();
  // When done: for every file, the lowest table index of the files with its size and bytes, or
  // kNoGroup when no other file has them (or it changed, or could not be read). Rethrows a
  // worker's error.
  std::vector<uint32_t> TakeClasses();
  // When done: for every file, 1 when its bytes were compared to the end with those of every other
  // file of its size (it is in a class, or no other file has its bytes), else 0: not read, not
  // readable, or of another length or another file by the time it was read.
  std::vector<uint8_t> TakeProven();

 private:
  struct Group {
    std::size_t start = 0;  // in members_
    uint32_t count = 0;
    uint32_t filled = 0;
  };
  // A group every worker takes part in.
  struct Team {
    uint32_t group = 0;
    std::once_flag made;
    std::unique_ptr<TByteGroups> split;
    std::atomic<unsigned> left{0};
  };
  enum class Empty : uint8_t { Unread, NoBytes, Bytes };

  void Work(unsigned number, const std::function<bool()>& goOn);
  void Plan();
  void TakePart(Team& team, const std::function<bool()>& goOn);
  void EndTeams();
  void SplitAlone(uint32_t group, const std::function<bool()>& goOn, TSplitBuffers& buffers);
  void ReadEmpties(std::size_t begin, std::size_t end);
  void Collect(const TByteGroups& split);
  void Fail(std::exception_ptr error);
  std::span<const uint32_t> MembersOf(uint32_t group) const;
  int64_t BytesOf(uint32_t group) const;

  const std::vector<FileData>& files_;
  const TWholeFileLimits limits_;
  const TReadHook beforeRead_;
  const std::vector<uint8_t> only_;
  const TGroupCompared onGroup_;
  std::size_t descriptors_ = 0;
  unsigned workerCount_ = 1;
  unsigned teamSize_ = 1;  // the workers that split the groups of a team
  std::atomic<bool> stop_{false};
  std::atomic<int64_t> planned_{-1};
  std::atomic<uint64_t> read_{0};
  const TSplitShared shared_{files_, read_, beforeRead_};
  std::once_flag plan_;
  std::vector<uint32_t> classes_;
  std::vector<uint8_t> proven_;
  std::vector<Group> groups_;
  std::vector<uint32_t> members_;             // the members of each group, ascending
  std::vector<std::unique_ptr<Team>> teams_;  // the largest first
  std::vector<uint32_t> jobs_;                // the groups for one worker, the largest first
  std::atomic<std::size_t> nextJob_{0};
  std::vector<uint32_t> empties_;  // files whose size reads 0, when there are two or more
  std::vector<Empty> emptyRead_;
  std::atomic<std::size_t> nextEmpty_{0};
  TSplitBuffers teamBuffers_;  // given back after the last team, before the groups of one worker

  std::mutex mutex_;
  std::condition_variable started_;
  std::condition_variable finished_;
  std::condition_variable teamsOver_;
  bool startedAll_ = false;
  bool teamsDone_ = false;
  unsigned running_ = 0;
  std::vector<TUnreadFile> unread_;
  std::exception_ptr error_;
  WorkerThreads workers_;
};

}  // namespace ombrell
