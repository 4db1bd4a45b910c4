#pragma once
// Where the verdicts of earlier searches are kept: an SQLite database in write-ahead-log mode, so
// that several windows and command-line runs read and write it at once. It holds no paths: a file
// is known by its file system and inode, with what told its state apart when the verdict was
// proven. Each write adds a layer to the file systems it names, its files in inode order and cut
// into chunks of a few hundred (VerdictChunk); a file's verdict is what its layers say together,
// the newer over the older, and layers are merged as they pile up. Each chunk carries a seal over
// its bytes, so that a chunk damaged on the disk is taken for the damage it is rather than for
// verdicts. Every call may be made from any thread.
#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

struct sqlite3;

namespace ombrell {

struct VerdictEntry;

// What tells one state of a file from another (nanoseconds since 1970 for the times).
struct StoredIdentity {
  int64_t size = 0;
  int64_t modified = 0;
  int64_t changed = 0;
  int64_t created = 0;
  uint32_t links = 0;
  friend bool operator==(const StoredIdentity&, const StoredIdentity&) = default;
};

// A file as the store knows it: the store's number of its file system, and its inode.
struct StoredKey {
  int64_t fileSystem = 0;
  uint64_t inode = 0;
  friend bool operator==(const StoredKey&, const StoredKey&) = default;
};

// What one comparison of whole files proved: the files of one run and one member are equal; of one
// run, one size and two members, different.
struct StoredClass {
  int64_t run = 0;  // 0: no such verdict
  uint64_t member = 0;
  friend bool operator==(const StoredClass&, const StoredClass&) = default;
};

struct StoredFile {
  StoredIdentity identity;
  StoredClass wholeFile;
  int32_t seenDay = 0;  // days since 1970 when a search last met the file in this state
};

// The 128-bit digest of a file's leading block.
struct StoredDigest {
  uint64_t low = 0;
  uint64_t high = 0;
  friend bool operator==(const StoredDigest&, const StoredDigest&) = default;
};

// A file's row as a file system's rows are read in one go.
struct StoredRow {
  uint64_t inode = 0;
  StoredFile file;
  bool hasDigest = false;
  StoredDigest digest;
};

enum class StoreProblem : uint8_t {
  None,
  CannotOpen,  // the file or its folder cannot be made, opened or read
  Corrupt,     // not a store of ours, or damaged
  Locked,      // another program held it for longer than the wait allowed
  ReadOnly,    // it, or its folder, cannot be written
  Full,        // no room left on its disk
  Unsafe,      // the folder or the file belongs to another user, or others may write the folder
  Newer,       // made by a newer version of the program
  Other,       // anything else (memory, say)
};

// Where this user's store lives: $XDG_CACHE_HOME/ombrell, or ~/.cache/ombrell where that is not
// set (or not an absolute path).
std::string UserVerdictFolder();

class VerdictStore {
 public:
  static constexpr const char* kFileName = "verdicts.sqlite3";

  VerdictStore();
  ~VerdictStore();
  VerdictStore(const VerdictStore&) = delete;
  VerdictStore& operator=(const VerdictStore&) = delete;

  // Opens the store in folder, making the folder (for this user only) and the store where they are
  // missing; lockWait is how long a call waits for another program to let go of it. False:
  // Problem() says why, and the store is closed.
  bool Open(const std::string& folder, std::chrono::milliseconds lockWait);
  void Close();
  bool IsOpen() const;
  // Whether the open store's file was renamed or removed since it was opened (set aside by
  // another program, say).
  bool Moved();
  // The database file of the folder last given to Open.
  std::string Path() const;
  StoreProblem Problem() const;
  // The words of SQLite or of the system for the last failure.
  std::string ProblemText() const;
  // A failure of the store's user that keeps it from using the store now (no thread to be had for
  // its work, say): Problem() and ProblemText() say it from now on.
  void Broke(StoreProblem problem, std::string text);

  // Renames the database at path and its companion files (the log, its index) aside, beside it,
  // under a name of the time; the new name of the database, empty when it could not be renamed.
  // The store must not be open on path here.
  static std::string SetAside(const std::string& path);

  // Look-ups made between these see the store as it was at the first of them, and cost no lock each
  // (they are made in one read transaction). Write, Prune, KeepWithin and Clear end it first.
  bool BeginReading();
  void EndReading();

  // Each call below returns false on a failure, which Problem() then names; its answers are void.
  // The store's number for a file system, given its identity; a new one is numbered.
  bool FileSystemNumber(const std::string& identity, int kind, int64_t& number);
  bool Find(const StoredKey& key, StoredFile& file, bool& found);
  // The file and its digest of block bytes; digestFound only where the file is found.
  bool FindDigest(const StoredKey& key, int32_t block, StoredFile& file, StoredDigest& digest, bool& found,
                  bool& digestFound);
  // How many rows the file system's layers hold together, at most (a file in two layers counts
  // twice): what LoadFileSystem would read.
  bool CountRows(int64_t fileSystem, uint64_t& rows);
  // The rows of a file system in inode order, each with its digest of block bytes where block is
  // above 0; complete false, and no rows, where it has more than most.
  bool LoadFileSystem(int64_t fileSystem, int32_t block, std::size_t most, std::vector<StoredRow>& rows,
                      bool& complete);
  // A run number never given before.
  bool NewRun(int64_t startedNanoseconds, int64_t& run);

  struct ClassRecord {
    StoredKey key;
    StoredIdentity identity;
    StoredClass verdict;
  };
  struct DigestRecord {
    StoredKey key;
    StoredIdentity identity;
    int32_t block = 0;
    StoredDigest digest;
  };
  // Records the verdicts (a file recorded in another state loses what was known of that state)
  // and marks the files and file systems given as seen today. Records of one file are taken in
  // order: the classes, then the digests, then the files seen. Each list is written fastest in the
  // order of the store's keys.
  bool Write(const std::vector<ClassRecord>& classes, const std::vector<DigestRecord>& digests,
             const std::vector<StoredKey>& seen, const std::vector<int64_t>& fileSystemsSeen, int32_t today);
  // Forgets the files not seen since today - unseenDays, and the file systems not mounted now
  // (mounted: their identities) with all their files: those of the kinds in goneAtOnce at once,
  // the others once they have not been seen for absentDays.
  bool Prune(int32_t today, int32_t unseenDays, int32_t absentDays, const std::vector<std::string>& mounted,
             const std::vector<int>& goneAtOnce);
  // The day of the last Prune (0: never).
  bool LastPruned(int32_t& day);
  // Forgets the files seen longest ago until the store takes no more than bytes (all that was seen
  // on one day before any of the next).
  bool KeepWithin(int64_t bytes);
  // The bytes the store's rows take.
  bool UsedBytes(int64_t& bytes);
  // Forgets everything, waiting at most lockWait for other programs (and no longer than Open's).
  bool Clear(std::chrono::milliseconds lockWait);
  // Copies what the log holds into the store, as far as no other program still reads it there, so
  // that closing the store has little left to do.
  void CopyLog();

 private:
  struct Statements;
  class Statement;
  struct Layer;
  struct LookUps;
  class LayerCursor;
  class LayerWriter;
  using EntryVisit = std::function<bool(VerdictEntry&&)>;

  bool Fail(int code);
  bool Fail(StoreProblem problem, std::string text);
  bool OpenDatabase(std::chrono::milliseconds lockWait);
  static int WaitForLock(void* store, int attempt);
  bool Prepare();
  bool CreateOrCheckSchema();
  // Whether the store is ours, of this version (ours stays false for one without tables yet), and
  // whether it is ours of an earlier version; false, with the problem, where it is another
  // program's or a newer version's.
  bool CheckSchema(bool& ours, bool& older);
  bool JournalInWal();
  bool Execute(const char* sql);
  bool QueryNumber(const char* sql, int64_t& value);
  bool BeginWrite();
  bool Commit();
  void StopReading();
  bool Reading();
  void Rollback();
  // Binds the values from ?1 on and runs the statement to its end.
  bool Step(const Statement& statement, std::initializer_list<int64_t> values);
  bool Run(const char* sql, std::initializer_list<int64_t> values);
  bool PruneFileSystems(int32_t today, int32_t absentDays, const std::vector<std::string>& mounted,
                        const std::vector<int>& goneAtOnce);

  // The layers of a file system, oldest first.
  bool LayersOf(int64_t fileSystem, std::vector<Layer>& layers);
  // Visits what the layers say together of each of their files, in inode order (files only seen
  // included); stops where visit returns false.
  bool MergeLayers(int64_t fileSystem, const std::vector<Layer>& layers, const EntryVisit& visit);
  // What the file system's layers say of one file; hasState false where they know nothing of it.
  bool EntryOf(const StoredKey& key, VerdictEntry& entry);
  bool LookUp(const StoredKey& key, VerdictEntry& entry, StoredFile& file, bool& found);
  // What one layer says of one file, the chunk it is in kept decoded for the next look-ups of the
  // same reading (chunk: the one of the layer decoded last).
  bool KeptChunkEntry(int64_t fileSystem, int64_t layer, uint64_t inode, std::vector<VerdictEntry>& chunk,
                      VerdictEntry& entry, bool& found);
  // What one layer says of one file.
  bool ChunkEntry(int64_t fileSystem, int64_t layer, uint64_t inode, VerdictEntry& entry, bool& found);
  // Replaces layers (the newest of the file system, or all of them) by one: the files only seen
  // stay where older layers stay below; keep says which files stay at all.
  bool MergeIntoOne(int64_t fileSystem, const std::vector<Layer>& layers, bool all,
                    const std::function<bool(const VerdictEntry&)>& keep);
  // Merges the newest layers of a file system where they hold at least half as many files as the
  // layer below them.
  bool Compact(int64_t fileSystem);
  // Keeps of the file systems' files only those keep keeps (in file system and inode order).
  bool Rewrite(const std::function<bool(const VerdictEntry&)>& keep, const std::vector<int64_t>& fileSystems);
  // The file systems the query names (its first column).
  bool FileSystemsWithLayers(const char* sql, std::initializer_list<int64_t> values,
                             std::vector<int64_t>& found);
  // The number of files held, as the layers say together, by the day they were last seen.
  bool SeenDays(std::map<int32_t, int64_t>& days, int64_t& files);
  // Forgets the drop files seen longest ago, given how many were last seen on each day.
  bool DropOldest(const std::map<int32_t, int64_t>& days, int64_t drop);

  mutable std::mutex mutex_;
  sqlite3* db_ = nullptr;
  std::unique_ptr<Statements> statements_;
  // What the look-ups of the reading under way decoded last (they see one state of the store).
  std::unique_ptr<LookUps> lookUps_;
  std::string path_;
  bool readingWanted_ = false;
  bool reading_ = false;
  std::chrono::milliseconds lockWait_{0};
  std::chrono::steady_clock::time_point waitingSince_;
  StoreProblem problem_ = StoreProblem::None;
  std::string problemText_;
};

}  // namespace ombrell
