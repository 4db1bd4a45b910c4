/*
 * Checks how worker threads are counted, started, numbered, joined and made to fail. Each lambda
 * reports through locked sets or atomics on the test's stack, so Join must come before those
 * results are read. The refusal and allocation-failure cases use guard objects, whose scope
 * decides which calls they affect.
 */
#include "platform/core/WorkerThreads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <new>
#include <set>
#include <stdexcept>
#include <thread>

namespace ombrell {
namespace {

TEST(WorkerThreadsTest, CountIsWhatIsWantedOrOnePerProcessorWithinTheMost) {
  EXPECT_EQ(WorkerCount(3, 8), 3u);
  EXPECT_EQ(WorkerCount(12, 8), 12u) << "what is asked for is given";
  // The standard lets hardware_concurrency return 0 when the count is unknown, so the expectation
  // is raised to at least 1.
  const unsigned processors = std::max(std::thread::hardware_concurrency(), 1u);
  EXPECT_EQ(WorkerCount(0, 64), std::min(processors, 64u));
  EXPECT_EQ(WorkerCount(0, 1), 1u);
  EXPECT_EQ(WorkerCount(0, 0), 1u);
}

TEST(WorkerThreadsTest, StartsNumberedThreadsAndJoinsThem) {
  std::mutex mutex;
  std::set<unsigned> numbers;
  std::set<std::thread::id> ids;
  std::atomic<int> ended{0};
  {
    WorkerThreads threads;
    EXPECT_EQ(threads.Start(3,
                            [&](unsigned number) {
                              {
                                std::lock_guard lock(mutex);
                                numbers.insert(number);
                                ids.insert(std::this_thread::get_id());
                              }
                              ++ended;
                            }),
              3u);
    EXPECT_EQ(threads.Count(), 3u);
    // Numbering runs on across calls: the first Start gave 0, 1 and 2, so this thread gets 3 and
    // the returned total is 4.
    EXPECT_EQ(threads.Start(1,
                            [&](unsigned number) {
                              std::lock_guard lock(mutex);
                              numbers.insert(number);
                            }),
              4u)
        << "more may be started later";
    threads.Join();
    EXPECT_TRUE(threads.Empty());
    EXPECT_EQ(ended, 3);
  }
  EXPECT_EQ(numbers, (std::set<unsigned>{0, 1, 2, 3}));
  // Three, not four: the later thread records its number but not its id.
  EXPECT_EQ(ids.size(), 3u);
  EXPECT_EQ(ids.count(std::this_thread::get_id()), 0u);
}

TEST(WorkerThreadsTest, WhileRefusedNoThreadIsStarted) {
  std::atomic<int> ran{0};
  WorkerThreads threads;
  {
    // The inner block ends this guard's life before the second Start, which must succeed.
    const RefuseWorkerThreads refused;
    EXPECT_EQ(threads.Start(4, [&](unsigned) { ++ran; }), 0u);
    EXPECT_TRUE(threads.Empty());
  }
  EXPECT_EQ(threads.Start(2, [&](unsigned) { ++ran; }), 2u) << "once the refusal is over, they start";
  threads.Join();
  EXPECT_EQ(ran, 2);
}

TEST(WorkerThreadsTest, AnExceptionThatEscapesTheWorkEndsItsThreadAloneAndIsKept) {
  WorkerThreads threads;
  std::atomic<int> ended{0};
  threads.Start(3, [&ended](unsigned number) {
    // Of threads 0, 1 and 2 only number 1 throws, so ended reaches 2.
    if (number == 1) throw std::runtime_error("no more");
    ++ended;
  });
  threads.Join();
  EXPECT_EQ(ended, 2);
  ASSERT_TRUE(threads.Failure());
  EXPECT_THROW(std::rethrow_exception(threads.Failure()), std::runtime_error);
}

TEST(WorkerThreadsTest, AllocationsAreMadeToFailOnWorkerThreadsOnly) {
  const FailWorkerAllocations failing;
  EXPECT_NO_THROW(WorkerAllocates()) << "the caller's own thread";
  std::atomic<bool> threw{false};
  WorkerThreads threads;
  threads.Start(1, [&threw](unsigned) {
    // Caught inside the work, so the exception reaches the flag and does not escape the thread.
    try {
      WorkerAllocates();
    } catch (const std::bad_alloc&) {
      threw = true;
    }
  });
  threads.Join();
  EXPECT_TRUE(threw);
}

}  // namespace
}  // namespace ombrell
