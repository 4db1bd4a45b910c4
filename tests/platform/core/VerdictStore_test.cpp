// The verdict cache's store: what it keeps and forgets, how big it stays, and whom it refuses.
#include "platform/core/VerdictStore.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

namespace ombrell {
namespace {

using test::TempDir;
constexpr std::chrono::milliseconds kWait{2000};
constexpr int32_t kToday = 20000;

StoredIdentity identityOf(int64_t size, int64_t changed) {
  return StoredIdentity{size, changed - 5, changed, changed - 10, 1};
}

class VerdictStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(store.Open(dir.path(), kWait)) << store.ProblemText(); }

  int64_t fileSystem(const std::string& identity, int kind = 1) {
    int64_t number = 0;
    EXPECT_TRUE(store.FileSystemNumber(identity, kind, number)) << store.ProblemText();
    return number;
  }
  bool found(const StoredKey& key) {
    StoredFile file;
    bool there = false;
    EXPECT_TRUE(store.Find(key, file, there)) << store.ProblemText();
    return there;
  }
  std::optional<StoredDigest> digestOf(const StoredKey& key, int32_t block) {
    StoredFile file;
    StoredDigest digest;
    bool there = false;
    bool digestThere = false;
    EXPECT_TRUE(store.FindDigest(key, block, file, digest, there, digestThere)) << store.ProblemText();
    if (!digestThere) return std::nullopt;
    return digest;
  }
  void write(const std::vector<VerdictStore::ClassRecord>& classes,
             const std::vector<VerdictStore::DigestRecord>& digests = {}, int32_t today = kToday) {
    ASSERT_TRUE(store.Write(classes, digests, {}, {}, today)) << store.ProblemText();
  }

  TempDir dir;
  VerdictStore store;
};

TEST_F(VerdictStoreTest, KeepsWhatItWasGivenAcrossOpenings) {
  const int64_t fs = fileSystem("one");
  EXPECT_EQ(fileSystem("one"), fs);
  EXPECT_NE(fileSystem("two"), fs);
  int64_t run = 0;
  ASSERT_TRUE(store.NewRun(1, run));
  const StoredKey key{fs, 0xFFFF'FFFF'FFFF'FFF0};  // the whole range of inode numbers
  write({{key, identityOf(300, 1'000'000'007), {run, 0x8000'0000'0000'0001}}},
        {{key, identityOf(300, 1'000'000'007), 64, {~0ull, 1}}});
  store.Close();
  ASSERT_TRUE(store.Open(dir.path(), kWait));
  EXPECT_EQ(fileSystem("one"), fs);
  StoredFile file;
  bool there = false;
  ASSERT_TRUE(store.Find(key, file, there));
  ASSERT_TRUE(there);
  EXPECT_EQ(file.identity, identityOf(300, 1'000'000'007));
  EXPECT_EQ(file.wholeFile, (StoredClass{run, 0x8000'0000'0000'0001}));
  EXPECT_EQ(file.seenDay, kToday);
  EXPECT_EQ(digestOf(key, 64), (StoredDigest{~0ull, 1}));
  EXPECT_FALSE(digestOf(key, 128));
  EXPECT_FALSE(found(StoredKey{fs, 5}));
  EXPECT_FALSE(found(StoredKey{fileSystem("two"), key.inode})) << "another file system's inode";
}

TEST_F(VerdictStoreTest, AFileRecordedInANewStateLosesWhatWasKnownOfTheOld) {
  const StoredKey key{fileSystem("fs"), 42};
  const StoredIdentity old = identityOf(300, 1'000'000'007);
  int64_t run = 0;
  ASSERT_TRUE(store.NewRun(1, run));
  write({{key, old, {run, 42}}}, {{key, old, 64, {1, 2}}, {key, old, 128, {3, 4}}});
  // The same state once more: the digests stay.
  write({{key, old, {run, 42}}});
  EXPECT_EQ(digestOf(key, 64), (StoredDigest{1, 2}));
  // A digest of a new state: the class of the old one goes, and its other digests.
  const StoredIdentity changed = identityOf(300, 2'000'000'009);
  write({}, {{key, changed, 64, {5, 6}}});
  StoredFile file;
  bool there = false;
  ASSERT_TRUE(store.Find(key, file, there));
  EXPECT_EQ(file.identity, changed);
  EXPECT_EQ(file.wholeFile.run, 0);
  EXPECT_EQ(digestOf(key, 64), (StoredDigest{5, 6}));
  EXPECT_FALSE(digestOf(key, 128));
  // A class of a newer state still: no digest is left.
  write({{key, identityOf(300, 3'000'000'001), {run, 42}}});
  EXPECT_FALSE(digestOf(key, 64));
}

TEST_F(VerdictStoreTest, RunNumbersAreNeverGivenTwice) {
  std::vector<int64_t> runs(3);
  ASSERT_TRUE(store.NewRun(1, runs[0]));
  ASSERT_TRUE(store.NewRun(2, runs[1]));
  ASSERT_TRUE(store.Clear());
  store.Close();
  ASSERT_TRUE(store.Open(dir.path(), kWait));
  ASSERT_TRUE(store.NewRun(3, runs[2]));
  EXPECT_LT(runs[0], runs[1]);
  EXPECT_LT(runs[1], runs[2]);
}

TEST_F(VerdictStoreTest, PruningForgetsFilesNotSeenForLongAndFileSystemsThatAreGone) {
  const int64_t mounted = fileSystem("mounted", 1);
  const int64_t mountedTmpfs = fileSystem("mounted tmpfs", 5);
  const int64_t tmpfs = fileSystem("gone tmpfs", 5);
  const int64_t away = fileSystem("away a while", 1);
  const int64_t lost = fileSystem("away long", 1);
  const StoredIdentity id = identityOf(10, 1'000'000'007);
  write({{{mounted, 1}, id, {}},
         {{mountedTmpfs, 1}, id, {}},
         {{tmpfs, 1}, id, {}},
         {{away, 1}, id, {}},
         {{lost, 1}, id, {}}});
  write({{{mounted, 2}, id, {}}}, {}, kToday - 91);  // not seen for 91 days
  ASSERT_TRUE(store.Write({}, {}, {}, {tmpfs, away}, kToday));
  ASSERT_TRUE(store.Write({}, {}, {}, {lost, mounted}, kToday - 8));  // not searched lately, but there
  int32_t pruned = 1;
  ASSERT_TRUE(store.LastPruned(pruned));
  EXPECT_EQ(pruned, 0);
  ASSERT_TRUE(store.Prune(kToday, 90, 7, {"mounted", "mounted tmpfs"}, {5}));
  EXPECT_TRUE(found({mounted, 1}));
  EXPECT_TRUE(found({mountedTmpfs, 1}));
  EXPECT_FALSE(found({mounted, 2}));
  EXPECT_FALSE(found({tmpfs, 1})) << "a tmpfs not mounted never comes back";
  EXPECT_TRUE(found({away, 1})) << "a disk unplugged for a day comes back";
  EXPECT_FALSE(found({lost, 1}));
  EXPECT_EQ(fileSystem("away long"), fileSystem("away long")) << "numbered anew";
  EXPECT_NE(fileSystem("away long"), lost);
  ASSERT_TRUE(store.LastPruned(pruned));
  EXPECT_EQ(pruned, kToday);
}

TEST_F(VerdictStoreTest, SeeingAFileKeepsItFromBeingPruned) {
  const int64_t fs = fileSystem("fs");
  write({{{fs, 1}, identityOf(10, 1'000'000'007), {}}, {{fs, 2}, identityOf(10, 1'000'000'007), {}}}, {},
        kToday - 100);
  ASSERT_TRUE(store.Write({}, {}, {{fs, 1}}, {fs}, kToday));
  ASSERT_TRUE(store.Prune(kToday, 90, 7, {"fs"}, {}));
  EXPECT_TRUE(found({fs, 1}));
  EXPECT_FALSE(found({fs, 2}));
}

TEST_F(VerdictStoreTest, StaysWithinItsBoundForgettingWhatWasSeenLongestAgo) {
  const int64_t fs = fileSystem("fs");
  constexpr uint64_t kFiles = 6000;
  std::vector<VerdictStore::ClassRecord> old, recent;
  for (uint64_t k = 0; k < kFiles; ++k)
    (k < kFiles / 2 ? old : recent)
        .push_back({{fs, k}, identityOf(1000 + static_cast<int64_t>(k), 1'000'000'007), {1, k}});
  write(old, {}, kToday - 1);
  write(recent, {}, kToday);
  int64_t before = 0;
  ASSERT_TRUE(store.UsedBytes(before));
  const int64_t bound = before / 2;
  ASSERT_TRUE(store.KeepWithin(bound));
  int64_t after = 0;
  ASSERT_TRUE(store.UsedBytes(after));
  EXPECT_LE(after, bound);
  EXPECT_FALSE(found({fs, 0}));
  EXPECT_TRUE(found({fs, kFiles - 1}));
  struct stat info {};
  ASSERT_EQ(::stat(store.Path().c_str(), &info), 0);
  EXPECT_LT(info.st_size, before) << "the file itself shrinks";
}

TEST_F(VerdictStoreTest, ClearingForgetsEverything) {
  const int64_t fs = fileSystem("fs");
  write({{{fs, 1}, identityOf(10, 1'000'000'007), {1, 1}}},
        {{{fs, 1}, identityOf(10, 1'000'000'007), 64, {1, 1}}});
  ASSERT_TRUE(store.Clear());
  EXPECT_FALSE(found({fs, 1}));
  EXPECT_FALSE(digestOf({fs, 1}, 64));
}

TEST_F(VerdictStoreTest, TwoWritersAtOnceBothKeepTheirRows) {
  constexpr uint64_t kFiles = 30000;  // more than one transaction each
  const int64_t fs = fileSystem("fs");
  store.Close();
  std::vector<std::thread> writers;
  std::vector<int> written(2, 0);
  for (int w = 0; w < 2; ++w) {
    writers.emplace_back([&, w] {
      VerdictStore own;
      if (!own.Open(dir.path(), std::chrono::seconds(30))) return;
      std::vector<VerdictStore::ClassRecord> records;
      for (uint64_t k = 0; k < kFiles; ++k)
        records.push_back(
            {{fs, k * 2 + static_cast<uint64_t>(w)}, identityOf(10, 1'000'000'007), {w + 1, k}});
      written[static_cast<std::size_t>(w)] = own.Write(records, {}, {}, {}, kToday) ? 1 : 0;
    });
  }
  for (std::thread& writer : writers)
    writer.join();
  EXPECT_EQ(written, (std::vector<int>{1, 1}));
  ASSERT_TRUE(store.Open(dir.path(), kWait));
  for (const uint64_t inode : {uint64_t{0}, uint64_t{1}, kFiles * 2 - 2, kFiles * 2 - 1})
    EXPECT_TRUE(found({fs, inode})) << inode;
}

TEST(VerdictStoreRefusal, AStoreThatIsALinkOrAnotherUsersIsNotOpened) {
  TempDir dir;
  TempDir elsewhere;
  ASSERT_EQ(::symlink((elsewhere / "verdicts").c_str(), (dir / VerdictStore::kFileName).c_str()), 0);
  VerdictStore store;
  EXPECT_FALSE(store.Open(dir.path(), kWait));
  EXPECT_EQ(store.Problem(), StoreProblem::Unsafe);
  EXPECT_FALSE(test::pathExists(elsewhere / "verdicts")) << "nothing made through the link";
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  ASSERT_EQ(::unlink((dir / VerdictStore::kFileName).c_str()), 0);
  ASSERT_TRUE(store.Open(dir.path(), kWait));
  store.Close();
  const passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  ASSERT_EQ(::chown((dir / VerdictStore::kFileName).c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  EXPECT_FALSE(store.Open(dir.path(), kWait));
  EXPECT_EQ(store.Problem(), StoreProblem::Unsafe);
}

TEST(VerdictStoreRefusal, AStoreOfANewerVersionIsLeftAsItIs) {
  TempDir dir;
  VerdictStore store;
  ASSERT_TRUE(store.Open(dir.path(), kWait));
  store.Close();
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((dir / VerdictStore::kFileName).c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "PRAGMA user_version = 2", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  EXPECT_FALSE(store.Open(dir.path(), kWait));
  EXPECT_EQ(store.Problem(), StoreProblem::Newer);
}

TEST(VerdictStoreSetAside, TheStoreAndItsCompanionsAreRenamedUnderNewNames) {
  TempDir dir;
  const std::string path = dir / VerdictStore::kFileName;
  dir.writeFile(VerdictStore::kFileName, "store");
  dir.writeFile(std::string(VerdictStore::kFileName) + "-wal", "log");
  const std::string first = VerdictStore::SetAside(path);
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(test::fileContents(first), "store");
  EXPECT_EQ(test::fileContents(first + "-wal"), "log");
  EXPECT_FALSE(test::pathExists(path));
  EXPECT_FALSE(test::pathExists(path + "-wal"));
  dir.writeFile(VerdictStore::kFileName, "another");
  const std::string second = VerdictStore::SetAside(path);
  ASSERT_FALSE(second.empty());
  EXPECT_NE(second, first) << "within the same second: a name of its own";
  EXPECT_EQ(test::fileContents(first), "store");
  EXPECT_EQ(test::fileContents(second), "another");
  EXPECT_TRUE(VerdictStore::SetAside(path).empty()) << "nothing there";
}

TEST(VerdictStoreSetAside, AProgramWhoseStoreWasSetAsideLeavesTheNewOneAlone) {
  TempDir dir;
  VerdictStore old;  // another program's, open while its store is set aside
  ASSERT_TRUE(old.Open(dir.path(), kWait));
  int64_t fs = 0;
  ASSERT_TRUE(old.FileSystemNumber("fs", 1, fs));
  EXPECT_FALSE(old.Moved());
  ASSERT_FALSE(VerdictStore::SetAside(dir / VerdictStore::kFileName).empty());
  EXPECT_TRUE(old.Moved());
  VerdictStore fresh;
  ASSERT_TRUE(fresh.Open(dir.path(), kWait));
  ASSERT_TRUE(fresh.FileSystemNumber("fs", 1, fs));
  ASSERT_TRUE(fresh.Write({{{fs, 7}, identityOf(10, 1'000'000'007), {1, 7}}}, {}, {}, {}, kToday));
  old.Close();  // the last of its store: it must not take the new store's log by its name with it
  VerdictStore third;
  ASSERT_TRUE(third.Open(dir.path(), kWait));
  StoredFile file;
  bool there = false;
  ASSERT_TRUE(third.Find({fs, 7}, file, there));
  EXPECT_TRUE(there);
}

TEST(VerdictStoreOpening, ProgramsMakingTheStoreAtOnceAllOpenIt) {
  // Which one switches the new file to its log first is a race: many rounds meet its every turn.
  for (int round = 0; round < 100; ++round) {
    TempDir dir;
    std::vector<int> opened(4, 0);
    std::vector<std::thread> programs;
    for (std::size_t k = 0; k < opened.size(); ++k)
      programs.emplace_back([&, k] {
        VerdictStore store;
        opened[k] = store.Open(dir.path(), kWait) ? 1 : 0;
        if (!opened[k]) ADD_FAILURE() << static_cast<int>(store.Problem()) << " " << store.ProblemText();
      });
    for (std::thread& program : programs)
      program.join();
    EXPECT_EQ(opened, (std::vector<int>{1, 1, 1, 1})) << "round " << round;
  }
}

TEST(UserVerdictFolder, IsTheUsersCacheFolder) {
  struct Case {
    const char* cacheHome;  // nullptr: unset
    std::string expected;
  };
  const Case cases[] = {{"/var/cache/me", "/var/cache/me/ombrell"},
                        {"/var/cache/me/", "/var/cache/me/ombrell"},
                        {"relative/cache", "/home/me/.cache/ombrell"},
                        {nullptr, "/home/me/.cache/ombrell"}};
  const test::ScopedEnv home("HOME", "/home/me");
  for (const Case& c : cases) {
    const test::ScopedEnv cache("XDG_CACHE_HOME", c.cacheHome ? c.cacheHome : "");
    if (!c.cacheHome) ::unsetenv("XDG_CACHE_HOME");
    EXPECT_EQ(UserVerdictFolder(), c.expected) << (c.cacheHome ? c.cacheHome : "(unset)");
  }
}

}  // namespace
}  // namespace ombrell
