/*
 * Submits paths to a pool that digests files on worker threads and checks what Take gives back for
 * them. A result is asked for by the position of its Submit, counted from 0, so the order in which
 * workers finish does not show. The hook given to the pool runs on the thread that reads, and the
 * tests use it to record that thread, to hold it or to throw from it. Whatever a hook captures is
 * declared before the pool, so that it outlives the workers.
 */
#include "engine/ContentPool.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/WorkerThreads.h"
#include "tests/support/TempDir.h"

namespace ombrell {
namespace {

using namespace std::chrono_literals;
using test::TempDir;

// Take gives false when the result is not there within its wait, so this asks again until it is.
// Pass only submitted indexes, since another one would loop forever. An exception from Take leaves
// the loop.
TContentResult take(TContentPool& pool, std::size_t index) {
  TContentResult result;
  while (!pool.Take(index, result, 50ms)) {
  }
  return result;
}

TEST(ContentPoolTest, GivesEveryFilesDigestByIndex) {
  for (const bool threads : {true, false}) {
    SCOPED_TRACE(threads ? "with threads" : "no thread could be started");
    std::optional<RefuseWorkerThreads> refused;
    if (!threads) refused.emplace();
    TempDir dir;
    std::vector<std::string> contents;
    std::set<std::thread::id> readers;
    std::mutex mutex;
    TContentPool pool(1024, 4, [&](std::size_t) {
      std::lock_guard lock(mutex);
      readers.insert(std::this_thread::get_id());
    });
    // Sizes run from 0 to 2587 bytes. With a block size of 1024 a digest covers at most 1025
    // bytes, so file 78 (1014 bytes) is digested whole and file 79 (1027 bytes) is cut.
    for (int k = 0; k < 200; ++k) {
      contents.push_back(std::string(static_cast<std::size_t>(k * 13), static_cast<char>('a' + k % 26)));
      pool.Submit(dir.writeFile("f" + std::to_string(k), contents.back()),
                  static_cast<int64_t>(contents.back().size()));
    }
    pool.Submit(dir / "missing", 0);
    for (std::size_t k = 0; k < contents.size(); ++k) {
      const TContentResult result = take(pool, k);
      ASSERT_TRUE(result.Opened) << k;
      const std::size_t count = std::min<std::size_t>(contents[k].size(), 1025);
      EXPECT_EQ(result.Digest, DigestOf(contents[k].data(), count)) << k;
      EXPECT_TRUE(result.Grouped) << k;
    }
    const TContentResult missing = take(pool, contents.size());
    EXPECT_FALSE(missing.Opened);
    EXPECT_EQ(missing.Error, ENOENT);
    // Where no thread can be started, the taking thread reads the files itself and its id is in
    // the set; with threads it must read none.
    EXPECT_EQ(readers.count(std::this_thread::get_id()), threads ? 0u : 1u);
  }
}

TEST(ContentPoolTest, AFileWhoseSizeReadsZeroButGivesBytesIsNotGrouped) {
  TempDir dir;
  TContentPool pool(64, 2);
  pool.Submit(dir.writeFile("empty"), 0);
  pool.Submit("/proc/self/status", 0);
  pool.Submit(dir.writeFile("grew", "abc"), 0);  // looked up empty, written since
  EXPECT_TRUE(take(pool, 0).Grouped);
  EXPECT_EQ(take(pool, 0).Digest.count, 0u);
  EXPECT_FALSE(take(pool, 1).Grouped);
  EXPECT_FALSE(take(pool, 2).Grouped);
}

TEST(ContentPoolTest, TakeOfAnIndexNotSubmittedReturnsAtOnce) {
  TContentPool pool(64, 1);
  TContentResult result;
  EXPECT_FALSE(pool.Take(0, result, 0ms));
}

TEST(ContentPoolTest, EndsWithWorkStillQueued) {
  TempDir dir;
  const std::string path = dir.writeFile("f", std::string(100000, 'x'));
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t started = 0;
  bool letGo = false;
  {
    // Each worker is held at its first file until the pool is told to stop.
    TContentPool pool(65536, 2, [&](std::size_t) {
      std::unique_lock lock(mutex);
      ++started;
      changed.notify_all();
      changed.wait(lock, [&] { return letGo; });
    });
    for (int k = 0; k < 5000; ++k)
      pool.Submit(path, 100000);
    TContentResult result;
    EXPECT_FALSE(pool.Take(4999, result, 1ms));  // and the workers start, whatever the batch
    {
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return started > 0; });
    }
    // Stop comes before letGo: workers released first would go on to further files and raise the
    // count. It is called without the mutex, which the held workers need to wake up.
    pool.Stop();
    std::lock_guard lock(mutex);
    letGo = true;
    changed.notify_all();
  }
  // Leaving the scope joined the workers: each ended with the file it was at.
  EXPECT_LE(started, 2u);
}

TEST(ContentPoolTest, AWorkerThatRunsOutOfMemoryEndsTheTakingWithItsError) {
  TempDir dir;
  const std::string file = dir.writeFile("f", "bytes");
  for (const bool failing : {true, false}) {
    SCOPED_TRACE(failing ? "in the worker" : "in the hook of one read");
    std::optional<FailWorkerAllocations> failWorkers;
    if (failing) failWorkers.emplace();
    TContentPool pool(1024, 2, [failing](std::size_t index) {
      // One throw among 200 reads is enough: the worker's exception has to come out of a Take on
      // this thread.
      if (!failing && index == 70) throw std::bad_alloc();
    });
    for (int k = 0; k < 200; ++k)
      pool.Submit(file, 5);
    const auto takeAll = [&pool] {
      for (std::size_t k = 0; k < 200; ++k)
        take(pool, k);
    };
    EXPECT_THROW(takeAll(), std::bad_alloc) << "no wait for a result that never comes";
  }
}

}  // namespace
}  // namespace ombrell
