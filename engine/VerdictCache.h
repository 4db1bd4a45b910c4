#pragma once
// The cache of verdicts: what the content mode's runs proved of each file they compared, kept
// with the file's identity, so that a later run takes the verdict of a file still in that state
// instead of reading it. Its rules live here, once: which files it may vouch for, which it records,
// and what becomes of a store that cannot be used.
//
// It vouches only where an identity cannot stay the same while the bytes change: regular files on
// ext2/3/4, XFS, Btrfs, F2FS and tmpfs (change times to the nanosecond, inode numbers that stay),
// whose file system gives an identity of its own (not the device number), and whose change time
// has nanoseconds (a file system that keeps whole seconds gives none). Never on FAT, exFAT or NTFS,
// through FUSE, on network file systems, or anything else. A file changed less than a second
// before the run began is not recorded: a change within the same tick of the system's clock could
// leave its change time as it was.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/CacheNotice.h"
#include "engine/CachedClasses.h"
#include "engine/ContentSignature.h"
#include "engine/FileTables.h"
#include "engine/SearchHost.h"
#include "platform/core/VerdictStore.h"
#include "platform/core/WorkerThreads.h"

namespace ombrell {

// A second for the clock's grain, and twice the time the kernel may hold changed pages of a file
// written through a memory map without setting its times again (a busy disk writes back late);
// no file at all where that time has no bound.
int64_t DefaultSettleNanoseconds();

struct TCacheOptions {
  std::string Folder;  // empty: the user's (UserVerdictFolder)
  int64_t SizeBound = int64_t{1} << 30;
  std::chrono::milliseconds LockWait{10000};
  // A file whose change time is this close to the start of the run, or later, is not recorded:
  // its bytes may still change with its times as they are (DefaultSettleNanoseconds).
  int64_t SettleNanoseconds = DefaultSettleNanoseconds();
  int32_t UnseenDays = 90;  // files not seen for this long are forgotten
  // A file system not mounted at the daily pruning is forgotten once it has not been seen for this
  // long (a tmpfs at once: it never comes back).
  int32_t AbsentDays = 7;
  // A file system with more rows than this is looked up file by file rather than read in one go:
  // they would not be worth their memory.
  std::size_t MostRowsRead = 4'000'000;
  // A file system with up to this many rows is read in one go as soon as the run meets it; one with
  // more only once the run has met a file of it for every RowsPerFileMet of its rows: a search of
  // a few files looks them up one by one rather than read a large store whole.
  std::size_t RowsAlwaysRead = 32768;
  std::size_t RowsPerFileMet = 16;
};

class TCacheRun;

// The store kept open from run to run, and what becomes of it when it cannot be used; with the last
// run's writes, which go on while its rows are shown.
class TVerdictCache {
 public:
  TVerdictCache();
  // Waits for the last run's writes.
  ~TVerdictCache();
  TVerdictCache(const TVerdictCache&) = delete;
  TVerdictCache& operator=(const TVerdictCache&) = delete;

  // The store in the options' folder, opened where it is not open yet; nullptr when it cannot be
  // used, the host told. The last run's writes are waited for first.
  VerdictStore* Open(const TCacheOptions& options, TSearchHost& host);
  // After a call of the store failed: the store is closed, set aside where it is damaged, locked
  // or cannot be opened or written, and the host told, once for each problem of each store.
  void Failed(TSearchHost& host);
  // A run of this store whose recording is over (TCacheRun::EndRecording): it writes on meanwhile.
  void KeepFinishing(std::unique_ptr<TCacheRun> run);
  // Waits for the last run's writes, the host pumped meanwhile (a pump may settle them too); where
  // they failed, as Failed.
  void Settle(TSearchHost& host);
  // Lets go of the store (the next run opens it again), once the last run's writes are over.
  void Close();
  // Forgets every verdict, the last run's too, waiting for another program's use of the store a
  // short while only; false when the store could not be used (the host told; a store busy with
  // another program's work stays as it is, and is told each time).
  bool Clear(const TCacheOptions& options, TSearchHost& host);
  // The folder of a run with these options.
  static std::string FolderOf(const TCacheOptions& options);

 private:
  VerdictStore store_;
  std::string folder_;
  std::set<std::pair<std::string, StoreProblem>> told_;
  std::unique_ptr<TCacheRun> finishing_;  // ends before the store
};

// One run's use of the store: the look-ups while it compares, and what it records. The rows of each
// file system the run meets are read in one go on a thread of their own while the search goes on,
// where they are few or the run meets a fair share of its files (else, and where they are very
// many, its files are looked up one by one); what the run records is sorted
// on another while it still compares, and written there at its end. The calls may be made from several
// threads at once. Once a call of the store fails, the run goes on without it (Failed()).
class TCacheRun {
 public:
  // block: the leading block of the run's digests (0: the run compares whole files).
  TCacheRun(VerdictStore& store, const TCacheOptions& options, int32_t block = 0);
  // Stops the threads; what was not written yet is dropped.
  ~TCacheRun();
  TCacheRun(const TCacheRun&) = delete;
  TCacheRun& operator=(const TCacheRun&) = delete;

  // A file the search found: the rows of its file system are read from now on.
  void Expect(const std::string& path, const FileIdentity& identity);
  // The search met this many more files of a file system it expected (Expect): what decides whether
  // its rows are worth reading in one go.
  void Met(uint32_t device, uint64_t files);
  // The store's key of a file the cache may vouch for; nothing for any other. Waits for the rows
  // of its file system.
  std::optional<StoredKey> KeyOf(const std::string& path, const FileIdentity& identity);
  // What an earlier run proved of the file in its state now (Run 0: nothing).
  TCachedClass ClassOf(const StoredKey& key, const FileIdentity& identity);
  // The digest of its first block + 1 bytes an earlier run read in its state now.
  std::optional<TContentDigest> DigestOf(const StoredKey& key, const FileIdentity& identity);

  // What this run proved, written meanwhile. member: the lowest table index of the file's class
  // in this run (its own where its bytes are its own). Files changed shortly before the run began
  // are left out.
  void RecordClass(const StoredKey& key, const FileIdentity& identity, uint64_t member);
  void RecordDigest(const StoredKey& key, const FileIdentity& identity, const TContentDigest& digest);
  // Waits up to wait for the rows of every file system met so far; true once they are read.
  bool RowsRead(std::chrono::milliseconds wait);
  // Nothing more is recorded: what was is written meanwhile, with the files seen, and the store is
  // pruned (once a day) and kept within its bound.
  void EndRecording();
  // Ends the recording and waits up to wait for all that follows; true once it is done.
  bool Written(std::chrono::milliseconds wait);
  // Ends the recording, waits for all that follows and lets go of the store's reading.
  void Finish();

  bool Failed() const { return failed_.load(std::memory_order_relaxed); }
  // The rows of the store held in memory, of every file system met.
  std::size_t RowsHeld();

 private:
  struct FileSystem {
    enum class State : uint8_t { Reading, Ready, Gone };
    State state = State::Reading;
    std::optional<int64_t> number;  // nothing: the cache does not vouch for it
    bool rowsRead = false;          // rows holds every row of it
    std::vector<StoredRow> rows;    // in inode order
    uint64_t stored = 0;            // the rows the store holds of it
    uint64_t met = 0;               // the files of it the run met
    bool readWhole = false;         // its rows are read in one go, or were
  };

  bool Recordable(const FileIdentity& identity) const;
  // The run cannot use the cache from now on (no thread for it, its memory ran out): the store is
  // told why. Under mutex_.
  void Broke(const std::string& why);
  void Seen(const StoredKey& key, int32_t seenDay);
  bool Ok(bool result);
  // Reads one file system's rows after another; on the thread that reads them.
  void Read();
  void ReadAll();
  void ReadFileSystem(uint32_t device, const std::string& path);
  void AskFor(uint32_t device, const std::string& path);
  bool WorthReadingWhole(const FileSystem& fileSystem) const;
  // Reads the rows of a file system in one go, once the run met enough of its files.
  void ReadWhole(uint32_t device);
  // All the rows of a file system; where they do not fit in memory, none (complete false).
  void LoadRows(int64_t number, std::vector<StoredRow>& rows, bool& complete);
  // The row of a file of a file system read whole; where it was not, found = nothing known.
  bool RowOf(const StoredKey& key, StoredRow& row, bool& found);
  // Writes what was recorded; on the thread that writes.
  void StartWriting();
  void Write();
  void WriteAll();
  bool WriteHeld(std::vector<VerdictStore::ClassRecord> classes,
                 const std::vector<VerdictStore::DigestRecord>& digests, const std::vector<StoredKey>& seen,
                 const std::vector<int64_t>& fileSystems);
  // Prunes the store once a day and keeps it within its bound.
  void Tidy();

  VerdictStore& store_;
  const TCacheOptions options_;
  const int32_t block_;
  const int64_t started_;  // nanoseconds since 1970
  const int32_t today_;
  std::atomic<bool> failed_{false};

  std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;
  std::unordered_map<uint32_t, FileSystem> fileSystems_;  // by device
  std::unordered_map<int64_t, const FileSystem*> byNumber_;
  // For the look-ups without the lock: the file system ready that was asked for last (its device
  // in the low 32 bits, its number + 1 above them, 0 where the cache does not vouch for it), and
  // the one whose rows were read that was.
  std::atomic<uint64_t> lastKey_{0};
  std::atomic<const FileSystem*> lastRows_{nullptr};
  std::vector<std::pair<uint32_t, std::string>> toRead_;
  std::vector<uint32_t> toReadWhole_;  // devices
  bool readerOver_ = false;
  WorkerThreads reader_;
  std::vector<StoredKey> seen_;
  std::vector<VerdictStore::ClassRecord> classes_;
  std::vector<VerdictStore::DigestRecord> digests_;
  bool finishing_ = false;
  bool writerAsked_ = false;
  bool writing_ = false;  // the writer started and has not ended yet
  int64_t run_ = 0;
  WorkerThreads writer_;
};

}  // namespace ombrell
