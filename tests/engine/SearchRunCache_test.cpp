// A whole-file run with the verdict cache while files are rewritten in place between the walk and
// their read: a file read for the others of its class stands for them only while it is the file
// the walk found, and nothing read from a rewritten file is recorded as the walk found it.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/SearchRun.h"
#include "engine/VerdictCache.h"
#include "platform/core/FileIdentity.h"
#include "tests/support/ReadWatch.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

namespace ombrell {
namespace {

using test::TempDir;
using Groups = std::set<std::set<std::string>>;

class PhaseHost : public TSearchHost, public TProgressDisplay {
 public:
  std::function<void(int phase)> onPhase;  // called as each phase begins: 1 search, 2 copy, 3 compare
  void SetRunning(bool) override {}
  void SetBusyCursor(bool) override {}
  void Pump() override {}
  void SetMax(int64_t) override {
    if (onPhase) onPhase(++phase_);
  }
  void SetPosition(int64_t) override {}
  void NewRun() { phase_ = 0; }

 private:
  int phase_ = 0;
};

std::string bytesOf(char seed) {
  std::string bytes(300, seed);
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<char>(seed + static_cast<char>(i * 7));
  return bytes;
}

// Writes bytes over the file's own, its size kept.
void rewriteInPlace(const std::string& path, const std::string& bytes) {
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  ASSERT_TRUE(file.is_open()) << path;
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class SearchRunCacheTest : public ::testing::Test {
 protected:
  SearchRunCacheTest() {
    run.CacheOptions.Folder = cacheDir.path();
    run.CacheOptions.SettleNanoseconds = 0;  // the tests wait for the clock instead
    run.CacheOptions.LockWait = std::chrono::milliseconds(300);
  }

  std::vector<std::string> settledFiles(const std::vector<std::pair<std::string, char>>& files) {
    std::vector<std::string> paths;
    for (const auto& [name, seed] : files)
      paths.push_back(dir.writeFile(name, bytesOf(seed)));
    EXPECT_TRUE(test::awaitClockPastChanges(dir.path(), paths));
    return paths;
  }

  // The content groups of a whole-file run over targets, in the order given.
  Groups search(const std::vector<std::string>& targets, std::vector<std::string>* read = nullptr) {
    TSearchInputs inputs;
    inputs.Targets = targets;
    inputs.Mode = smContentMatch;
    inputs.WholeFile = true;
    inputs.UseCache = true;
    test::ReadWatch watch({dir.path()});
    host.NewRun();
    TResultRows rows;
    run.Execute(inputs, host, host, rows);
    run.VerdictCache.Settle(host);  // what the run proved is written by now
    if (read) *read = watch.Take();
    std::map<int32_t, std::set<std::string>> byNumber;
    for (std::size_t row = 0; row < rows.Count(); ++row)
      byNumber[rows.DataNo(row)].insert(std::string(rows.Caption(row)));
    Groups groups;
    for (auto& [number, paths] : byNumber)
      groups.insert(paths);
    return groups;
  }

  // What the store says now of the file in the state given (Run 0: nothing).
  TCachedClass storedClassOf(const std::string& path, const FileIdentity& identity) {
    VerdictStore store;
    EXPECT_TRUE(store.Open(cacheDir.path(), std::chrono::milliseconds(300)));
    TCacheRun cache(store, run.CacheOptions);
    const std::optional<StoredKey> key = cache.KeyOf(path, identity);
    EXPECT_TRUE(key) << path;
    return key ? cache.ClassOf(*key, identity) : TCachedClass{};
  }

  TempDir dir;
  TempDir cacheDir;
  TSearchRun run;
  PhaseHost host;
};

TEST_F(SearchRunCacheTest, AFileReadForItsClassRewrittenBeforeItsReadStandsForNoneAndIsNotRecorded) {
  // s and f hold one content, g another; s is the file read for the class of s and f.
  const std::vector<std::string> files = settledFiles({{"s", 'a'}, {"f", 'a'}, {"g", 'b'}, {"n", 'c'}});
  const std::string &s = files[0], &f = files[1], &g = files[2], &n = files[3];
  ASSERT_EQ(search({s, f, g}), (Groups{{s, f}}));
  const FileIdentity walked = *CurrentIdentity(s);
  const TCachedClass before = storedClassOf(s, walked);
  ASSERT_NE(before.Run, 0);

  // n is new, so the group of s, f and g is read, s for f; s takes g's bytes once the walk has
  // found it as the first run did.
  host.onPhase = [&](int phase) {
    if (phase == 2) rewriteInPlace(s, bytesOf('b'));
  };
  std::vector<std::string> read;
  EXPECT_EQ(search({s, f, g, n}, &read), (Groups{{s, g}}));
  EXPECT_TRUE(std::find(read.begin(), read.end(), f) != read.end()) << "f is compared after all";
  EXPECT_EQ(storedClassOf(s, walked), before) << "nothing read from s now is said of s as the walk found it";

  host.onPhase = {};
  EXPECT_EQ(search({f, g}), Groups{}) << "the next run finds f and g apart";
  EXPECT_EQ(search({s, f, g}), (Groups{{s, g}}));
}

TEST_F(SearchRunCacheTest, AFileRewrittenBeforeItsReadInAGroupReadWholeIsNotRecorded) {
  const std::vector<std::string> files = settledFiles({{"a", 'a'}, {"x", 'a'}, {"b", 'b'}});
  const std::string &a = files[0], &x = files[1], &b = files[2];
  const FileIdentity walked = *CurrentIdentity(x);
  host.onPhase = [&](int phase) {
    if (phase == 2) rewriteInPlace(x, bytesOf('b'));
  };
  EXPECT_EQ(search(files), (Groups{{x, b}}));
  EXPECT_EQ(storedClassOf(x, walked).Run, 0) << "x as the walk found it held a's bytes, not b's";
  EXPECT_NE(storedClassOf(a, *CurrentIdentity(a)).Run, 0) << "the files as walked are recorded";
  EXPECT_NE(storedClassOf(b, *CurrentIdentity(b)).Run, 0);
}

// A file written through a shared memory map may take other bytes with its size and times as
// they are, until the kernel has written its changed pages back: the cache keeps no verdict of a
// file changed within twice that time.
TEST_F(SearchRunCacheTest, FilesChangedWithinTheKernelsWriteBackTimeAreReadAgain) {
  const std::vector<std::string> files = settledFiles({{"f", 'a'}, {"g", 'a'}});
  ASSERT_TRUE(test::awaitClockPastChanges(dir.path(), files, 1'000'000'000));  // the clock's grain
  for (const auto& [window, readAgain] : {std::pair{"6000", true}, std::pair{"0", false}}) {
    SCOPED_TRACE(window);
    const test::ScopedEnv kernel("OMBRELL_DIRTY_PAGE_WINDOW_CENTISECS", window);
    run.VerdictCache.Clear(run.CacheOptions, host);
    run.CacheOptions.SettleNanoseconds = DefaultSettleNanoseconds();
    ASSERT_EQ(search(files), (Groups{{files[0], files[1]}}));
    std::vector<std::string> read;
    ASSERT_EQ(search(files, &read), (Groups{{files[0], files[1]}}));
    EXPECT_EQ(read.size(), readAgain ? 2u : 0u);
  }
}

}  // namespace
}  // namespace ombrell
