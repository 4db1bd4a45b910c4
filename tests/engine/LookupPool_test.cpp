/*
 * Compares the entries a TLookupPool gives for a list of targets with what a TSearchFile reports
 * for the same paths on the calling thread. The shared check runs the direct searches first and
 * then takes from the pool by ascending index, once with worker threads and once while they are
 * refused. Other cases cover an empty list, destruction with targets pending and an allocation
 * failure in a worker.
 */
#include "engine/LookupPool.h"

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "platform/core/WorkerThreads.h"
#include "tests/support/TempDir.h"

namespace ombrell {
namespace {

using namespace std::chrono_literals;
using test::TempDir;

std::vector<TLookupEntry> take(TLookupPool& pool, std::size_t index) {
  std::vector<TLookupEntry> entries;
  // Take gives false when the wait ends without a result, so this polls in 50 ms steps. The index
  // must be below the target count: past the end Take gives false too, and the loop would not end.
  while (!pool.Take(index, entries, 50ms)) {
  }
  return entries;
}

// What one searcher on the calling thread reports for a target.
std::vector<TLookupEntry> lookUpHere(const std::string& target) {
  // Splits at the last slash: ".../all/" gives the folder ".../all" and an empty name, ".../all"
  // gives its parent and the name "all".
  const std::size_t cut = target.rfind('/');
  TSearchFile searcher;
  searcher.Directory = target.substr(0, cut);
  searcher.SearchName = target.substr(cut + 1);
  searcher.LiteralName = true;
  std::vector<TLookupEntry> entries;
  searcher.OnFind = [&](TSearchFile*, const std::string& Name, TSearchFileData Data, bool&) {
    entries.push_back(TLookupEntry{Name, Data});
  };
  searcher.Execute();
  return entries;
}

// Every target's entries, taken in order, are those one searcher on the calling thread reports.
void expectEntriesInTargetOrder() {
  TempDir dir;
  std::vector<std::string> targets;
  for (int k = 0; k < 600; ++k) {
    const std::string name = "d" + std::to_string(k % 5) + "/f" + std::to_string(k);
    // For k = 3, 10, 17 and so on the path lies below gone/, which is not created, so no entry is
    // expected. The other files hold k bytes, so entries given for the wrong target show in their
    // size.
    targets.push_back(k % 7 == 3 ? dir / ("gone/" + name) : dir.writeFile(name, std::string(k, 'x')));
    if (k == 100) {
      for (const char* inner : {"one", "two", "three", "four"})
        dir.writeFile(std::string("all/") + inner, inner);
      dir.makeDir("all/sub");
      targets.push_back(dir / "all/");  // the whole folder
      targets.push_back(dir / "all");   // the folder itself
    }
  }
  std::vector<std::vector<TLookupEntry>> expected;
  for (const std::string& target : targets)
    expected.push_back(lookUpHere(target));
  // The file of k == 100 has index 100, so the two folder targets pushed after it have 101 and
  // 102.
  ASSERT_EQ(expected[101].size(), 5u);  // four files and the subfolder
  ASSERT_EQ(expected[102].size(), 1u);
  ASSERT_TRUE(expected[102][0].Data.IsDirectory);
  ASSERT_TRUE(expected[3].empty());

  TLookupPool pool(targets, 4, 16);  // a small window: slots are reused many times
  for (std::size_t k = 0; k < targets.size(); ++k) {
    const std::vector<TLookupEntry> entries = take(pool, k);
    std::string().swap(targets[k]);  // as the run does: the workers are done with it
    ASSERT_EQ(entries.size(), expected[k].size()) << k;
    for (std::size_t e = 0; e < entries.size(); ++e) {
      EXPECT_EQ(entries[e].Name, expected[k][e].Name) << k;
      EXPECT_EQ(entries[e].Data.Size, expected[k][e].Data.Size) << k;
      EXPECT_EQ(entries[e].Data.IsDirectory, expected[k][e].Data.IsDirectory) << k;
      EXPECT_EQ(entries[e].Data.CreationTime, expected[k][e].Data.CreationTime) << k;
    }
  }
  std::vector<TLookupEntry> none;
  EXPECT_FALSE(pool.Take(targets.size(), none, 0ms));
}

TEST(LookupPoolTest, GivesEachTargetsEntriesInTargetOrder) {
  expectEntriesInTargetOrder();
}

TEST(LookupPoolTest, WithoutThreadsTheCallersThreadLooksTheTargetsUp) {
  const RefuseWorkerThreads refused;
  expectEntriesInTargetOrder();
}

TEST(LookupPoolTest, EmptyTargetListHasNothingToTake) {
  const std::vector<std::string> targets;
  TLookupPool pool(targets);
  std::vector<TLookupEntry> entries;
  EXPECT_FALSE(pool.Take(0, entries, 0ms));
}

TEST(LookupPoolTest, EndsWithWorkStillPending) {
  TempDir dir;
  // Far more targets than the window of 4096, so both pools are destroyed with lookups
  // outstanding.
  const std::vector<std::string> targets(50000, dir.writeFile("f", "x"));
  { TLookupPool untouched(targets, 8, 4096); }
  TLookupPool pool(targets, 8, 4096);
  EXPECT_EQ(take(pool, 0).size(), 1u);
  EXPECT_EQ(take(pool, 1).size(), 1u);
  // Leaving the scope must drop the rest and join the workers.
}

TEST(LookupPoolTest, AWorkerThatRunsOutOfMemoryEndsTheTakingWithItsError) {
  TempDir dir;
  const std::vector<std::string> targets(300, dir.writeFile("f", "x"));
  const FailWorkerAllocations failing;
  TLookupPool pool(targets, 4, 64);
  EXPECT_THROW(take(pool, 0), std::bad_alloc) << "no wait for a result that never comes";
  // The error is not used up by the first throw.
  EXPECT_THROW(take(pool, 1), std::bad_alloc);
}

}  // namespace
}  // namespace ombrell
