#include "engine/WholeFilePool.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <filesystem>

#include "engine/EqualGroups.h"
#include "tests/engine/WholeFile_Fixture.h"

namespace ombrell {
namespace {

using namespace std::chrono_literals;
using test::NearCopies;
using test::TempDir;

std::vector<FileData> tableOf(const std::vector<std::string>& paths) {
  std::vector<FileData> table;
  for (const std::string& path : paths)
    table.push_back(FileData{path, static_cast<int64_t>(std::filesystem::file_size(path)), 0});
  return table;
}

std::vector<uint32_t> classesOf(const std::vector<FileData>& table, const TWholeFileLimits& limits) {
  TWholeFilePool pool(table, limits);
  while (!pool.Wait(50ms)) {
  }
  EXPECT_FALSE(pool.Unopened());
  EXPECT_EQ(pool.BytesRead(), pool.BytesPlanned());
  return pool.TakeClasses();
}

struct Bounds {
  const char* name;
  TWholeFileLimits limits;
};

// Small bounds reach, with small files, every way a group is read: side by side, cut by leading
// blocks kept in memory or by their digests, then by digests of the rest, then against one file
// a batch at a time.
const Bounds kBounds[] = {
    {"defaults", TWholeFileLimits{}},
    {"few descriptors", TWholeFileLimits{2, 16, 64, 2 * 4096, 2 * 4}},
    {"few descriptors, little memory", TWholeFileLimits{2, 16, 64, 2 * 64, 2 * 3}},
    {"one worker, two descriptors", TWholeFileLimits{1, 8, 8, 64, 2}},
};

TEST(WholeFilePoolTest, ClassesAreExactlyTheFilesOfEqualBytes) {
  for (const Bounds& bounds : kBounds) {
    for (uint64_t seed = 1; seed <= 4; ++seed) {
      const TWholeFileLimits& limits = bounds.limits;
      NearCopies files(seed, limits.LeadingBlock, limits.LargestChunk, seed % 2 == 0 ? 12 : 3);
      EXPECT_EQ(classesOf(tableOf(files.paths), limits), files.ReferenceClasses())
          << bounds.name << ", seed " << seed;
    }
  }
}

TEST(WholeFilePoolTest, AFileWhoseLengthChangedJoinsNoClass) {
  for (const Bounds& bounds : kBounds) {
    NearCopies files(7, bounds.limits.LeadingBlock, bounds.limits.LargestChunk, 12);
    const std::vector<FileData> table = tableOf(files.paths);
    // After the look-up, a file read in one piece grows, and of the files read in several pieces
    // one grows and one shrinks. The first file of a class is the one the others are compared
    // with, so all are chosen among those.
    const std::vector<uint32_t> before = files.ReferenceClasses();
    const auto firstOfAClass = [&](auto longer) {
      for (std::size_t k = 0; k < table.size(); ++k) {
        const auto size = static_cast<std::size_t>(table[k].Size);
        if (before[k] == k && (size > bounds.limits.LeadingBlock) == longer) return k;
      }
      ADD_FAILURE() << "no such class";
      return std::size_t{0};
    };
    const std::vector<std::size_t> changed = {firstOfAClass(false), firstOfAClass(true)};
    const std::size_t shrinking = [&] {
      for (std::size_t k = changed[1] + 1; k < table.size(); ++k)
        if (before[k] == k && static_cast<std::size_t>(table[k].Size) > bounds.limits.LeadingBlock) return k;
      return changed[1];
    }();
    std::vector<std::size_t> all = changed;
    all.push_back(shrinking);
    const std::vector<uint32_t> expected = files.ReferenceClasses(all);
    for (const std::size_t k : changed)
      std::filesystem::resize_file(table[k].FilePath, static_cast<uintmax_t>(table[k].Size + 1));
    std::filesystem::resize_file(table[shrinking].FilePath,
                                 static_cast<uintmax_t>(table[shrinking].Size - 1));
    EXPECT_EQ(classesOf(table, bounds.limits), expected) << bounds.name;
  }
}

TEST(WholeFilePoolTest, OnlyFilesThatShareTheirSizeAreOpened) {
  TempDir dir;
  std::vector<FileData> table = {
      {dir.writeFile("a", "same"), 4, 0, {}},
      {dir / "gone-alone", 9, 0, {}},  // the only file of its size: never opened
      {dir.writeFile("b", "same"), 4, 0, {}},
      {dir / "gone-empty", 0, 0, {}},  // empty files are equal without a read
      {dir.writeFile("e"), 0, 0, {}},
  };
  EXPECT_EQ(classesOf(table, {}), (std::vector<uint32_t>{0, kNoGroup, 0, 3, 3}));

  table.push_back({dir / "gone", 4, 0, {}});
  TWholeFilePool pool(table, {});
  while (!pool.Wait(50ms)) {
  }
  EXPECT_EQ(pool.Unopened(), 5u);
}

TEST(WholeFilePoolTest, PlansTheBytesOfTheFilesThatShareTheirSize) {
  TempDir dir;
  const std::vector<FileData> table = {{dir.writeFile("a", "xyz"), 3, 0, {}},
                                       {dir.writeFile("b", "12345"), 5, 0, {}},
                                       {dir.writeFile("c", "xyw"), 3, 0, {}},
                                       {dir.writeFile("d", "xyz"), 3, 0, {}}};
  TWholeFilePool pool(table, {});
  while (!pool.Wait(50ms)) {
  }
  EXPECT_EQ(pool.BytesPlanned(), 9);
  EXPECT_EQ(pool.BytesRead(), 9);
  EXPECT_EQ(pool.TakeClasses(), (std::vector<uint32_t>{0, kNoGroup, kNoGroup, 0}));
}

// Lowers the soft descriptor limit for as long as it lives.
class OpenFileLimitScope {
 public:
  explicit OpenFileLimitScope(rlim_t soft) {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    struct rlimit lowered = saved_;
    lowered.rlim_cur = soft;
    ::setrlimit(RLIMIT_NOFILE, &lowered);
  }
  ~OpenFileLimitScope() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
  OpenFileLimitScope(const OpenFileLimitScope&) = delete;
  OpenFileLimitScope& operator=(const OpenFileLimitScope&) = delete;

 private:
  struct rlimit saved_ {};
};

TEST(WholeFilePoolTest, ALowDescriptorLimitIsNotTakenForAnUnopenableFile) {
  TempDir dir;
  std::vector<std::string> paths;
  for (int size = 1; size <= 8; ++size)  // eight groups that eight workers would read side by side
    for (int copy = 0; copy < 32; ++copy)
      paths.push_back(
          dir.writeFile(std::to_string(size) + "-" + std::to_string(copy), std::string(size, 'x')));
  const std::vector<FileData> table = tableOf(paths);
  const OpenFileLimitScope limit(96);
  TWholeFileLimits limits;
  limits.Threads = 8;
  const std::vector<uint32_t> classes = classesOf(table, limits);
  for (std::size_t k = 0; k < classes.size(); ++k)
    EXPECT_EQ(classes[k], k / 32 * 32) << k;
}

}  // namespace
}  // namespace ombrell
