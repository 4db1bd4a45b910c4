#include "engine/ContentPool.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/TempDir.h"

namespace ombrell {
namespace {

using namespace std::chrono_literals;
using test::TempDir;

TContentResult take(TContentPool& pool, std::size_t index) {
  TContentResult result;
  while (!pool.Take(index, result, 50ms)) {
  }
  return result;
}

TEST(ContentPoolTest, GivesEveryFilesDigestByIndex) {
  TempDir dir;
  std::vector<std::string> contents;
  TContentPool pool(1024, 4);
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
  }
  EXPECT_FALSE(take(pool, contents.size()).Opened);
}

TEST(ContentPoolTest, TakeOfAnIndexNotSubmittedReturnsAtOnce) {
  TContentPool pool(64, 1);
  TContentResult result;
  EXPECT_FALSE(pool.Take(0, result, 0ms));
}

TEST(ContentPoolTest, EndsWithWorkStillQueued) {
  TempDir dir;
  const std::string path = dir.writeFile("f", std::string(100000, 'x'));
  TContentPool pool(65536, 2);
  for (int k = 0; k < 5000; ++k)
    pool.Submit(path, 100000);
  // Leaving the scope must drop the queue and join the workers.
}

}  // namespace
}  // namespace ombrell
