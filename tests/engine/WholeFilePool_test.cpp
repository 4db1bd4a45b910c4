#include "engine/WholeFilePool.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>

#include "engine/EqualGroups.h"
#include "tests/engine/WholeFile_Fixture.h"
#include "tests/support/OpenDescriptors.h"
#include "tests/support/Unprivileged.h"

namespace ombrell {
namespace {

using namespace std::chrono_literals;
using test::NearCopies;
using test::TempDir;

std::vector<FileData> tableOf(const std::vector<std::string>& paths) {
  std::vector<FileData> table;
  for (const std::string& path : paths)
    table.push_back(
        FileData{path, 0, FileIdentity{.size = static_cast<int64_t>(std::filesystem::file_size(path))}});
  return table;
}

void waitFor(TWholeFilePool& pool) {
  while (!pool.Wait(50ms)) {
  }
}

std::vector<uint32_t> classesOf(const std::vector<FileData>& table, const TWholeFileLimits& limits,
                                TReadHook beforeRead = {}) {
  TWholeFilePool pool(table, limits, std::move(beforeRead));
  waitFor(pool);
  for (const TUnreadFile& unread : pool.TakeUnread())
    ADD_FAILURE() << "unread " << table[unread.Index].FilePath << ": " << unread.Error;
  EXPECT_EQ(pool.BytesRead(), pool.BytesPlanned());
  return pool.TakeClasses();
}

// Every read of every file, as (table index, offset).
class ReadLog {
 public:
  TReadHook Hook() {
    return [this](uint32_t index, uint64_t offset) {
      std::lock_guard lock(mutex_);
      reads_.emplace_back(index, offset);
    };
  }
  std::vector<std::pair<uint32_t, uint64_t>> Reads() const { return reads_; }
  // The offsets read of one file, in ascending order, each once.
  std::vector<uint64_t> OffsetsOf(uint32_t index) const {
    std::set<uint64_t> offsets;
    for (const auto& [k, offset] : reads_)
      if (k == index) offsets.insert(offset);
    return {offsets.begin(), offsets.end()};
  }
  // The offsets a file was read at more than once.
  std::vector<uint64_t> RereadOffsetsOf(uint32_t index) const {
    std::map<uint64_t, int> times;
    for (const auto& [k, offset] : reads_)
      if (k == index) ++times[offset];
    std::vector<uint64_t> again;
    for (const auto& [offset, count] : times)
      if (count > 1) again.push_back(offset);
    return again;
  }
  // A read of a file at an offset it was read at before.
  bool AnyReadTwice() const {
    std::set<std::pair<uint32_t, uint64_t>> seen;
    for (const auto& read : reads_)
      if (!seen.insert(read).second) return true;
    return false;
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<uint32_t, uint64_t>> reads_;
};

constexpr int64_t kNoTeams = INT64_MAX;

TWholeFileLimits limitsOf(unsigned threads, std::size_t leading, std::size_t chunk, std::size_t buffers,
                          std::size_t files, int64_t teamBytes = kNoTeams, uint64_t cacheBytes = 0) {
  return TWholeFileLimits{threads, leading, chunk, buffers, files, teamBytes, cacheBytes};
}

struct Bounds {
  const char* name;
  TWholeFileLimits limits;
};

// Small bounds reach, with small files, every way a group is read: by one worker or by all
// together, its members kept open or opened for every read, with buffers for every chunk of a
// round or too few, so that some chunks wait for another pass.
const Bounds kBounds[] = {
    {"defaults", TWholeFileLimits{}},
    {"alone, few descriptors", limitsOf(2, 16, 64, 2 * 4096, 2 * 4)},
    {"alone, few descriptors, little memory", limitsOf(2, 16, 64, 2 * 64, 2 * 3)},
    {"one worker, one descriptor", limitsOf(1, 8, 8, 64, 1)},
    {"together", limitsOf(4, 16, 64, 64 << 10, 256, 0)},
    {"together, few descriptors", limitsOf(3, 16, 64, 8 << 10, 6, 0)},
    {"together, little memory", limitsOf(4, 16, 32, 300, 256, 0)},
    {"together, read through the cache", limitsOf(3, 16, 64, 64 << 10, 256, 0, 1)},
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
        const auto size = static_cast<std::size_t>(table[k].Size());
        if (before[k] == k && (size > bounds.limits.LeadingBlock) == longer) return k;
      }
      ADD_FAILURE() << "no such class";
      return std::size_t{0};
    };
    const std::vector<std::size_t> changed = {firstOfAClass(false), firstOfAClass(true)};
    const std::size_t shrinking = [&] {
      for (std::size_t k = changed[1] + 1; k < table.size(); ++k)
        if (before[k] == k && static_cast<std::size_t>(table[k].Size()) > bounds.limits.LeadingBlock)
          return k;
      return changed[1];
    }();
    std::vector<std::size_t> all = changed;
    all.push_back(shrinking);
    const std::vector<uint32_t> expected = files.ReferenceClasses(all);
    for (const std::size_t k : changed)
      std::filesystem::resize_file(table[k].FilePath, static_cast<uintmax_t>(table[k].Size() + 1));
    std::filesystem::resize_file(table[shrinking].FilePath,
                                 static_cast<uintmax_t>(table[shrinking].Size() - 1));
    EXPECT_EQ(classesOf(table, bounds.limits), expected) << bounds.name;
  }
}

// One size group: 13 copies of one content, 6 of another, 2 alone; and three copies of another
// size, each read several chunks at a time, so that a member may change after the others were
// compared with its chunks.
struct ChangingGroup {
  TempDir dir;
  std::vector<std::string> paths;
  std::vector<std::string> contents;

  explicit ChangingGroup(std::size_t size) {
    const auto bytes = [](std::size_t count, char seed) {
      std::string s(count, '\0');
      for (std::size_t i = 0; i < count; ++i)
        s[i] = static_cast<char>(seed + i * 7 + i / 13);
      return s;
    };
    const std::string many = bytes(size, 1);
    const std::string some = bytes(size, 2);
    std::string late = many;
    late.back() ^= 1;
    const std::string three = bytes(size * 3, 3);
    const std::vector<const std::string*> order = {&three, &some, &many, &many, &late, &many, &three, &some,
                                                   &many,  &many, &some, &many, &many, &many, &some,  &many,
                                                   &three, &many, &some, &many, &many, &some, &many,  &many};
    for (std::size_t k = 0; k < order.size(); ++k) {
      contents.push_back(*order[k]);
      paths.push_back(dir.writeFile("f" + std::to_string(k), contents.back()));
    }
    contents.push_back(bytes(size, 4));  // alone
    paths.push_back(dir.writeFile("alone", contents.back()));
  }

  // Classes by content, leaving out file `left`.
  std::vector<uint32_t> ClassesWithout(std::size_t left) const {
    std::map<std::string, std::vector<uint32_t>> byBytes;
    for (uint32_t k = 0; k < contents.size(); ++k)
      if (k != left) byBytes[contents[k]].push_back(k);
    std::vector<uint32_t> classes(contents.size(), kNoGroup);
    for (const auto& [bytes, members] : byBytes)
      if (members.size() >= 2)
        for (const uint32_t k : members)
          classes[k] = members.front();
    return classes;
  }

  void Restore(std::size_t k) const { dir.writeFile("f" + std::to_string(k), contents[k]); }
};

enum class Change { Shrink, Grow, Flip, FlipBeforeReadAgain };

// Changes file k just before it is read at offset: cut there, one byte more at its end (seen by
// the read of its last chunk), or the byte there flipped.
void change(const std::string& path, Change how, uint64_t offset, uint64_t size) {
  switch (how) {
    case Change::Shrink:
      std::filesystem::resize_file(path, offset);
      break;
    case Change::Grow:
      std::filesystem::resize_file(path, size + 1);
      break;
    case Change::Flip:
    case Change::FlipBeforeReadAgain: {
      std::string bytes = test::fileContents(path);
      bytes[offset] ^= 0x40;
      std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
      break;
    }
  }
}

TEST(WholeFilePoolTest, AMemberThatChangesDuringTheRunLeavesOnlyItsOwnClass) {
  const Bounds bounds[] = {
      {"alone, kept open", limitsOf(1, 16, 64, 64 << 10, 256)},
      {"alone, opened for every read", limitsOf(2, 16, 64, 64 << 10, 2 * 3)},
      {"together, kept open", limitsOf(2, 16, 64, 64 << 10, 256, 0)},
      {"together, opened for every read", limitsOf(4, 16, 64, 64 << 10, 12, 0)},
      {"together, little memory", limitsOf(3, 16, 32, 400, 256, 0)},
      {"alone, room for one chunk", limitsOf(1, 16, 32, 3 * 33, 256)},
  };
  const std::size_t size = 16 + 3 * 64 + 9;
  ChangingGroup group(size);
  const std::vector<FileData> table = tableOf(group.paths);
  bool readAgain = false;
  for (const Bounds& b : bounds) {
    // Where each file is read, when none changes.
    ReadLog plain;
    ASSERT_EQ(classesOf(table, b.limits, plain.Hook()), group.ClassesWithout(SIZE_MAX)) << b.name;
    for (uint32_t k = 0; k + 1 < table.size(); ++k) {
      const std::vector<uint64_t> offsets = plain.OffsetsOf(k);
      const std::vector<uint64_t> again = plain.RereadOffsetsOf(k);
      readAgain |= !again.empty();
      ASSERT_FALSE(offsets.empty()) << b.name << ", file " << k;
      for (const Change how : {Change::Shrink, Change::Grow, Change::Flip, Change::FlipBeforeReadAgain}) {
        // Growth shows at the end; the other changes at each place the file is read, or read
        // again where its chunk was kept by hash alone.
        const std::vector<uint64_t> moments = how == Change::Grow ? std::vector<uint64_t>{offsets.back()}
                                              : how == Change::FlipBeforeReadAgain ? again
                                                                                   : offsets;
        for (const uint64_t moment : moments) {
          bool changed = false;
          int reads = 0;
          const TReadHook hook = [&](uint32_t index, uint64_t offset) {
            if (index != k || offset != moment || changed) return;
            if (how == Change::FlipBeforeReadAgain && reads++ == 0) return;
            changed = true;
            change(table[k].FilePath, how, offset, static_cast<uint64_t>(table[k].Size()));
          };
          TWholeFilePool pool(table, b.limits, hook);
          waitFor(pool);
          EXPECT_TRUE(changed);
          EXPECT_TRUE(pool.TakeUnread().empty());
          EXPECT_EQ(pool.BytesRead(), pool.BytesPlanned());
          EXPECT_EQ(pool.TakeClasses(), group.ClassesWithout(k))
              << b.name << ": file " << k << " changed (" << static_cast<int>(how) << ") before its read at "
              << moment;
          // The others were compared to the end; a file that changed its length has no proof (one
          // that changed a byte was compared as it was read, and its change time tells the rest).
          std::vector<uint8_t> proven = pool.TakeProven();
          if (how == Change::Shrink || how == Change::Grow) {
            EXPECT_EQ(proven[k], 0) << b.name << ": file " << k;
          }
          proven[k] = 1;
          EXPECT_EQ(proven, std::vector<uint8_t>(table.size(), 1)) << b.name << ": file " << k;
          group.Restore(k);
        }
      }
    }
  }
  EXPECT_TRUE(readAgain) << "no bounds left chunks without their bytes";
}

TEST(WholeFilePoolTest, AFileReplacedDuringTheRunIsAnotherFile) {
  // Opened for every read, a member is checked to be the file it was at its first read; one put
  // in its place, even with the same bytes, has not been compared from the start.
  TempDir dir;
  const std::string bytes(100, 'b');
  const std::vector<std::string> paths = {dir.writeFile("a", bytes), dir.writeFile("b", bytes),
                                          dir.writeFile("c", bytes)};
  const std::vector<FileData> table = tableOf(paths);
  bool replaced = false;
  const TReadHook hook = [&](uint32_t index, uint64_t offset) {
    if (index != 1 || offset == 0 || replaced) return;
    replaced = true;
    const std::string copy = dir.writeFile("copy", bytes);
    std::filesystem::rename(copy, paths[1]);
  };
  EXPECT_EQ(classesOf(table, limitsOf(1, 16, 16, 4096, 1), hook), (std::vector<uint32_t>{0, kNoGroup, 0}));
  EXPECT_TRUE(replaced);
}

using test::OpenFileLimitScope;

TEST(WholeFilePoolTest, AThousandMembersUnderALowDescriptorLimitAreEachReadOnce) {
  // One size: 40 classes of 20 files, all alike in their leading block and apart after it, but
  // for classes 0 and 1, which differ only in the last byte; and files alone among them.
  TempDir dir;
  const std::size_t size = 3 * 4096 + 100;
  std::vector<std::string> paths;
  std::vector<uint32_t> expected;
  std::map<uint32_t, uint32_t> firstOf;
  for (uint32_t k = 0; k < 1000; ++k) {
    const uint32_t content = k * 7 % 50;  // 20 files each; 40 and above: one file alone each
    std::string bytes(size, 'x');
    if (content == 1) bytes.back() = 'y';
    if (content > 1) bytes.replace(4096 + content, 8, std::to_string(content < 40 ? content : 1000 + k));
    paths.push_back(dir.writeFile("f" + std::to_string(k), bytes));
    if (content < 40) firstOf.emplace(content, k);
    expected.push_back(content < 40 ? firstOf[content] : kNoGroup);
  }
  const std::vector<FileData> table = tableOf(paths);
  const auto before = static_cast<std::size_t>(test::openDescriptorCount());
  const std::size_t budget = (before + 64) / 4;  // a quarter for the comparison
  const OpenFileLimitScope limit(before + 64);
  for (const TWholeFileLimits& limits : {limitsOf(4, 4096, 4096, 64 << 20, 256, 0), TWholeFileLimits{}}) {
    ReadLog log;
    std::mutex mutex;
    std::size_t most = 0;
    const TReadHook hook = [&](uint32_t index, uint64_t offset) {
      std::lock_guard lock(mutex);
      log.Hook()(index, offset);
      most = std::max(
          most, static_cast<std::size_t>(test::openDescriptorCount()) - 1);  // less the one that lists them
    };
    EXPECT_EQ(classesOf(table, limits, hook), expected);
    EXPECT_FALSE(log.AnyReadTwice());
    EXPECT_LE(most, before + budget);
  }
}

TEST(WholeFilePoolTest, UnreadableFilesAreReportedAndLeftOutAndTheRestIsCompared) {
  if (test::rerunWithoutRootRights()) return;  // root reads every file
  TempDir dir;
  std::vector<std::string> paths = {dir.writeFile("a", "same"), dir.writeFile("locked", "same"),
                                    dir.writeFile("b", "same"), dir.writeFile("c", "othr"),
                                    dir.writeFile("d", "othr"), dir.writeFile("e0"),
                                    dir.writeFile("e1"),        dir.writeFile("e2")};
  ASSERT_EQ(::chmod(paths[1].c_str(), 0200), 0);
  ASSERT_EQ(::chmod(paths[6].c_str(), 0), 0);
  std::vector<FileData> table = tableOf(paths);
  table.push_back({dir / "gone", 0, {.size = 4}});
  for (const Bounds& bounds : kBounds) {
    TWholeFilePool pool(table, bounds.limits);
    waitFor(pool);
    EXPECT_EQ(pool.TakeUnread(), (std::vector<TUnreadFile>{{1, EACCES}, {6, EACCES}, {8, ENOENT}}))
        << bounds.name;
    EXPECT_EQ(pool.BytesRead(), pool.BytesPlanned()) << bounds.name;
    EXPECT_EQ(pool.TakeClasses(), (std::vector<uint32_t>{0, kNoGroup, 0, 3, 3, 5, kNoGroup, 5, kNoGroup}))
        << bounds.name;
    EXPECT_EQ(pool.TakeProven(), (std::vector<uint8_t>{1, 0, 1, 1, 1, 1, 0, 1, 0})) << bounds.name;
  }
}

TEST(WholeFilePoolTest, AFileWhoseSizeReadsZeroIsEmptyOnlyWhenItsReadGivesNoByte) {
  TempDir dir;
  const std::vector<FileData> table = {
      {dir.writeFile("e0"), 0, {.size = 0}}, {"/proc/self/status", 0, {.size = 0}},
      {"/proc/cpuinfo", 0, {.size = 0}},     {dir.writeFile("e1"), 0, {.size = 0}},
      {"/proc/self/status", 0, {.size = 0}}, {dir.writeFile("x"), 0, {.size = 0}}};
  ASSERT_EQ(std::filesystem::file_size("/proc/self/status"), 0u) << "a pseudo-file that looks empty";
  EXPECT_EQ(classesOf(table, {}), (std::vector<uint32_t>{0, kNoGroup, kNoGroup, 0, kNoGroup, 0}));
  // Without a second empty file, the one left is in no class.
  const std::vector<FileData> one = {table[0], table[1]};
  EXPECT_EQ(classesOf(one, {}), (std::vector<uint32_t>{kNoGroup, kNoGroup}));
}

TEST(WholeFilePoolTest, PlansTheBytesOfTheFilesThatShareTheirSize) {
  TempDir dir;
  const std::vector<FileData> table = {{dir.writeFile("a", "xyz"), 0, {.size = 3}},
                                       {dir.writeFile("b", "12345"), 0, {.size = 5}},
                                       {dir.writeFile("c", "xyw"), 0, {.size = 3}},
                                       {dir.writeFile("d", "xyz"), 0, {.size = 3}},
                                       {dir / "alone", 0, {.size = 9}}};  // never opened
  TWholeFilePool pool(table, {});
  waitFor(pool);
  EXPECT_EQ(pool.BytesPlanned(), 9);
  EXPECT_EQ(pool.BytesRead(), 9);
  EXPECT_TRUE(pool.TakeUnread().empty());
  EXPECT_EQ(pool.TakeClasses(), (std::vector<uint32_t>{0, kNoGroup, kNoGroup, 0, kNoGroup}));
  // c's bytes are its own, which is proven too; b and the file alone in its size were not read.
  EXPECT_EQ(pool.TakeProven(), (std::vector<uint8_t>{1, 0, 1, 1, 0}));
}

TEST(WholeFilePoolTest, FilesLeftOutAreNeitherReadNorCountedAmongTheirSize) {
  TempDir dir;
  const std::vector<FileData> table = {
      {dir.writeFile("a", "xyz"), 0, {.size = 3}},   {dir.writeFile("b", "xyz"), 0, {.size = 3}},
      {dir.writeFile("c", "xyz"), 0, {.size = 3}},   {dir.writeFile("d", "12345"), 0, {.size = 5}},
      {dir.writeFile("e", "12345"), 0, {.size = 5}}, {dir.writeFile("e0"), 0, {.size = 0}},
      {dir.writeFile("e1"), 0, {.size = 0}}};
  ReadLog log;
  TWholeFilePool pool(table, {}, log.Hook(), {1, 0, 1, 1, 0, 1, 1});
  waitFor(pool);
  EXPECT_EQ(pool.BytesPlanned(), 6);
  EXPECT_EQ(pool.TakeClasses(), (std::vector<uint32_t>{0, kNoGroup, 0, kNoGroup, kNoGroup, 5, 5}));
  EXPECT_EQ(pool.TakeProven(), (std::vector<uint8_t>{1, 0, 1, 0, 0, 1, 1})) << "d is left alone in its size";
  for (const auto& [index, offset] : log.Reads())
    EXPECT_TRUE(index != 1 && index != 3 && index != 4) << "read " << index;
}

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

TEST(WholeFilePoolTest, WithoutThreadsTheWorkIsDoneOnTheCallersThread) {
  const RefuseWorkerThreads refused;
  for (const Bounds& bounds : kBounds) {
    NearCopies files(3, bounds.limits.LeadingBlock, bounds.limits.LargestChunk, 6);
    const std::vector<FileData> table = tableOf(files.paths);
    const std::thread::id caller = std::this_thread::get_id();
    bool elsewhere = false;
    int lent = 0;
    TWholeFilePool pool(table, bounds.limits,
                        [&](uint32_t, uint64_t) { elsewhere |= std::this_thread::get_id() != caller; });
    EXPECT_EQ(pool.Threads(), 0u);
    EXPECT_TRUE(pool.Wait(0ms, [&] {
      ++lent;
      return true;
    }));
    EXPECT_FALSE(elsewhere) << bounds.name;
    EXPECT_GT(lent, 0) << bounds.name << ": the caller's thread was lent back";
    EXPECT_EQ(pool.BytesRead(), pool.BytesPlanned()) << bounds.name;
    EXPECT_EQ(pool.TakeClasses(), files.ReferenceClasses()) << bounds.name;
    EXPECT_TRUE(pool.Wait(0ms)) << "done";
  }
  // What the caller's thread is lent to can stop the work.
  NearCopies files(4, 16, 64, 6);
  const std::vector<FileData> table = tableOf(files.paths);
  TWholeFilePool pool(table, limitsOf(2, 16, 64, 4096, 16));
  int lent = 0;
  EXPECT_TRUE(pool.Wait(0ms, [&] { return ++lent < 3; }));
  EXPECT_EQ(lent, 3);
  EXPECT_LT(pool.BytesRead(), pool.BytesPlanned());
}

TEST(WholeFilePoolTest, AWorkerThatRunsOutOfMemoryEndsTheRunWithItsError) {
  NearCopies files(3, 4096, 16384, 6);
  const std::vector<FileData> table = tableOf(files.paths);
  const FailWorkerAllocations failing;
  TWholeFileLimits limits;
  limits.Threads = 4;
  TWholeFilePool pool(table, limits);
  waitFor(pool);
  EXPECT_THROW(pool.TakeClasses(), std::bad_alloc);
}

}  // namespace
}  // namespace ombrell
