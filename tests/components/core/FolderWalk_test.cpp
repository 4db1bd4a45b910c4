// The walk with folders read ahead on worker threads reports exactly what the walk that reads
// every folder itself reports: the same files with the same records, the same errors, in the same
// order, and it stops, keeps descriptors bounded and ends its threads the same way.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <new>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <thread>

#include "components/core/FindFile.h"
#include "platform/core/DirectoryReader.h"
#include "platform/core/WorkerThreads.h"
#include "tests/support/DeepChain.h"
#include "tests/support/FileEntries.h"
#include "tests/support/OpenDescriptors.h"
#include "tests/support/TempDir.h"
#include "tests/support/Unprivileged.h"

namespace ombrell {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using ::testing::Contains;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;

WalkTuning tuningOf(unsigned workers, std::size_t startAfter, std::size_t listings, std::size_t entries,
                    std::size_t descriptors) {
  WalkTuning tuning;
  tuning.workers = workers;
  tuning.startAfter = startAfter;
  tuning.listingsAhead = listings;
  tuning.entriesAhead = entries;
  tuning.descriptors = descriptors;
  return tuning;
}

std::set<std::string> threadIds() {
  std::set<std::string> ids;
  for (const auto& entry : fs::directory_iterator("/proc/self/task"))
    ids.insert(entry.path().filename().string());
  return ids;
}

// A runtime may start a thread of its own with the first thread of the program (a sanitizer
// does): one walk with workers first, so that it is there before any watch begins.
bool startRuntimeThreads() {
  TempDir dir;
  for (const char* f : {"a/1", "b/2", "c/3"})
    dir.writeFile(f);
  TFindFile find;
  find.FolderName = dir.path();
  find.Tuning = tuningOf(1, 0, 16, 16, 16);
  return find.Execute() == 3;
}

// Which threads came up while a walk ran, and whether they are gone once it is over.
class ThreadWatch {
 public:
  ThreadWatch() {
    static const bool started = startRuntimeThreads();
    EXPECT_TRUE(started);
    before_ = threadIds();
  }
  void look() {
    for (const std::string& id : threadIds())
      if (before_.count(id) == 0) came_.insert(id);
  }
  bool sawThreads() const { return !came_.empty(); }
  // A thread that has ended may still be listed for a moment after it was joined.
  bool allEnded() const {
    for (int i = 0; i < 5000; ++i) {
      const std::set<std::string> now = threadIds();
      if (std::none_of(came_.begin(), came_.end(),
                       [&now](const std::string& id) { return now.count(id) > 0; }))
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

 private:
  std::set<std::string> before_;
  std::set<std::string> came_;
};

std::string describe(const FileTimeStamp& stamp) {
  return stamp.present ? std::to_string(stamp.seconds) + "." + std::to_string(stamp.nanoseconds) : "-";
}

// Everything a walk hands over about one file.
std::string describe(const std::string& FileName, const std::string& Path, const TSearchRec& rec) {
  const DirectoryEntry& e = rec.FindData;
  return "file " + Path + FileName + " time " + std::to_string(rec.Time) + " size " +
         std::to_string(rec.Size) + " attr " + std::to_string(rec.Attr) + " name " + rec.Name + " exclude " +
         std::to_string(rec.ExcludeAttr) + " | " + e.name + " " + std::to_string(static_cast<int>(e.kind)) +
         " " + std::to_string(e.size) + " " + describe(e.birthTime) + " " + describe(e.lastWriteTime) + " " +
         describe(e.lastAccessTime) + " " + std::to_string(e.readOnly) + std::to_string(e.hidden) + " " +
         std::to_string(e.device) + " " + std::to_string(e.inode);
}

struct WalkOptions {
  bool namesOnly = false;
  std::vector<std::string> masks;
  TTimeFunc timeFunc = tmNone;
  TDateTime checkedTime = 0;
  const WalkFilter* folders = nullptr;
};

// What one walk told its caller, in order: one line per file and per error, then the count.
struct WalkLog {
  std::vector<std::string> lines;
  std::vector<std::string> paths;
  bool sawThreads = false;
  bool threadsEnded = false;
};

WalkLog walk(const std::string& folder, const WalkTuning& tuning, const WalkOptions& options = {}) {
  TFindFile find;
  find.FolderName = folder;
  find.NamesOnly = options.namesOnly;
  find.FileMask = options.masks;
  find.CheckTimeIs = options.timeFunc;
  find.CheckedTime = options.checkedTime;
  find.Folders = options.folders;
  find.Tuning = tuning;
  WalkLog log;
  ThreadWatch threads;
  find.OnFind = [&log, &threads](const std::string& FileName, const std::string& Path, TSearchRec Search,
                                 bool&) {
    log.lines.push_back(describe(FileName, Path, Search));
    log.paths.push_back(Path + FileName);
    if (log.paths.size() % 16 == 1) threads.look();
  };
  find.OnError = [&log](const std::string& Path, int Error) {
    log.lines.push_back("error " + Path + " " + std::to_string(Error));
  };
  log.lines.push_back("count " + std::to_string(find.Execute()));
  log.sawThreads = threads.sawThreads();
  log.threadsEnded = threads.allEnded();
  return log;
}

WalkTuning singleThreaded() {
  WalkTuning tuning = DefaultWalkTuning();
  tuning.workers = 0;
  return tuning;
}

struct NamedTuning {
  const char* name;
  WalkTuning tuning;
};

// From room to spare to a window of two listings and one descriptor, where most folders are
// opened by path, waited for or read by the walk itself.
std::vector<NamedTuning> readAheadTunings() {
  return {{"roomy", tuningOf(3, 0, 4096, 32768, 256)},
          {"tight", tuningOf(2, 0, 2, 8, 1)},
          {"no descriptors, late start", tuningOf(4, 5, 64, 64, 0)},
          {"default", DefaultWalkTuning()}};
}

// Files below folder in the order the walk reports them, from the standard library's listing.
void referenceWalk(const fs::path& folder, std::vector<std::string>& out) {
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.is_symlink()) continue;
    if (entry.is_directory()) {
      if (entry.path().filename().string()[0] != '.') referenceWalk(entry.path(), out);
    } else if (entry.is_regular_file()) {
      out.push_back(entry.path().string());
    }
  }
}

enum class Shape { Wide, Deep, Empty, Mixed };

const char* nameOf(Shape shape) {
  switch (shape) {
    case Shape::Wide:
      return "wide";
    case Shape::Deep:
      return "deep";
    case Shape::Empty:
      return "mostly empty";
    case Shape::Mixed:
      return "mixed";
  }
  return "?";
}

// A random tree below top: wide (most folders in top), deep (most folders below the last one),
// mostly empty folders, or a mix with hidden folders and files, links to folders and files inside
// and outside the tree, dangling links and named pipes. Files have random sizes and times.
struct RandomTree {
  TempDir dir;
  std::string top = dir.makeDir("top");
  std::string outside = dir.makeDir("outside");
  std::vector<std::string> folders{top};
  std::vector<std::string> files;

  RandomTree(Shape shape, unsigned seed, int folderCount = 0) {
    std::mt19937 rng(seed);
    const auto below = [&rng](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    dir.writeFile("outside/secret.txt", "secret");
    if (folderCount == 0) folderCount = shape == Shape::Deep ? 120 : shape == Shape::Empty ? 400 : 250;
    const bool hidden = shape == Shape::Mixed || shape == Shape::Empty;
    for (int i = 0; i < folderCount; ++i) {
      const int random = below(static_cast<int>(folders.size()));
      const std::string& parent = shape == Shape::Wide   ? (below(8) == 0 ? folders[random] : top)
                                  : shape == Shape::Deep ? (below(4) == 0 ? folders[random] : folders.back())
                                                         : folders[random];
      const std::string name = (hidden && below(8) == 0 ? ".h" : "d") + std::to_string(i);
      fs::create_directory(parent + "/" + name);
      folders.push_back(parent + "/" + name);
    }
    for (std::size_t f = 0; f < folders.size(); ++f) {
      const int count =
          shape == Shape::Empty ? (below(8) == 0 ? 1 : 0) : below(shape == Shape::Mixed ? 6 : 4);
      for (int i = 0; i < count; ++i) {
        const std::string name = (below(6) == 0 ? ".f" : "f") + std::to_string(f) + "_" + std::to_string(i) +
                                 (below(2) == 0 ? ".txt" : ".dat");
        const std::string path = folders[f] + "/" + name;
        const std::string bytes(static_cast<std::size_t>(below(300)), 'x');
        std::FILE* out = std::fopen(path.c_str(), "wb");
        if (out == nullptr) throw std::runtime_error("cannot write " + path);
        std::fwrite(bytes.data(), 1, bytes.size(), out);
        std::fclose(out);
        test::setFileTimes(path, 1'200'000'000 + below(300'000'000), below(1'000'000'000));
        if (below(5) == 0) fs::permissions(path, fs::perms::owner_read);
        files.push_back(path);
      }
    }
    if (shape == Shape::Mixed) addOddEntries(below);
  }

  template <typename Below>
  void addOddEntries(Below& below) {
    for (int i = 0; i < 30; ++i) {
      const std::string& folder = folders[static_cast<std::size_t>(below(static_cast<int>(folders.size())))];
      const std::string name = folder + "/odd" + std::to_string(i);
      switch (below(5)) {
        case 0:
          fs::create_directory_symlink(
              folders[static_cast<std::size_t>(below(static_cast<int>(folders.size())))], name);
          break;
        case 1:
          if (!files.empty())
            fs::create_symlink(files[static_cast<std::size_t>(below(static_cast<int>(files.size())))], name);
          break;
        case 2:
          fs::create_symlink(name + ".nowhere", name);
          break;
        case 3:
          fs::create_directory_symlink(outside, name);
          break;
        default:
          test::makeFifo(name);
      }
    }
  }
};

TEST(FolderWalkReadAhead, ReportsWhatTheSingleThreadedWalkReports) {
  for (Shape shape : {Shape::Wide, Shape::Deep, Shape::Empty, Shape::Mixed}) {
    for (unsigned seed : {1u, 2u}) {
      const RandomTree tree(shape, seed);
      std::vector<std::string> expectedPaths;
      referenceWalk(tree.top, expectedPaths);
      for (bool namesOnly : {false, true}) {
        WalkOptions options;
        options.namesOnly = namesOnly;
        const WalkLog reference = walk(tree.top, singleThreaded(), options);
        ASSERT_THAT(reference.paths, ElementsAreArray(expectedPaths)) << nameOf(shape) << " " << seed;
        for (const NamedTuning& tuned : readAheadTunings()) {
          const WalkLog walked = walk(tree.top, tuned.tuning, options);
          EXPECT_EQ(walked.lines, reference.lines)
              << nameOf(shape) << " " << seed << " " << tuned.name << (namesOnly ? " names only" : "");
          EXPECT_TRUE(walked.sawThreads) << "the workers did not run: " << nameOf(shape) << " " << tuned.name;
          EXPECT_TRUE(walked.threadsEnded) << "a worker outlived the walk";
        }
      }
    }
  }
}

TEST(FolderWalkReadAhead, MasksTimeFilterAndFlatWalkAsTheSingleThreadedWalk) {
  const RandomTree tree(Shape::Mixed, 3);
  TDateTime middle = 0;
  ASSERT_TRUE(LocalDateTimeFromUnix(1'350'000'000, 0, middle));
  struct Case {
    const char* name;
    WalkOptions options;
  };
  const Case cases[] = {
      {"masks", {false, {"F1*.*", "*.DAT"}, tmNone, 0}},
      {"masks, names only", {true, {"F1*.*", "*.DAT"}, tmNone, 0}},
      {"newer", {false, {}, tmNewer, middle}},
      {"older, names only", {true, {}, tmOlder, middle}},
  };
  for (const Case& c : cases) {
    const WalkLog reference = walk(tree.top, singleThreaded(), c.options);
    ASSERT_GT(reference.paths.size(), 10u) << c.name;
    for (const NamedTuning& tuned : readAheadTunings())
      EXPECT_EQ(walk(tree.top, tuned.tuning, c.options).lines, reference.lines)
          << c.name << " " << tuned.name;
  }
  // Without subfolders there is nothing to read ahead.
  TFindFile flat;
  flat.FolderName = tree.top;
  flat.IsFindSub = false;
  flat.Tuning = tuningOf(3, 0, 4096, 32768, 256);
  const int32_t flatCount = flat.Execute();
  flat.Tuning = singleThreaded();
  EXPECT_EQ(flat.Execute(), flatCount);
}

TEST(FolderWalkReadAhead, StopsInTheMiddleWithNothingLeftBehind) {
  const RandomTree tree(Shape::Wide, 4, 2000);
  const WalkLog reference = walk(tree.top, singleThreaded());
  ASSERT_GT(reference.paths.size(), 1000u);
  for (const NamedTuning& tuned : readAheadTunings()) {
    for (bool byException : {false, true}) {
      ThreadWatch threads;
      const int descriptors = test::openDescriptorCount();
      TFindFile find;
      find.FolderName = tree.top;
      find.Tuning = tuned.tuning;
      std::vector<std::string> paths;
      find.OnFind = [&](const std::string& FileName, const std::string& Path, TSearchRec, bool& Cancel) {
        paths.push_back(Path + FileName);
        if (paths.size() == 200) threads.look();
        if (paths.size() < 300) return;
        if (byException) throw std::runtime_error("stop");
        Cancel = true;
      };
      if (byException) {
        EXPECT_THROW(find.Execute(), std::runtime_error);
      } else {
        EXPECT_EQ(find.Execute(), 300);
      }
      ASSERT_EQ(paths.size(), 300u) << tuned.name;
      EXPECT_TRUE(std::equal(paths.begin(), paths.end(), reference.paths.begin())) << tuned.name;
      EXPECT_TRUE(threads.sawThreads()) << tuned.name;
      EXPECT_TRUE(threads.allEnded()) << tuned.name;
      EXPECT_EQ(test::openDescriptorCount(), descriptors) << tuned.name;
    }
  }
}

// Some folders closed to everyone, some listable but not searchable: their entries cannot be looked
// up nor their subfolders opened.
TEST(FolderWalkReadAhead, ErrorsAreReportedOnceAndInOrder) {
  RandomTree tree(Shape::Mixed, 5);
  test::openToEveryone(tree.dir.path());
  std::mt19937 rng(5);
  std::size_t closed = 0;
  for (std::size_t i = 1; i < tree.folders.size(); i += 1 + rng() % 9) {
    fs::permissions(tree.folders[i],
                    (i % 2 == 0) ? fs::perms::none : fs::perms::owner_read | fs::perms::others_read);
    ++closed;
  }
  ASSERT_GT(closed, 10u);
  const auto walkBoth = [&tree](bool namesOnly) {
    return test::runWithoutRootRights([&tree, namesOnly] {
      WalkOptions options;
      options.namesOnly = namesOnly;
      std::string text;
      for (const std::string& line : walk(tree.top, singleThreaded(), options).lines)
        text += line + "\n";
      for (const NamedTuning& tuned : readAheadTunings()) {
        text += "== " + std::string(tuned.name) + "\n";
        for (const std::string& line : walk(tree.top, tuned.tuning, options).lines)
          text += line + "\n";
      }
      return text;
    });
  };
  for (bool namesOnly : {false, true}) {
    const std::optional<std::string> text = walkBoth(namesOnly);
    ASSERT_TRUE(text);
    std::vector<std::string> logs(1);
    std::size_t errors = 0;
    std::set<std::string> distinctErrors;
    for (std::size_t start = 0, end; start < text->size(); start = end + 1) {
      end = text->find('\n', start);
      const std::string line = text->substr(start, end - start);
      if (line.rfind("== ", 0) == 0) {
        logs.emplace_back();
        continue;
      }
      if (logs.size() == 1 && line.rfind("error ", 0) == 0) {
        ++errors;
        distinctErrors.insert(line);
      }
      logs.back() += line + "\n";
    }
    EXPECT_THAT(logs[0], HasSubstr(" " + std::to_string(EACCES) + "\n"));
    EXPECT_GE(errors, 5u);
    EXPECT_EQ(distinctErrors.size(), errors) << "an error was reported twice";
    for (std::size_t i = 1; i < logs.size(); ++i)
      EXPECT_EQ(logs[i], logs[0]) << readAheadTunings()[i - 1].name << (namesOnly ? " names only" : "");
  }
}

// The first folder a worker reads ahead is changed before the walk gets to it, with the walk held
// on its first file meanwhile; change(base) does it and returns what to expect.
struct ChangeAfterReadAhead {
  std::mutex mutex;
  std::condition_variable changed;
  std::string folder;  // the folder changed, without the trailing delimiter
  bool done = false;

  WalkLog run(const std::string& top, std::function<void(const std::string& folder)> change) {
    WalkTuning tuning = tuningOf(3, 0, 4096, 32768, 256);
    tuning.afterReadAhead = [this, change, top](const std::string& name) {
      std::lock_guard lock(mutex);
      if (done) return;
      folder = top + "/" + name;  // the folders read ahead are all in top
      change(folder);
      done = true;
      changed.notify_all();
    };
    TFindFile find;
    find.FolderName = top;
    find.Tuning = tuning;
    WalkLog log;
    find.OnFind = [&](const std::string& FileName, const std::string& Path, TSearchRec Search, bool&) {
      if (log.paths.empty()) {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(60), [this] { return done; });
      }
      log.lines.push_back(describe(FileName, Path, Search));
      log.paths.push_back(Path + FileName);
    };
    find.OnError = [&log](const std::string& Path, int Error) {
      log.lines.push_back("error " + Path + " " + std::to_string(Error));
    };
    log.lines.push_back("count " + std::to_string(find.Execute()));
    return log;
  }
};

// Twenty folders of three files each, so that the walk has more than one to read ahead.
void makeFolders(const TempDir& dir) {
  for (int d = 0; d < 20; ++d)
    for (int f = 0; f < 3; ++f)
      dir.writeFile("top/d" + std::to_string(d) + "/f" + std::to_string(f) + ".txt", "x");
}

TEST(FolderWalkReadAhead, FolderSwappedForALinkAfterReadAheadIsNotEntered) {
  TempDir dir;
  makeFolders(dir);
  dir.writeFile("outside/secret.txt");
  ChangeAfterReadAhead change;
  int moved = 0;
  const WalkLog walked = change.run(dir / "top", [&](const std::string& folder) {
    fs::rename(folder, dir / ("moved" + std::to_string(moved++)));
    fs::create_directory_symlink(dir / "outside", folder);
  });
  ASSERT_TRUE(change.done);
  for (const std::string& path : walked.paths) {
    EXPECT_NE(path.rfind(change.folder + "/", 0), 0u) << path;
    EXPECT_THAT(path, Not(HasSubstr("secret")));
  }
  EXPECT_EQ(walked.paths.size(), 57u);
  EXPECT_EQ(walked.lines, walk(dir / "top", singleThreaded()).lines);
}

TEST(FolderWalkReadAhead, FolderReplacedAfterReadAheadIsReadAgain) {
  TempDir dir;
  makeFolders(dir);
  ChangeAfterReadAhead change;
  const WalkLog walked = change.run(dir / "top", [&](const std::string& folder) {
    fs::rename(folder, dir / "old");
    dir.writeFile(folder.substr(dir.path().size() + 1) + "/fresh.txt", "new");
  });
  ASSERT_TRUE(change.done);
  EXPECT_THAT(walked.paths, Contains(change.folder + "/fresh.txt"));
  for (const std::string& path : walked.paths)
    EXPECT_TRUE(path == change.folder + "/fresh.txt" || path.rfind(change.folder + "/", 0) != 0) << path;
  EXPECT_EQ(walked.paths.size(), 58u);
  EXPECT_EQ(walked.lines, walk(dir / "top", singleThreaded()).lines);
}

TEST(FolderWalkReadAhead, DeepTreesKeepFewDescriptors) {
  struct Case {
    int depth;
    WalkTuning tuning;
  };
  // A thousand levels go beyond the system's path limit; with no descriptor to spare every folder
  // below the top levels is opened by its path.
  const Case cases[] = {{1000, tuningOf(3, 0, 4096, 32768, 256)},
                        {200, tuningOf(3, 0, 4096, 32768, 0)},
                        {200, tuningOf(2, 0, 8, 16, 2)}};
  for (const Case& c : cases) {
    TempDir dir;
    const test::DeepChain chain(c.depth, 1, "", {.folder = "level", .file = "f.txt", .in = dir.path()});
    const int before = test::openDescriptorCount();
    int most = before;
    ThreadWatch threads;
    std::size_t longest = 0;
    TFindFile find;
    find.FolderName = dir.path();
    find.Tuning = c.tuning;
    find.OnFind = [&](const std::string&, const std::string& Path, TSearchRec, bool&) {
      longest = std::max(longest, Path.size());
      most = std::max(most, test::openDescriptorCount());
      threads.look();
    };
    EXPECT_EQ(find.Execute(), c.depth);
    // The top levels keep theirs, as without workers; beyond them, in a chain, about one folder
    // being read by each worker and one waiting for it.
    EXPECT_LE(most, before + 16 + static_cast<int>(c.tuning.workers) + 3) << c.depth;
    EXPECT_EQ(longest, dir.path().size() + 1 + 6 * static_cast<std::size_t>(c.depth));
    EXPECT_TRUE(threads.sawThreads());
    EXPECT_TRUE(threads.allEnded());
    EXPECT_EQ(test::openDescriptorCount(), before);
  }
}

// The most the read-ahead held at any one time, as its counting hook told it.
struct AheadWatch {
  std::mutex mutex;
  std::condition_variable grew;
  std::size_t listings = 0;
  std::size_t entries = 0;
  std::size_t descriptors = 0;

  void attach(WalkTuning& tuning) {
    tuning.onAhead = [this](std::size_t l, std::size_t e, std::size_t d) {
      {
        std::lock_guard lock(mutex);
        listings = std::max(listings, l);
        entries = std::max(entries, e);
        descriptors = std::max(descriptors, d);
      }
      grew.notify_all();
    };
  }
};

// Sixty folders of three files and two subfolders of two files each: far more than the window.
void makeWideTree(const TempDir& dir) {
  for (int d = 0; d < 60; ++d) {
    const std::string folder = "top/d" + std::to_string(d);
    for (int f = 0; f < 3; ++f)
      dir.writeFile(folder + "/f" + std::to_string(f) + ".txt", "x");
    for (int s = 0; s < 2; ++s)
      for (int f = 0; f < 2; ++f)
        dir.writeFile(folder + "/s" + std::to_string(s) + "/g" + std::to_string(f) + ".txt", "x");
  }
}

// The walk is held on its first file, so that the workers go as far ahead as they may: they stop
// at the window's bounds (listings, entries, descriptors), and the walk reports what it reports
// alone.
TEST(FolderWalkReadAhead, WorkersStayWithinTheWindowWhileTheWalkIsHeld) {
  TempDir dir;
  makeWideTree(dir);
  constexpr std::size_t kListings = 5;
  constexpr std::size_t kEntries = 12;
  constexpr std::size_t kDescriptors = 2;
  constexpr std::size_t kLargestListing = 5;
  WalkTuning tuning = tuningOf(3, 0, kListings, kEntries, kDescriptors);
  AheadWatch watch;
  watch.attach(tuning);
  TFindFile find;
  find.FolderName = dir / "top";
  find.Tuning = tuning;
  std::vector<std::string> lines;
  find.OnFind = [&](const std::string& FileName, const std::string& Path, TSearchRec Search, bool&) {
    if (lines.empty()) {
      // The workers fill the window however loaded the machine is; then unbounded ones would read
      // all 180 folders at once, while bounded ones never pass it, so the second wait runs out:
      // 300 ms is thousands of times what reading one of these folders takes.
      std::unique_lock lock(watch.mutex);
      watch.grew.wait_for(lock, std::chrono::seconds(60), [&] { return watch.listings >= kListings; });
      watch.grew.wait_for(lock, std::chrono::milliseconds(300), [&] { return watch.listings > kListings; });
    }
    lines.push_back(describe(FileName, Path, Search));
  };
  find.Execute();
  EXPECT_EQ(watch.listings, kListings) << "the window was filled, and no more";
  EXPECT_LE(watch.entries, kEntries + tuning.workers * kLargestListing)
      << "a listing is read once there is room for one more entry; each worker may be reading one";
  EXPECT_GT(watch.entries, 0u);
  EXPECT_LE(watch.descriptors, kDescriptors);
  std::vector<std::string> reference;
  TFindFile alone;
  alone.FolderName = dir / "top";
  alone.Tuning = singleThreaded();
  alone.OnFind = [&](const std::string& FileName, const std::string& Path, TSearchRec Search, bool&) {
    reference.push_back(describe(FileName, Path, Search));
  };
  alone.Execute();
  EXPECT_EQ(lines, reference);
}

// Memory that runs out where the read-ahead allocates (its queue, a listing being read ahead, a
// folder handed back) costs it only that piece of work: the walk reads what was not read ahead
// itself and reports what it reports alone, wherever the failure falls.
TEST(FolderWalkReadAhead, AFailedAllocationLeavesTheWalkRight) {
  const RandomTree tree(Shape::Mixed, 6);
  const WalkLog reference = walk(tree.top, singleThreaded());
  ASSERT_GT(reference.paths.size(), 50u);
  std::size_t calls = 0;
  {
    WalkTuning counting = tuningOf(3, 0, 64, 256, 16);
    std::atomic<std::size_t> seen{0};
    counting.beforeAllocating = [&seen] { ++seen; };
    walk(tree.top, counting);
    calls = seen;
  }
  // How many pieces of work the read-ahead takes on depends on how far its threads get ahead of
  // the walk; enough of them that the points below fall apart.
  ASSERT_GT(calls, 12u);
  for (std::size_t failAt :
       {std::size_t{1}, std::size_t{2}, std::size_t{3}, calls / 4, calls / 2, calls - 1}) {
    for (bool every : {false, true}) {
      WalkTuning tuning = tuningOf(3, 0, 64, 256, 16);
      std::atomic<std::size_t> count{0};
      tuning.beforeAllocating = [&count, failAt, every] {
        const std::size_t n = ++count;
        if (n == failAt || (every && n > failAt)) throw std::bad_alloc();
      };
      const int descriptors = test::openDescriptorCount();
      const WalkLog walked = walk(tree.top, tuning);
      EXPECT_EQ(walked.lines, reference.lines) << "failing at " << failAt << (every ? " and after" : "");
      EXPECT_TRUE(walked.threadsEnded);
      EXPECT_EQ(test::openDescriptorCount(), descriptors);
    }
  }
}

// Leaves out the folders of some names wherever they are and some folders by their path, and goes
// into hidden folders; notes on which threads it was asked.
class LeaveOutFolders final : public WalkFilter {
 public:
  LeaveOutFolders(std::set<std::string> names, std::set<std::string> paths)
      : names_(std::move(names)), paths_(std::move(paths)) {}
  bool EntersFolder(std::string_view base, std::string_view name) const override {
    {
      std::lock_guard lock(mutex_);
      askedOn_.insert(std::this_thread::get_id());
    }
    return !names_.contains(std::string(name)) && !paths_.contains(std::string(base).append(name));
  }
  bool NeedsBase() const override { return true; }
  std::size_t threadsAsked() const {
    std::lock_guard lock(mutex_);
    return askedOn_.size();
  }

 private:
  const std::set<std::string> names_;
  const std::set<std::string> paths_;
  mutable std::mutex mutex_;
  mutable std::set<std::thread::id> askedOn_;
};

// Every folder about to be opened for reading while it lives, by its path or its name.
class FolderOpenings {
 public:
  FolderOpenings() {
    SetFolderOpenHook([this](std::string_view pathOrName) {
      std::lock_guard lock(mutex_);
      opened_.emplace_back(pathOrName);
    });
  }
  ~FolderOpenings() { SetFolderOpenHook({}); }
  FolderOpenings(const FolderOpenings&) = delete;
  FolderOpenings& operator=(const FolderOpenings&) = delete;
  // Those that name a folder called name, or one below it.
  std::vector<std::string> of(const std::string& name) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> found;
    for (const std::string& opened : opened_)
      if (opened == name || opened.find("/" + name) != std::string::npos) found.push_back(opened);
    return found;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> opened_;
};

TEST(FolderWalkReadAhead, AFolderLeftOutIsNeverOpenedByTheWalkOrItsReadAhead) {
  const RandomTree tree(Shape::Wide, 7, 300);
  // Big folders left out by name in many places, one by its path; each holds files and folders.
  std::vector<std::string> leftOut;
  for (std::size_t i = 1; i < tree.folders.size(); i += 7)
    leftOut.push_back(tree.folders[i] + "/cache");
  const std::string byPath = tree.folders[3] + "/old";
  leftOut.push_back(byPath);
  const auto writeAt = [&tree](const std::string& path) {
    tree.dir.writeFile(std::string_view(path).substr(tree.dir.path().size() + 1));
  };
  for (const std::string& folder : leftOut) {
    for (const char* below : {"/x.txt", "/sub/y.txt", "/sub/deeper/z.txt"})
      writeAt(folder + below);
  }
  writeAt(tree.folders[5] + "/.hidden/seen.txt");
  const LeaveOutFolders filter({"cache"}, {byPath});
  WalkOptions options;
  options.folders = &filter;

  // What the walk must report: everything the walk without a filter reports but what lies in a
  // folder left out, and the files of the hidden folder it now goes into.
  std::vector<std::string> expected;
  for (const std::string& path : walk(tree.top, singleThreaded()).paths) {
    const bool below = std::any_of(leftOut.begin(), leftOut.end(), [&path](const std::string& folder) {
      return path.starts_with(folder + "/");
    });
    if (!below) expected.push_back(path);
  }
  for (const NamedTuning& tuned : readAheadTunings()) {
    const FolderOpenings openings;
    const WalkLog walked = walk(tree.top, tuned.tuning, options);
    std::vector<std::string> seen = walked.paths;
    const auto hidden = std::find(seen.begin(), seen.end(), tree.folders[5] + "/.hidden/seen.txt");
    ASSERT_NE(hidden, seen.end()) << tuned.name << ": the filter lets the walk into hidden folders";
    seen.erase(hidden);
    EXPECT_EQ(seen, expected) << tuned.name;
    EXPECT_THAT(openings.of("cache"), ::testing::IsEmpty()) << tuned.name;
    EXPECT_THAT(openings.of("old"), ::testing::IsEmpty()) << tuned.name;
    EXPECT_TRUE(walked.sawThreads) << tuned.name;
    EXPECT_GT(filter.threadsAsked(), 1u) << tuned.name << ": the workers ask the same filter";
  }
}

TEST(FolderWalkReadAhead, WithoutThreadsTheWalkReadsEveryFolderItself) {
  const RandomTree tree(Shape::Mixed, 6);
  const WalkLog reference = walk(tree.top, singleThreaded());
  const RefuseWorkerThreads refused;
  for (const NamedTuning& tuned : readAheadTunings()) {
    const WalkLog walked = walk(tree.top, tuned.tuning);
    EXPECT_EQ(walked.lines, reference.lines) << tuned.name;
    EXPECT_FALSE(walked.sawThreads) << tuned.name;
  }
}

TEST(FolderWalkReadAhead, SmallWalkStartsNoThreads) {
  TempDir dir;
  for (const char* f : {"a/1.txt", "a/b/2.txt", "c/3.txt", "4.txt"})
    dir.writeFile(f);
  TFindFile find;
  find.FolderName = dir.path();
  ThreadWatch threads;
  find.OnFind = [&threads](const std::string&, const std::string&, TSearchRec, bool&) { threads.look(); };
  EXPECT_EQ(find.Execute(), 4);
  EXPECT_FALSE(threads.sawThreads());
}

}  // namespace
}  // namespace ombrell
