#include "platform/core/ToolkitThreads.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSemaphore>
#include <QThreadPool>
#include <filesystem>

namespace ombrell {
namespace {

int threadCount() {
  int count = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
    ++count;
  return count;
}

TEST(ToolkitThreadsTest, ThePoolsThreadsAreMadeAtOnceAndNoneLaterWhateverTheWork) {
  int argc = 1;
  char name[] = "test";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  PrepareToolkitThreads();
  QThreadPool* pool = QThreadPool::globalInstance();
  EXPECT_EQ(pool->expiryTimeout(), -1);
  EXPECT_EQ(pool->maxThreadCount(), 1);
  EXPECT_LE(pool->stackSize(), 512u * 1024u);
  const int made = threadCount();
  // More work than the pool has threads, as a fill in parts gives it: all done by the one made.
  constexpr int kParts = 8;
  QSemaphore done;
  for (int i = 0; i < kParts; ++i)
    pool->start([&done] { done.release(); });
  EXPECT_TRUE(done.tryAcquire(kParts, 5000));
  EXPECT_EQ(threadCount(), made) << "no thread made for the work";
  pool->waitForDone();
}

}  // namespace
}  // namespace ombrell
