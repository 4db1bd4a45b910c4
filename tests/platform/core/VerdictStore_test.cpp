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

#include "platform/core/VerdictChunk.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

namespace ombrell {
namespace {

using test::TempDir;
// Given to each Open here but those of the two competing writers, which get thirty seconds.
constexpr std::chrono::milliseconds kWait{2000};
// The day the tests count from; only its distance to other days matters, as in kToday - 91 against
// a limit of 90.
constexpr int32_t kToday = 20000;

// All three times follow from the one number, so a different number is a different state of the
// file, while the same arguments give an equal one.
StoredIdentity identityOf(int64_t size, int64_t changed) {
  return StoredIdentity{size, changed - 5, changed, changed - 10, 1};
}

// Each test gets an empty store in a folder of its own. The helpers tell a failed call from an
// absent file: the first fails the test, the second is an answer.
class VerdictStoreTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test's body from running on a store that is not open.
  void SetUp() override { ASSERT_TRUE(store.Open(dir.path(), kWait)) << store.ProblemText(); }

  // Gives the number kept for an identity, making one if it is new. It uses EXPECT because ASSERT
  // cannot be used in a function that returns a value, so a failure yields 0 and the test goes on.
  int64_t fileSystem(const std::string& identity, int kind = 1) {
    int64_t number = 0;
    EXPECT_TRUE(store.FileSystemNumber(identity, kind, number)) << store.ProblemText();
    return number;
  }
  // Find succeeds for a file it does not know and says so through its flag, so the return value
  // alone must not be read as "found".
  bool found(const StoredKey& key) {
    StoredFile file;
    bool there = false;
    EXPECT_TRUE(store.Find(key, file, there)) << store.ProblemText();
    return there;
  }
  // A known file may have no digest for this block, so the two flags are separate and only the
  // second decides the result.
  std::optional<StoredDigest> digestOf(const StoredKey& key, int32_t block) {
    StoredFile file;
    StoredDigest digest;
    bool there = false;
    bool digestThere = false;
    EXPECT_TRUE(store.FindDigest(key, block, file, digest, there, digestThere)) << store.ProblemText();
    if (!digestThere) return std::nullopt;
    return digest;
  }
  // An ASSERT in a helper leaves the helper alone: after a failed write the test goes on, with the
  // failure recorded. Files merely seen and file systems searched are not passed here; tests that
  // need them call Write themselves.
  void write(const std::vector<VerdictStore::ClassRecord>& classes,
             const std::vector<VerdictStore::DigestRecord>& digests = {}, int32_t today = kToday) {
    ASSERT_TRUE(store.Write(classes, digests, {}, {}, today)) << store.ProblemText();
  }

  // Declared before the store, so it is destroyed after it: the store is closed by the time its
  // folder goes.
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
  // The inode and the member are both above the signed 64-bit range, while SQLite's integers are
  // signed, so they must survive the way there and back.
  write({{key, identityOf(300, 1'000'000'007), {run, 0x8000'0000'0000'0001}}},
        {{key, identityOf(300, 1'000'000'007), 64, {~0ull, 1}}});
  // Closing and opening again makes the checks below read what reached the disk rather than what
  // the object remembers.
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
  // The file is known, but not with a digest of this block size.
  EXPECT_FALSE(digestOf(key, 128));
  EXPECT_FALSE(found(StoredKey{fs, 5}));
  EXPECT_FALSE(found(StoredKey{fileSystem("two"), key.inode})) << "another file system's inode";
}

TEST_F(VerdictStoreTest, AFileRecordedInANewStateLosesWhatWasKnownOfTheOld) {
  const StoredKey key{fileSystem("fs"), 42};
  const StoredIdentity old = identityOf(300, 1'000'000'007);
  int64_t run = 0;
  ASSERT_TRUE(store.NewRun(1, run));
  // A class and digests written together for one state are kept side by side.
  write({{key, old, {run, 42}}}, {{key, old, 64, {1, 2}}, {key, old, 128, {3, 4}}});
  // The same state once more: the digests stay.
  write({{key, old, {run, 42}}});
  EXPECT_EQ(digestOf(key, 64), (StoredDigest{1, 2}));
  // A digest of a new state: the class of the old one goes, and its other digests.
  const StoredIdentity changed = identityOf(300, 2'000'000'009);
  // Only a digest is written, yet the old class must go too: a class found for the old contents
  // says nothing about the new ones.
  write({}, {{key, changed, 64, {5, 6}}});
  StoredFile file;
  bool there = false;
  ASSERT_TRUE(store.Find(key, file, there));
  EXPECT_EQ(file.identity, changed);
  // Run 0 stands for no class.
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
  // Neither clearing the store nor opening it again may start the numbering over, so the third run
  // is still above the second.
  ASSERT_TRUE(store.Clear(std::chrono::seconds(1)));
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
  // All five files are seen today, so for these only the state of their file system can decide
  // what pruning does.
  write({{{mounted, 1}, id, {}},
         {{mountedTmpfs, 1}, id, {}},
         {{tmpfs, 1}, id, {}},
         {{away, 1}, id, {}},
         {{lost, 1}, id, {}}});
  write({{{mounted, 2}, id, {}}}, {}, kToday - 91);  // not seen for 91 days
  // Both are marked as searched today. The one of kind 5 must go all the same, since that kind is
  // named to Prune as one that does not come back, while the other is within its seven days.
  ASSERT_TRUE(store.Write({}, {}, {}, {tmpfs, away}, kToday));
  // Eight days is past the limit of seven. That costs "away long" its files, but not "mounted",
  // which is in the list of those present.
  ASSERT_TRUE(store.Write({}, {}, {}, {lost, mounted}, kToday - 8));  // not searched lately, but there
  // Starts at 1, so the check shows that 0 was really written: the answer for a store that has not
  // been pruned.
  int32_t pruned = 1;
  ASSERT_TRUE(store.LastPruned(pruned));
  EXPECT_EQ(pruned, 0);
  // Files may go unseen for 90 days and absent file systems for 7. Then come the identities
  // present now and the kinds that are dropped at once when absent.
  ASSERT_TRUE(store.Prune(kToday, 90, 7, {"mounted", "mounted tmpfs"}, {5}));
  EXPECT_TRUE(found({mounted, 1}));
  EXPECT_TRUE(found({mountedTmpfs, 1}));
  EXPECT_FALSE(found({mounted, 2}));
  EXPECT_FALSE(found({tmpfs, 1})) << "a tmpfs not mounted never comes back";
  EXPECT_TRUE(found({away, 1})) << "a disk unplugged for a day comes back";
  EXPECT_FALSE(found({lost, 1}));
  EXPECT_EQ(fileSystem("away long"), fileSystem("away long")) << "numbered anew";
  // The dropped file system gets a new number, so nothing still filed under the old one could be
  // taken for its own.
  EXPECT_NE(fileSystem("away long"), lost);
  ASSERT_TRUE(store.LastPruned(pruned));
  EXPECT_EQ(pruned, kToday);
}

TEST_F(VerdictStoreTest, SeeingAFileKeepsItFromBeingPruned) {
  const int64_t fs = fileSystem("fs");
  write({{{fs, 1}, identityOf(10, 1'000'000'007), {}}, {{fs, 2}, identityOf(10, 1'000'000'007), {}}}, {},
        kToday - 100);
  // No class or digest is given, only the key as seen. This moves file 1 to today, while file 2
  // stays at 100 days and falls to the limit of 90.
  ASSERT_TRUE(store.Write({}, {}, {{fs, 1}}, {fs}, kToday));
  ASSERT_TRUE(store.Prune(kToday, 90, 7, {"fs"}, {}));
  EXPECT_TRUE(found({fs, 1}));
  EXPECT_FALSE(found({fs, 2}));
}

TEST_F(VerdictStoreTest, StaysWithinItsBoundForgettingWhatWasSeenLongestAgo) {
  const int64_t fs = fileSystem("fs");
  constexpr uint64_t kFiles = 6000;
  std::vector<VerdictStore::ClassRecord> old, recent;
  // The lower 3000 inodes go to the older day and the upper 3000 to today, so inode 0 is among the
  // first to be forgotten and inode 5999 among the last.
  for (uint64_t k = 0; k < kFiles; ++k)
    (k < kFiles / 2 ? old : recent)
        .push_back({{fs, k}, identityOf(1000 + static_cast<int64_t>(k), 1'000'000'007), {1, k}});
  write(old, {}, kToday - 1);
  write(recent, {}, kToday);
  int64_t before = 0;
  ASSERT_TRUE(store.UsedBytes(before));
  // Half of what is used now, so the bound cannot be kept without forgetting files.
  const int64_t bound = before / 2;
  ASSERT_TRUE(store.KeepWithin(bound));
  int64_t after = 0;
  ASSERT_TRUE(store.UsedBytes(after));
  EXPECT_LE(after, bound);
  EXPECT_FALSE(found({fs, 0}));
  EXPECT_TRUE(found({fs, kFiles - 1}));
  // UsedBytes could drop while the freed pages stay in the file, so the size on disk is looked at
  // too.
  struct stat info {};
  ASSERT_EQ(::stat(store.Path().c_str(), &info), 0);
  EXPECT_LT(info.st_size, before) << "the file itself shrinks";
}

TEST_F(VerdictStoreTest, ClearingForgetsEverything) {
  const int64_t fs = fileSystem("fs");
  write({{{fs, 1}, identityOf(10, 1'000'000'007), {1, 1}}},
        {{{fs, 1}, identityOf(10, 1'000'000'007), 64, {1, 1}}});
  // The look-ups after this use the old file system number. They must still succeed, and find
  // nothing.
  ASSERT_TRUE(store.Clear(std::chrono::seconds(1)));
  EXPECT_FALSE(found({fs, 1}));
  EXPECT_FALSE(digestOf({fs, 1}, 64));
}

TEST_F(VerdictStoreTest, TwoWritersAtOnceBothKeepTheirRows) {
  constexpr uint64_t kFiles = 30000;  // more than one transaction each
  const int64_t fs = fileSystem("fs");
  // Leaves the store to the two writers alone.
  store.Close();
  std::vector<std::thread> writers;
  // A slot of its own for each thread. With std::vector<bool> neighbouring slots could share a
  // byte, and writing them at once would be a data race.
  std::vector<int> written(2, 0);
  for (int w = 0; w < 2; ++w) {
    writers.emplace_back([&, w] {
      // Each thread opens a store of its own, as two programs would. If that fails its slot stays
      // 0, which the check after the join reports.
      VerdictStore own;
      if (!own.Open(dir.path(), std::chrono::seconds(30))) return;
      std::vector<VerdictStore::ClassRecord> records;
      // Writer 0 takes the even inodes and writer 1 the odd ones, so their rows interleave over
      // the same range instead of lying apart.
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
  // The first and last inode of each writer: 0 and 59998, 1 and 59999.
  for (const uint64_t inode : {uint64_t{0}, uint64_t{1}, kFiles * 2 - 2, kFiles * 2 - 1})
    EXPECT_TRUE(found({fs, inode})) << inode;
}

TEST_F(VerdictStoreTest, ManyWritesGiveEachFileItsLastWordAndLeaveFewLayers) {
  const int64_t fs = fileSystem("fs");
  constexpr uint64_t kFiles = 3000;
  // What each file should be known as: the class of the last write that named it.
  std::vector<int64_t> lastRun(kFiles, 0);
  // Run 1 starts at inode 53, run 2 at 106, and each names 400 files, so neighbouring runs overlap
  // heavily. Inodes 0 to 52 are named by no run and must not be found.
  for (int64_t run = 1; run <= 40; ++run) {
    std::vector<VerdictStore::ClassRecord> records;
    // Every run writes a stretch of its own, overlapping the others', with a gap in it.
    for (uint64_t k = static_cast<uint64_t>(run) * 53 % kFiles; records.size() < 400; k = (k + 1) % kFiles) {
      // The gap moves with the run: run 1 leaves out the inodes with remainder 1 by 7, run 2 those
      // with remainder 2. The last word on neighbouring files thus comes from different runs.
      if (k % 7 == static_cast<uint64_t>(run) % 7) continue;
      records.push_back({{fs, k}, identityOf(300, 1'000'000'007), {run, k}});
      lastRun[k] = run;
    }
    // The days go up and down: run 2 writes two days ahead and run 3 back on kToday. The last word
    // must follow the order of writing, not the day.
    write(records, {}, kToday + static_cast<int32_t>(run % 3));
  }
  std::vector<StoredRow> rows;
  bool complete = false;
  ASSERT_TRUE(store.LoadFileSystem(fs, 0, kFiles, rows, complete)) << store.ProblemText();
  ASSERT_TRUE(complete);
  // Walks the rows in step with the single look-ups, moving on only for files that are there, so a
  // missing, extra or misplaced row breaks the match.
  std::size_t at = 0;
  for (uint64_t k = 0; k < kFiles; ++k) {
    StoredFile file;
    bool there = false;
    ASSERT_TRUE(store.Find({fs, k}, file, there));
    ASSERT_EQ(there, lastRun[k] != 0) << k;
    if (!there) continue;
    EXPECT_EQ(file.wholeFile, (StoredClass{lastRun[k], k})) << k;
    // Must come before rows[at] is read, as a load that gave too few rows would otherwise be read
    // past its end.
    ASSERT_LT(at, rows.size());
    EXPECT_EQ(rows[at].inode, k);
    EXPECT_EQ(rows[at].file.wholeFile, file.wholeFile) << k;
    ++at;
  }
  EXPECT_EQ(at, rows.size()) << "read in one go as one by one";
  // A second connection reads the table directly, while the store is still open.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(store.Path().c_str(), &db), SQLITE_OK);
  sqlite3_stmt* count = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM layer", -1, &count, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(count), SQLITE_ROW);
  // Forty writes were made, so a bound of 8 cannot hold unless layers are merged.
  EXPECT_LE(sqlite3_column_int(count, 0), 8) << "the layers are merged as they pile up";
  sqlite3_finalize(count);
  sqlite3_close(db);
}

TEST_F(VerdictStoreTest, FilesOnlySeenKeepTheirStateThroughMerges) {
  const int64_t fs = fileSystem("fs");
  const StoredIdentity id = identityOf(10, 1'000'000'007);
  std::vector<VerdictStore::ClassRecord> all;
  for (uint64_t k = 0; k < 600; ++k)
    all.push_back({{fs, k}, id, {1, k}});
  // All files start 100 days back, past the limit of 90 used below, so a file lives on only if a
  // later sighting reached it.
  write(all, {}, kToday - 100);
  // Seen on three days, each a layer as big as the first: they are merged into it.
  for (int32_t day = kToday - 2; day <= kToday; ++day) {
    std::vector<StoredKey> seen;
    for (uint64_t k = 0; k < 600; k += 2)
      seen.push_back({fs, k});
    ASSERT_TRUE(store.Write({}, {}, seen, {}, day));
  }
  ASSERT_TRUE(store.Prune(kToday, 90, 7, {"fs"}, {}));
  StoredFile file;
  bool there = false;
  // File 4 is even and was seen again: the class must come from the oldest layer and the day from
  // the newest.
  ASSERT_TRUE(store.Find({fs, 4}, file, there));
  ASSERT_TRUE(there);
  EXPECT_EQ(file.wholeFile, (StoredClass{1, 4}));
  EXPECT_EQ(file.seenDay, kToday);
  EXPECT_FALSE(found({fs, 5})) << "not seen for 100 days";
  EXPECT_FALSE(found({fs, 601})) << "only seen, never known";
}

TEST_F(VerdictStoreTest, InodesOfTheWholeRangeComeInTheirOrder) {
  const int64_t fs = fileSystem("fs");
  // Both sides of 2^63 are here, where an inode read as a signed number turns negative and would
  // sort before 0.
  const std::vector<uint64_t> inodes = {0, 1, (1ull << 63) - 1, 1ull << 63, ~0ull};
  std::vector<VerdictStore::ClassRecord> records;
  // Written from the highest down, so the rising order read back is the store's own work.
  for (auto inode = inodes.rbegin(); inode != inodes.rend(); ++inode)
    records.push_back({{fs, *inode}, identityOf(10, 1'000'000'007), {1, *inode}});
  write(records);
  std::vector<StoredRow> rows;
  bool complete = false;
  ASSERT_TRUE(store.LoadFileSystem(fs, 0, 100, rows, complete));
  std::vector<uint64_t> read;
  for (const StoredRow& row : rows)
    read.push_back(row.inode);
  EXPECT_EQ(read, inodes);
  for (const uint64_t inode : inodes)
    EXPECT_TRUE(found({fs, inode})) << inode;
}

// A chunk of verdicts put in the store by hand, with a seal that matches it.
void putChunk(const std::string& path, int64_t fileSystem, const std::vector<VerdictEntry>& entries,
              int64_t files, const std::string& after) {
  // The seal is worked out from the same claims that go into the row, so it fits even when those
  // claims are false. What gives such a chunk away is then its contents, not the seal. The entries
  // must not be empty, as the first one names the chunk.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  // The extra bytes are joined on before sealing, so the seal covers them too.
  const std::string bytes = EncodeChunk(entries) + after;
  const uint64_t first = entries.front().inode;
  sqlite3_stmt* insert = nullptr;
  ASSERT_EQ(
      sqlite3_prepare_v2(db,
                         "INSERT INTO chunk(layer, first, files, data, seal) VALUES((SELECT MAX(id) FROM "
                         "layer), ?1, ?2, ?3, ?4)",
                         -1, &insert, nullptr),
      SQLITE_OK);
  // Flipping the top bit makes SQLite's signed order match the unsigned order of inodes: 0 becomes
  // the smallest signed number, 2^63 becomes 0 and the last inode the largest.
  sqlite3_bind_int64(insert, 1, static_cast<int64_t>(first ^ (1ull << 63)));
  sqlite3_bind_int64(insert, 2, files);
  // SQLITE_TRANSIENT makes SQLite take its own copy of the bytes.
  sqlite3_bind_blob(insert, 3, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
  // The seal takes the inode as it is, not with its top bit flipped as in the row.
  sqlite3_bind_int64(insert, 4, ChunkSeal(fileSystem, first, files, bytes));
  EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE) << sqlite3_errmsg(db);
  sqlite3_finalize(insert);
  sqlite3_close(db);
}

// A file with a state but no class, enough for a well-formed chunk.
VerdictEntry entryOf(uint64_t inode) {
  VerdictEntry entry;
  entry.inode = inode;
  entry.seenDay = kToday;
  entry.hasState = true;
  entry.identity = identityOf(10, 1'000'000'007);
  return entry;
}

TEST_F(VerdictStoreTest, ChunksThatDoNotAgreeWithTheirRowsAreDamage) {
  struct Case {
    const char* name;
    std::vector<VerdictEntry> added;  // after a chunk of the files 10, 20 and 30
    int64_t files;
    std::string after;  // bytes after its files
    bool toldOneByOne;  // a look-up past its last file, which reads it whole, tells it too
  };
  // The chunk before spans inodes 10 to 30, so one beginning at 25 overlaps it though each is
  // sound alone; reading the whole file system tells that. The others lie after it and disagree
  // with their own row.
  const Case cases[] = {
      {"a chunk beginning among the files of the one before", {entryOf(25)}, 1, "", false},
      {"more files than it holds", {entryOf(40)}, 2, "", true},
      {"fewer files than it holds", {entryOf(40), entryOf(50)}, 1, "", true},
      {"bytes after its files that are none", {entryOf(40)}, 1, std::string(1, '\0'), true},
  };
  for (const Case& c : cases) {
    // A fresh store for each case, so that one damaged chunk cannot account for the failure of the
    // next.
    TempDir own;
    VerdictStore damaged;
    ASSERT_TRUE(damaged.Open(own.path(), kWait));
    int64_t fs = 0;
    ASSERT_TRUE(damaged.FileSystemNumber("fs", 1, fs));
    ASSERT_TRUE(damaged.Write({{{fs, 10}, identityOf(10, 1'000'000'007), {1, 10}},
                               {{fs, 20}, identityOf(10, 1'000'000'007), {1, 20}},
                               {{fs, 30}, identityOf(10, 1'000'000'007), {1, 30}}},
                              {}, {}, {}, kToday));
    putChunk(damaged.Path(), fs, c.added, c.files, c.after);
    std::vector<StoredRow> rows;
    bool complete = false;
    EXPECT_FALSE(damaged.LoadFileSystem(fs, 0, 100, rows, complete)) << c.name;
    EXPECT_EQ(damaged.Problem(), StoreProblem::Corrupt) << c.name;
    // Rows read before the damage was met must not be handed on.
    EXPECT_TRUE(rows.empty()) << c.name;
    StoredFile file;
    bool there = false;
    if (c.toldOneByOne) {
      // One past the last added file, 41 or 51. The search has to run through the chunk to its
      // end, where the count or the leftover bytes fail to agree.
      EXPECT_FALSE(damaged.Find({fs, c.added.back().inode + 1}, file, there)) << c.name;
    }
  }
}

TEST(VerdictStoreUpgrade, AStoreOfTheFirstVersionIsMadeAnewKeepingItsNumbers) {
  TempDir dir;
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((dir / VerdictStore::kFileName).c_str(), &db), SQLITE_OK);
  // As the first version left it: a row per file.
  ASSERT_EQ(
      sqlite3_exec(db,
                   "PRAGMA journal_mode = WAL; PRAGMA application_id = 1332568690; PRAGMA user_version = 1;"
                   "CREATE TABLE filesystem(id INTEGER PRIMARY KEY AUTOINCREMENT, key BLOB NOT NULL UNIQUE,"
                   " kind INTEGER NOT NULL, seen INTEGER NOT NULL);"
                   "CREATE TABLE run(id INTEGER PRIMARY KEY AUTOINCREMENT, started INTEGER NOT NULL);"
                   "CREATE TABLE file(fs INTEGER NOT NULL, inode INTEGER NOT NULL, seal INTEGER NOT NULL,"
                   " PRIMARY KEY(fs, inode)) WITHOUT ROWID;"
                   "CREATE TABLE digest(fs INTEGER NOT NULL, inode INTEGER NOT NULL, block INTEGER NOT NULL,"
                   " PRIMARY KEY(fs, inode, block)) WITHOUT ROWID;"
                   "CREATE TABLE meta(name TEXT PRIMARY KEY, value INTEGER NOT NULL) WITHOUT ROWID;"
                   "CREATE TRIGGER file_gone AFTER DELETE ON file BEGIN DELETE FROM digest WHERE fs = old.fs;"
                   " END;"
                   "INSERT INTO filesystem(key, kind, seen) VALUES(x'6673', 1, 0);"
                   "INSERT INTO run(started) VALUES(1), (2), (3);"
                   "INSERT INTO file VALUES(1, 7, 0);",
                   nullptr, nullptr, nullptr),
      SQLITE_OK)
      << sqlite3_errmsg(db);
  // Closed before the store opens the file, so no connection of the test's own stands in the way
  // of the rebuild.
  sqlite3_close(db);
  VerdictStore store;
  ASSERT_TRUE(store.Open(dir.path(), kWait)) << store.ProblemText();
  int64_t fs = 0;
  ASSERT_TRUE(store.FileSystemNumber("fs", 1, fs));
  // The number given by the old table is kept.
  EXPECT_EQ(fs, 1);
  int64_t run = 0;
  ASSERT_TRUE(store.NewRun(4, run));
  // The old table held runs 1 to 3, so the next must be 4.
  EXPECT_EQ(run, 4) << "no run number given twice";
  StoredFile file;
  bool there = true;
  // The file row is not carried over: the upgrade keeps the numbers and forgets the files. The
  // flag starts as true so that the answer has to be written.
  ASSERT_TRUE(store.Find({fs, 7}, file, there));
  EXPECT_FALSE(there);
  // Writing and finding the same file shows that the new layout works, not just that the old one
  // was dropped.
  ASSERT_TRUE(store.Write({{{fs, 7}, identityOf(10, 1'000'000'007), {run, 7}}}, {}, {}, {}, kToday));
  ASSERT_TRUE(store.Find({fs, 7}, file, there));
  EXPECT_TRUE(there);
}

TEST(VerdictStoreRefusal, AStoreThatIsALinkOrAnotherUsersIsNotOpened) {
  TempDir dir;
  TempDir elsewhere;
  // The link's target does not exist, so an open that followed it would create a file in the other
  // folder. The check for that path below would show it.
  ASSERT_EQ(::symlink((elsewhere / "verdicts").c_str(), (dir / VerdictStore::kFileName).c_str()), 0);
  VerdictStore store;
  EXPECT_FALSE(store.Open(dir.path(), kWait));
  EXPECT_EQ(store.Problem(), StoreProblem::Unsafe);
  EXPECT_FALSE(test::pathExists(elsewhere / "verdicts")) << "nothing made through the link";
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  // Removes the link itself, so the next Open makes a real file, which can then be given away.
  ASSERT_EQ(::unlink((dir / VerdictStore::kFileName).c_str()), 0);
  ASSERT_TRUE(store.Open(dir.path(), kWait));
  store.Close();
  const passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  ASSERT_EQ(::chown((dir / VerdictStore::kFileName).c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  // Root could open this file whatever its owner, so the refusal has to come from comparing owners
  // and not from a failed open.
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
  // Raises the version kept in the file's header far above the one the store has just written.
  ASSERT_EQ(sqlite3_exec(db, "PRAGMA user_version = 1000", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  EXPECT_FALSE(store.Open(dir.path(), kWait));
  EXPECT_EQ(store.Problem(), StoreProblem::Newer);
}

TEST(VerdictStoreSetAside, TheStoreAndItsCompanionsAreRenamedUnderNewNames) {
  TempDir dir;
  const std::string path = dir / VerdictStore::kFileName;
  // Plain text and no database: setting aside goes by the names and does not need a store that can
  // be read.
  dir.writeFile(VerdictStore::kFileName, "store");
  dir.writeFile(std::string(VerdictStore::kFileName) + "-wal", "log");
  const std::string first = VerdictStore::SetAside(path);
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(test::fileContents(first), "store");
  // The log keeps its suffix on the new name, since SQLite looks for it at the database's name
  // with "-wal" added.
  EXPECT_EQ(test::fileContents(first + "-wal"), "log");
  EXPECT_FALSE(test::pathExists(path));
  EXPECT_FALSE(test::pathExists(path + "-wal"));
  dir.writeFile(VerdictStore::kFileName, "another");
  const std::string second = VerdictStore::SetAside(path);
  ASSERT_FALSE(second.empty());
  EXPECT_NE(second, first) << "within the same second: a name of its own";
  EXPECT_EQ(test::fileContents(first), "store");
  EXPECT_EQ(test::fileContents(second), "another");
  // An empty result means that nothing was set aside.
  EXPECT_TRUE(VerdictStore::SetAside(path).empty()) << "nothing there";
}

TEST(VerdictStoreSetAside, AProgramWhoseStoreWasSetAsideLeavesTheNewOneAlone) {
  TempDir dir;
  VerdictStore old;  // another program's, open while its store is set aside
  ASSERT_TRUE(old.Open(dir.path(), kWait));
  int64_t fs = 0;
  ASSERT_TRUE(old.FileSystemNumber("fs", 1, fs));
  EXPECT_FALSE(old.Moved());
  // Only the name changes; the old store still has the renamed file open.
  ASSERT_FALSE(VerdictStore::SetAside(dir / VerdictStore::kFileName).empty());
  // The path no longer leads to the file this store holds open, which is how it can learn that it
  // was set aside.
  EXPECT_TRUE(old.Moved());
  VerdictStore fresh;
  ASSERT_TRUE(fresh.Open(dir.path(), kWait));
  ASSERT_TRUE(fresh.FileSystemNumber("fs", 1, fs));
  ASSERT_TRUE(fresh.Write({{{fs, 7}, identityOf(10, 1'000'000'007), {1, 7}}}, {}, {}, {}, kToday));
  old.Close();  // the last of its store: it must not take the new store's log by its name with it
  // Opened after the old store has closed, so the row it looks for is found only if the new
  // store's log and data outlived that.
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
    // A new folder each round, because the race exists only while the store's file is first being
    // made.
    TempDir dir;
    std::vector<int> opened(4, 0);
    std::vector<std::thread> programs;
    for (std::size_t k = 0; k < opened.size(); ++k)
      programs.emplace_back([&, k] {
        VerdictStore store;
        // Each thread writes a slot of its own, and the slots are read after all threads are
        // joined.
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
  // A slash at the end must not be doubled. A relative path counts as unset, as the XDG base
  // directory rules want, and falls back to .cache in the home folder.
  const Case cases[] = {{"/var/cache/me", "/var/cache/me/ombrell"},
                        {"/var/cache/me/", "/var/cache/me/ombrell"},
                        {"relative/cache", "/home/me/.cache/ombrell"},
                        {nullptr, "/home/me/.cache/ombrell"}};
  const test::ScopedEnv home("HOME", "/home/me");
  for (const Case& c : cases) {
    const test::ScopedEnv cache("XDG_CACHE_HOME", c.cacheHome ? c.cacheHome : "");
    // The null row first sets an empty value through the guard and then removes the variable, so
    // it tests a variable that is not there rather than an empty one.
    if (!c.cacheHome) ::unsetenv("XDG_CACHE_HOME");
    EXPECT_EQ(UserVerdictFolder(), c.expected) << (c.cacheHome ? c.cacheHome : "(unset)");
  }
}

}  // namespace
}  // namespace ombrell
