// Which files a whole-file run reads with the verdicts of earlier runs, and the classes it ends with,
// against a plain model: files of one size with true contents, earlier runs that each saw some of
// them and told the truth about those, reads that sometimes fail, and files rewritten after the
// walk (their identity as the walk found it still that of the earlier run's verdict) and before
// their read.
#include "engine/CachedClasses.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/EqualGroups.h"

namespace ombrell {
namespace {

struct Model {
  std::vector<FileData> files;
  std::vector<int> content;  // what each file held at the walk: equal numbers, equal bytes (sizes apart)
  std::vector<TCachedClass> known;
  std::set<uint32_t> unreadable;      // fail whenever they are read
  std::map<uint32_t, int> rewritten;  // the content a file holds from right after the walk on
  // What a file holds when it is read.
  int readContent(uint32_t k) const {
    const auto found = rewritten.find(k);
    return found != rewritten.end() ? found->second : content[k];
  }
};

FileData fileOfSize(int64_t size) {
  FileData file;
  file.Identity.size = size;
  return file;
}

// What a run that compared the files in seen found: each file's class is the lowest index among
// the seen files of its size and content.
std::vector<uint64_t> verdictsOf(const Model& model, const std::vector<uint32_t>& seen) {
  std::vector<uint64_t> member(model.files.size(), 0);
  for (const uint32_t k : seen)
    for (const uint32_t j : seen)
      if (model.files[j].Size() == model.files[k].Size() && model.content[j] == model.content[k]) {
        member[k] = j;
        break;
      }
  return member;
}

// The pool: classes among the files asked for, as TWholeFilePool gives them, and which of them were
// still as the walk found them once read.
void compare(const Model& model, const std::vector<uint8_t>& read, std::vector<uint32_t>& classes,
             std::vector<uint8_t>& proven, std::vector<uint8_t>& unchanged,
             std::vector<uint32_t>& readCount) {
  const std::size_t count = model.files.size();
  classes.assign(count, kNoGroup);
  proven.assign(count, 0);
  unchanged.assign(count, 0);
  for (uint32_t k = 0; k < count; ++k) {
    if (!read[k]) continue;
    ++readCount[k];
    if (model.unreadable.count(k)) continue;
    proven[k] = 1;
    unchanged[k] = !model.rewritten.count(k);
    for (uint32_t j = 0; j < count; ++j) {
      if (j == k || !read[j] || model.unreadable.count(j)) continue;
      if (model.files[j].Size() == model.files[k].Size() && model.readContent(j) == model.readContent(k)) {
        classes[k] = std::min(j, k) < classes[k] ? std::min(j, k) : classes[k];
      }
    }
  }
}

struct Settled {
  std::vector<uint32_t> classes;
  std::vector<uint8_t> fromCache;
  std::vector<uint8_t> renewed;
  std::vector<uint32_t> readCount;
  int passes = 0;
};

Settled settle(const Model& model) {
  TCachedClasses plan(model.files);
  std::vector<TCachedClass> known = model.known;
  for (std::size_t k = 0; k < known.size(); ++k)
    if (!plan.SharesItsSize(k)) known[k] = {};
  plan.Plan(known);
  Settled settled;
  settled.readCount.assign(model.files.size(), 0);
  for (bool done = false; !done && settled.passes < 5; ++settled.passes) {
    std::vector<uint32_t> classes;
    std::vector<uint8_t> proven;
    std::vector<uint8_t> unchanged;
    compare(model, plan.ToRead(), classes, proven, unchanged, settled.readCount);
    done = plan.Take(classes, proven, unchanged);
  }
  settled.classes = plan.Classes();
  settled.fromCache = plan.FromCache();
  settled.renewed = plan.Renewed();
  return settled;
}

TEST(CachedClasses, FilesOfOneRunAreNotReadAndFollowTheirClasses) {
  Model model;
  for (int k = 0; k < 5; ++k)
    model.files.push_back(fileOfSize(10));
  model.content = {1, 2, 1, 3, 2};
  model.known = {{7, 0}, {7, 1}, {7, 0}, {7, 3}, {7, 1}};
  const Settled settled = settle(model);
  EXPECT_EQ(settled.readCount, (std::vector<uint32_t>{0, 0, 0, 0, 0}));
  EXPECT_EQ(settled.classes[0], settled.classes[2]);
  EXPECT_EQ(settled.classes[1], settled.classes[4]);
  EXPECT_NE(settled.classes[0], settled.classes[1]);
  EXPECT_EQ(settled.fromCache, (std::vector<uint8_t>{1, 1, 1, 1, 1}));
  EXPECT_EQ(settled.renewed, (std::vector<uint8_t>{0, 0, 0, 0, 0})) << "nothing new to record";
}

TEST(CachedClasses, ClassesOfTwoRunsWithTheSameNumbersAreComparedOnce) {
  Model model;
  for (int k = 0; k < 4; ++k)
    model.files.push_back(fileOfSize(10));
  model.content = {1, 1, 2, 2};
  model.known = {{1, 0}, {1, 0}, {2, 0}, {2, 0}};  // both runs call their class 0
  const Settled settled = settle(model);
  EXPECT_EQ(settled.readCount, (std::vector<uint32_t>{1, 0, 1, 0}));
  EXPECT_EQ(settled.classes[0], settled.classes[1]);
  EXPECT_EQ(settled.classes[2], settled.classes[3]);
  EXPECT_NE(settled.classes[0], settled.classes[2]);
  EXPECT_EQ(settled.renewed, (std::vector<uint8_t>{1, 1, 1, 1}));
}

TEST(CachedClasses, WhereTheFileReadForAClassFailsItsClassIsReadWhole) {
  Model model;
  for (int k = 0; k < 4; ++k)
    model.files.push_back(fileOfSize(10));
  model.content = {1, 1, 1, 1};
  model.known = {{1, 0}, {1, 0}, {1, 0}, {}};
  model.unreadable = {0};
  const Settled settled = settle(model);
  EXPECT_EQ(settled.passes, 2);
  EXPECT_EQ(settled.readCount, (std::vector<uint32_t>{1, 1, 1, 2}));
  EXPECT_EQ(settled.classes[0], kNoGroup);
  EXPECT_EQ(settled.classes[1], settled.classes[3]);
  EXPECT_EQ(settled.classes[2], settled.classes[3]);
  EXPECT_EQ(settled.fromCache, (std::vector<uint8_t>{0, 0, 0, 0}));
  EXPECT_EQ(settled.renewed, (std::vector<uint8_t>{0, 1, 1, 1}));
}

// What a file holds as the run saw it: as read where it was read, else as the walk found it.
int seenContent(const Model& model, const Settled& settled, uint32_t k) {
  return settled.readCount[k] > 0 ? model.readContent(k) : model.content[k];
}

// The classes shown are the true ones, and so are those recorded for the next runs: the files
// renewed, each with the lowest index of its class as the run records it.
void expectTrueClasses(const Model& model, const Settled& settled, const std::string& where) {
  const auto count = static_cast<uint32_t>(model.files.size());
  const auto failed = [&](uint32_t k) { return settled.readCount[k] > 0 && model.unreadable.count(k) != 0; };
  const auto recordedAs = [&](uint32_t k) { return settled.classes[k] != kNoGroup ? settled.classes[k] : k; };
  for (uint32_t i = 0; i < count; ++i) {
    if (failed(i)) {
      EXPECT_EQ(settled.classes[i], kNoGroup) << where;
      continue;
    }
    if (model.rewritten.count(i) && settled.readCount[i] > 0) {
      EXPECT_FALSE(settled.renewed[i])
          << where << ": file " << i << " was read with other bytes than the walk's";
    }
    for (uint32_t j = i + 1; j < count; ++j) {
      if (model.files[i].Size() != model.files[j].Size() || failed(j)) continue;
      const bool same = seenContent(model, settled, i) == seenContent(model, settled, j);
      const bool shown = settled.classes[i] != kNoGroup && settled.classes[i] == settled.classes[j];
      EXPECT_EQ(shown, same) << where << ": files " << i << ", " << j;
      if (settled.renewed[i] && settled.renewed[j]) {
        EXPECT_EQ(recordedAs(i) == recordedAs(j), same) << where << ": recorded files " << i << ", " << j;
      }
    }
  }
}

// The file read for a class is rewritten after the walk with the bytes of another class: the
// others of its class are read after all, and nothing it decided is recorded.
TEST(CachedClasses, AFileReadForItsClassThatChangedBeforeItsReadStandsForNone) {
  Model model;
  for (int k = 0; k < 4; ++k)
    model.files.push_back(fileOfSize(10));
  // s and f were one class of run 1, g another; n is new.
  model.content = {1, 1, 2, 3};
  model.known = {{1, 0}, {1, 0}, {1, 2}, {}};
  model.rewritten = {{0, 2}};  // s now holds g's bytes
  const Settled settled = settle(model);
  EXPECT_EQ(settled.passes, 2);
  EXPECT_EQ(settled.readCount, (std::vector<uint32_t>{2, 1, 2, 2}));
  EXPECT_EQ(settled.classes[0], settled.classes[2]);
  EXPECT_EQ(settled.classes[1], kNoGroup) << "f holds bytes of its own";
  EXPECT_EQ(settled.fromCache, (std::vector<uint8_t>{0, 0, 0, 0}));
  EXPECT_EQ(settled.renewed, (std::vector<uint8_t>{0, 1, 1, 1}));
  expectTrueClasses(model, settled, "s rewritten");
}

// Random models: whatever earlier runs saw, and whichever files were rewritten before their read,
// the classes shown and recorded are the true ones, and a class an earlier run proved costs one
// read at most.
TEST(CachedClasses, RandomEarlierRunsNeverPairFilesOfOtherContents) {
  std::mt19937_64 random(29);
  const auto below = [&random](uint64_t n) {
    return std::uniform_int_distribution<uint64_t>(0, n - 1)(random);
  };
  for (int round = 0; round < 400; ++round) {
    Model model;
    const std::size_t count = 2 + below(24);
    for (std::size_t k = 0; k < count; ++k) {
      model.files.push_back(fileOfSize(static_cast<int64_t>(1 + below(3))));
      model.content.push_back(static_cast<int>(below(3)));
    }
    model.known.assign(count, {});
    // Earlier runs, each over some of the files; a later run's verdict replaces an earlier one.
    const int runs = static_cast<int>(below(4));
    for (int run = 1; run <= runs; ++run) {
      std::vector<uint32_t> seen;
      for (uint32_t k = 0; k < count; ++k)
        if (below(3) != 0) seen.push_back(k);
      const std::vector<uint64_t> member = verdictsOf(model, seen);
      for (const uint32_t k : seen)
        model.known[k] = {run, member[k]};
    }
    // Files changed since: what was proven of them is not known now, and their contents may differ.
    for (uint32_t k = 0; k < count; ++k) {
      if (below(5) == 0) {
        model.known[k] = {};
        model.content[k] = static_cast<int>(below(3));
      }
      if (below(8) == 0) model.unreadable.insert(k);
      // Rewritten once the walk had found it as the earlier runs did.
      if (below(6) == 0) model.rewritten[k] = static_cast<int>(below(3));
    }
    const Settled settled = settle(model);
    ASSERT_LE(settled.passes, 2);
    for (uint32_t i = 0; i < count; ++i)
      EXPECT_LE(settled.readCount[i], 2u);
    expectTrueClasses(model, settled, "round " + std::to_string(round));
  }
}

}  // namespace
}  // namespace ombrell
