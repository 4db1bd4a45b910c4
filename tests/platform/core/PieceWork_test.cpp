#include "platform/core/PieceWork.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/core/WorkerThreads.h"

namespace ombrell {
namespace {

TEST(PieceWorkTest, EveryItemIsWorkedOnceWithOrWithoutThreads) {
  for (const bool threads : {true, false}) {
    SCOPED_TRACE(threads ? "worker threads" : "none to be had");
    std::optional<RefuseWorkerThreads> refuse;
    if (!threads) refuse.emplace();
    for (const std::size_t count : {0u, 1u, 999u, 1000u, 100'001u}) {
      std::vector<std::atomic<int>> done(count);
      WorkInPieces(count, 1000, [&done](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i)
          done[i].fetch_add(1);
      });
      for (std::size_t i = 0; i < count; ++i)
        ASSERT_EQ(done[i].load(), 1) << count << " items, item " << i;
    }
  }
}

TEST(PieceWorkTest, AnErrorInAPieceIsThrownWhenTheOthersHaveStopped) {
  std::atomic<int> running{0};
  std::atomic<int> pieces{0};
  std::atomic<bool> thrown{false};
  // So many pieces that the others never get through all of them while the error is on its way
  // out, however slowly (the sanitizer unwinds slowly); without the stop they would.
  constexpr std::size_t kItems = 1'000'000'000;
  EXPECT_THROW(WorkInPieces(kItems, 10,
                            [&](std::size_t begin, std::size_t) {
                              ++running;
                              ++pieces;
                              if (begin == 5000) {
                                thrown = true;
                                throw std::runtime_error("piece");
                              }
                              // The pieces after it wait for it: a thread that takes it late
                              // on a busy machine does not let the others do all the work.
                              while (begin > 5000 && !thrown)
                                std::this_thread::yield();
                              --running;
                            }),
               std::runtime_error);
  EXPECT_EQ(running.load(), 1) << "only the piece that threw did not finish";
  EXPECT_LT(pieces.load(), static_cast<int>(kItems / 10)) << "the pieces after it were dropped";
}

}  // namespace
}  // namespace ombrell
