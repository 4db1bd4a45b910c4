/*
 * Checks how waiting on a TPicturePool ends: with the error of a worker that could not allocate,
 * or with all files counted as done.
 */
#include "engine/PicturePool.h"

#include <gtest/gtest.h>

#include <new>
#include <vector>

#include "platform/core/WorkerThreads.h"

namespace ombrell {
namespace {

using namespace std::chrono_literals;

TEST(PicturePoolTest, AWorkerThatRunsOutOfMemoryEndsTheWaitWithItsError) {
  const std::vector<FileData> files(64, FileData{"/nowhere/picture.jpg", 0, FileIdentity{}});
  const FailWorkerAllocations failing;
  TPicturePool pool(files, nullptr, 2);
  ASSERT_EQ(pool.Threads(), 2u);
  const auto waitAll = [&pool] {
    while (!pool.Wait(20ms)) {
    }
  };
  EXPECT_THROW(waitAll(), std::bad_alloc) << "no wait for files that no one decodes";
}

TEST(PicturePoolTest, WithoutAFailureEveryFileIsDone) {
  const std::vector<FileData> files(64, FileData{"/nowhere/picture.jpg", 0, FileIdentity{}});
  TPicturePool pool(files, nullptr, 2);
  while (!pool.Wait(20ms)) {
  }
  // The 64 entries share one path that leads to no picture; each still counts as done, so both
  // counters reach 64.
  EXPECT_EQ(pool.Done(), files.size());
  EXPECT_EQ(pool.NotPictures(), files.size());
}

}  // namespace
}  // namespace ombrell
