#pragma once
// Compares whole files on worker threads while the caller goes on: the files that share their size
// with another are split, one size group at a time, into classes of byte-identical files.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "engine/FileTables.h"

namespace ombrell {

struct TWholeFileLimits {
  unsigned Threads = 0;                  // 0: one per core, at most 8
  std::size_t LeadingBlock = 4096;       // the first read of every candidate
  std::size_t LargestChunk = 256 << 10;  // later reads, at most
  std::size_t BufferBytes = 64 << 20;    // the chunk buffers of all workers together
  std::size_t OpenFiles = 256;           // the descriptors of all workers together
};

class TWholeFilePool {
 public:
  // files must stay as they are while the pool lives. The work starts at once.
  explicit TWholeFilePool(const std::vector<FileData>& files, const TWholeFileLimits& limits = {});
  // Stops the workers (each between two reads) and waits for them.
  ~TWholeFilePool();
  TWholeFilePool(const TWholeFilePool&) = delete;
  TWholeFilePool& operator=(const TWholeFilePool&) = delete;

  // True once all the work is done, or ended by a file that could not be opened; waits up to wait.
  bool Wait(std::chrono::milliseconds wait);
  // The bytes of all the files that share their size with another, once known; -1 before.
  int64_t BytesPlanned() const { return planned_.load(std::memory_order_acquire); }
  // The bytes read so far; a file that drops out of its group counts in full.
  int64_t BytesRead() const { return static_cast<int64_t>(read_.load(std::memory_order_relaxed)); }

  // When done: the table index of the file that could not be opened, if one could not.
  std::optional<uint32_t> Unopened();
  // When done: for every file, the lowest table index of the files with its size and bytes, or
  // kNoGroup when no other file has them (or its length changed). Rethrows a worker's error.
  std::vector<uint32_t> TakeClasses();

 private:
  struct Group {
    std::size_t start = 0;  // in members_
    uint32_t count = 0;
    uint32_t filled = 0;
  };

  void Work();
  void Plan();
  void Fail(std::optional<uint32_t> unopened, std::exception_ptr error);

  const std::vector<FileData>& files_;
  const TWholeFileLimits limits_;
  const unsigned workerCount_;
  std::atomic<bool> stop_{false};
  std::atomic<int64_t> planned_{-1};
  std::atomic<uint64_t> read_{0};
  std::once_flag plan_;
  std::vector<uint32_t> classes_;
  std::vector<Group> groups_;
  std::vector<uint32_t> members_;  // the members of each group, ascending
  std::vector<uint32_t> jobs_;     // groups, largest first
  std::atomic<std::size_t> nextJob_{0};

  std::mutex mutex_;
  std::condition_variable finished_;
  unsigned running_ = 0;
  std::optional<uint32_t> unopened_;
  std::exception_ptr error_;
  std::vector<std::thread> workers_;
};

}  // namespace ombrell
