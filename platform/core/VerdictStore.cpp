/*
 * Keeps verdicts in an SQLite database that one user's programs share. Write sorts its records by
 * file, folds those of one file into one entry and stores them as new layers; Compact then merges
 * small layers, and Prune and KeepWithin rewrite layers to forget files. Look-ups and MergeLayers
 * go through the layers from the oldest to the newest and overlay what each says. Methods that
 * take mutex_ themselves call the others with it held, and db_, the prepared statements and the
 * kept look-ups are shared under it. A reading begun by BeginReading is one SQLite transaction,
 * which any write must end first. Failures come back as false, with the reason left in problem_
 * and problemText_.
 */
#include "platform/core/VerdictStore.h"

#include <fcntl.h>
#include <pwd.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <thread>
#include <tuple>
#include <unordered_set>

#include "platform/core/PathInfo.h"
#include "platform/core/SystemError.h"
#include "platform/core/VerdictChunk.h"

namespace ombrell {
namespace {

// "Ombr": tells our stores from other SQLite files.
constexpr int64_t kApplicationId = 0x4F6D6272;
// CheckSchema compares this with the file's user_version: a lower one from 1 on is rebuilt, a
// higher one refused. A change to the tables needs a higher number here, and a table whose shape
// changes has to be dropped in the rebuild too, since kSchema makes only what is missing.
constexpr int64_t kSchemaVersion = 2;
// A layer's files are cut into chunks of this many: a look-up of one file reads one chunk of each
// layer.
constexpr std::size_t kFilesPerChunk = 256;
// A write gives other programs a turn after this many files.
constexpr std::size_t kFilesPerTransaction = std::size_t{1} << 22;
// The log is cut back to this size once it has been copied into the store.
constexpr int64_t kLogBytes = 4 << 20;
// How often a wait for another program's lock looks again, and how long a writer leaves it free
// between two of its transactions.
constexpr std::chrono::milliseconds kLockPoll{1};
// Longer than kLockPoll, so that a program polling every millisecond looks at least once while the
// lock is free.
constexpr std::chrono::milliseconds kLockGap{3};
// The pause between two tries of Open while another program holds the store.
constexpr std::chrono::milliseconds kRetryPause{20};

// The key (layer, first) keeps a layer's chunks side by side in inode order, so that both the
// look-up of one chunk and the walk through a layer follow the key without sorting. Deleting a
// layer row is enough to be rid of its chunks, by the trigger.
constexpr const char* kSchema = R"sql(
-- Numbers are never given twice: a program that still holds one after a prune must not write into
-- another file system's layers, nor a run's classes be taken for another's, nor a layer be taken
-- for one older than it is.
CREATE TABLE IF NOT EXISTS filesystem(id INTEGER PRIMARY KEY AUTOINCREMENT, key BLOB NOT NULL UNIQUE, kind INTEGER NOT NULL,
                                      seen INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS run(id INTEGER PRIMARY KEY AUTOINCREMENT, started INTEGER NOT NULL);
-- What one write said of a file system's files; oldest: the earliest day one of them was seen.
CREATE TABLE IF NOT EXISTS layer(id INTEGER PRIMARY KEY AUTOINCREMENT, fs INTEGER NOT NULL, files INTEGER NOT NULL,
                                 oldest INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS layer_of_fs ON layer(fs, id);
-- first: the inode of its first file with the top bit turned, so that the numbers sort as inodes.
CREATE TABLE IF NOT EXISTS chunk(layer INTEGER NOT NULL, first INTEGER NOT NULL, files INTEGER NOT NULL,
                                 data BLOB NOT NULL, seal INTEGER NOT NULL, PRIMARY KEY(layer, first)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS meta(name TEXT PRIMARY KEY, value INTEGER NOT NULL) WITHOUT ROWID;
CREATE TRIGGER IF NOT EXISTS layer_gone AFTER DELETE ON layer
BEGIN DELETE FROM chunk WHERE layer = old.id; END;
)sql";

// What the first version kept a row per file in; its numbers of file systems and runs stay.
constexpr const char* kFirstVersionTables = R"sql(
DROP TRIGGER IF EXISTS file_gone;
DROP TRIGGER IF EXISTS file_changed;
DROP TABLE IF EXISTS digest;
DROP TABLE IF EXISTS file;
)sql";

// Keeps the 64 bits as they are: values from 2^63 on come out negative, and Unsigned brings them
// back.
int64_t Signed(uint64_t value) {
  return static_cast<int64_t>(value);
}

uint64_t Unsigned(int64_t value) {
  return static_cast<uint64_t>(value);
}

// A chunk's first inode as the store keeps it: SQLite's numbers are signed.
int64_t Biased(uint64_t inode) {
  // Turning the top bit makes signed order equal unsigned order: inode 0 becomes the smallest
  // signed number, inode 2^63 becomes 0. Without it, inodes from 2^63 on would sort before all
  // others and the look-up by "first <= ?2" would pick the wrong chunk.
  return Signed(inode ^ (uint64_t{1} << 63));
}

// The inverse of Biased: turning the same bit twice gives the inode back.
uint64_t Unbiased(int64_t first) {
  return Unsigned(first) ^ (uint64_t{1} << 63);
}

// Our own code for a chunk that does not match its seal or is no chunk.
constexpr int kDamagedChunk = -1;

// OpenDatabase turns extended result codes on; their low byte is the primary code.
// SQLITE_IOERR_READ, 266, is 256 + 10, and 266 & 0xFF gives 10, SQLITE_IOERR. kDamagedChunk is not
// an SQLite code and is dealt with in Fail before it could come here.
StoreProblem ProblemOf(int code) {
  switch (code & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return StoreProblem::Locked;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_FORMAT:
    case SQLITE_ERROR:  // a table or column that is not ours
    case SQLITE_MISMATCH:
    case SQLITE_CONSTRAINT:
    case SQLITE_SCHEMA:
      return StoreProblem::Corrupt;
    case SQLITE_READONLY:
      return StoreProblem::ReadOnly;
    case SQLITE_FULL:
      return StoreProblem::Full;
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_AUTH:
    case SQLITE_IOERR:
      return StoreProblem::CannotOpen;
    default:
      return StoreProblem::Other;
  }
}

// The folder and those above it that are missing, made for this user only; 0 or the errno.
int MakePrivateFolders(const std::string& folder) {
  struct stat info {};
  if (::stat(folder.c_str(), &info) == 0) return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
  if (errno != ENOENT) return errno;
  const std::string parent = ParentPath(folder);
  // A folder that is its own parent ends the recursion; the parents are made first, as mkdir makes
  // one level only.
  if (parent != folder) {
    if (const int error = MakePrivateFolders(parent)) return error;
  }
  // Another program may have made the folder since the stat above, so EEXIST is no failure.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  return 0;
}

// Only this user may change what the folder holds: another could put a store of theirs there.
bool PrivateFolder(const std::string& folder) {
  // The effective user must own the folder, and neither group nor others may write to it: mode
  // 0755 passes, 0775 does not. Being readable by others does not matter here.
  struct stat info {};
  return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
         (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Local time to the second, 15 characters. The same text can come twice, within one second or when
// the clock is set back, so SetAside has to cope with names already taken.
std::string TimeSuffix() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
  return text;
}

// Renames without replacing anything; 0 or the errno.
int RenameAside(const std::string& from, const std::string& to) {
  // The kernel checks for the target and renames in one step, so no file can slip in between; a
  // taken name comes back as EEXIST, which SetAside answers with another name.
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
}

// Binds the values in order from ?1 on; SQLITE_OK or the first failure.
int BindAll(sqlite3_stmt* statement, std::initializer_list<int64_t> values) {
  int index = 1;
  for (const int64_t value : values)
    if (const int code = sqlite3_bind_int64(statement, index++, value); code != SQLITE_OK) return code;
  return SQLITE_OK;
}

// A statement used once more: its results dropped and its values unbound however the use ends.
class Use {
 public:
  explicit Use(sqlite3_stmt* statement) : statement_(statement) {}
  // A statement left on a row keeps its read of the database open, and a blob bound with
  // SQLITE_STATIC would leave a pointer to memory that is gone. The statement itself lives on: its
  // Statement finalizes it.
  ~Use() {
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
  }
  Use(const Use&) = delete;
  Use& operator=(const Use&) = delete;
  sqlite3_stmt* get() const { return statement_; }
  int64_t Number(int column) const { return sqlite3_column_int64(statement_, column); }

 private:
  sqlite3_stmt* statement_;
};

// HOME counts only as an absolute path; then comes the user's entry in the password database, and
// last the root. The text getpwuid points to is overwritten by later calls, so it is copied into
// the returned string at once.
std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home && home[0] == '/') return home;
  if (const passwd* user = ::getpwuid(::geteuid()); user && user->pw_dir) return user->pw_dir;
  return "/";
}

}  // namespace

std::string UserVerdictFolder() {
  // A relative XDG_CACHE_HOME is ignored, as the XDG base directory rules ask; it would make the
  // folder depend on where the program was started.
  const char* cache = std::getenv("XDG_CACHE_HOME");
  const std::string base = cache && cache[0] == '/' ? std::string(cache) : JoinPath(HomeFolder(), ".cache");
  return JoinPath(WithoutTrailingDelimiters(base), "ombrell");
}

// Statements that end with their object.
class VerdictStore::Statement {
 public:
  Statement() = default;
  ~Statement() { sqlite3_finalize(statement_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  // To be called once per object: a second call would overwrite statement_ without finalizing the
  // first. The persistent flag tells SQLite that the statement will be kept and used many times.
  int Prepare(sqlite3* db, const char* sql) {
    return sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement_, nullptr);
  }
  sqlite3_stmt* get() const { return statement_; }

 private:
  sqlite3_stmt* statement_ = nullptr;
};

// The statements kept for as long as the store is open. They share one connection and each can
// serve one use at a time, which is why LayerCursor, of which several run at once, prepares its
// own.
struct VerdictStore::Statements {
  Statement layersOf, chunkAt, addLayer, finishLayer, dropLayer, addChunk, touchFileSystem, findFileSystem,
      addFileSystem, newRun;
};

// Ids rise with each new layer, so the higher id is the newer layer. files counts entries, those
// that carry only a seen day included.
struct VerdictStore::Layer {
  int64_t id = 0;
  int64_t files = 0;
};

// What EntryOf keeps between look-ups within one reading, for one file system. chunks runs
// parallel to layers, and an empty one means that nothing has been decoded for that layer yet.
// StopReading drops it all, since it holds only for that state of the store.
struct VerdictStore::LookUps {
  int64_t fileSystem = -1;
  std::vector<Layer> layers;
  std::vector<std::vector<VerdictEntry>> chunks;  // by layer: the chunk decoded last
};

VerdictStore::VerdictStore() = default;

VerdictStore::~VerdictStore() {
  Close();
}

bool VerdictStore::IsOpen() const {
  std::lock_guard lock(mutex_);
  return db_ != nullptr;
}

std::string VerdictStore::Path() const {
  std::lock_guard lock(mutex_);
  return path_;
}

StoreProblem VerdictStore::Problem() const {
  std::lock_guard lock(mutex_);
  return problem_;
}

std::string VerdictStore::ProblemText() const {
  std::lock_guard lock(mutex_);
  return problemText_;
}

// Takes the lock, which both forms of Fail expect their caller to hold already.
void VerdictStore::Broke(StoreProblem problem, std::string text) {
  std::lock_guard lock(mutex_);
  Fail(problem, std::move(text));
}

// The statements are finalized before their connection is closed; a reading still open ends with
// the connection. It may be called when nothing is open, as Open does first of all.
void VerdictStore::Close() {
  std::lock_guard lock(mutex_);
  reading_ = false;
  readingWanted_ = false;
  lookUps_.reset();
  statements_.reset();
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

// Returns false in every case, so that callers can write "return Fail(code)". sqlite3_errmsg tells
// of the latest call on the connection, so this has to come before any other use of db_, a
// rollback included.
bool VerdictStore::Fail(int code) {
  if (code == kDamagedChunk)
    return Fail(StoreProblem::Corrupt, "a chunk of verdicts does not match its seal");
  return Fail(ProblemOf(code), db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(code));
}

bool VerdictStore::Fail(StoreProblem problem, std::string text) {
  problem_ = problem;
  problemText_ = std::move(text);
  return false;
}

// Checks the folder, then makes or checks the file, and only then lets SQLite open it. path_ is
// set before the first check that can fail, so Path() names the place even when opening fails.
bool VerdictStore::Open(const std::string& folder, std::chrono::milliseconds lockWait) {
  Close();
  std::lock_guard lock(mutex_);
  problem_ = StoreProblem::None;
  problemText_.clear();
  const std::string place(WithoutTrailingDelimiters(folder));
  path_ = JoinPath(place, kFileName);
  if (const int error = MakePrivateFolders(place))
    return Fail(StoreProblem::CannotOpen, SystemErrorText(error));
  if (!PrivateFolder(place)) return Fail(StoreProblem::Unsafe, "the folder is not this user's alone");
  // Made here, for this user alone: SQLite gives its log and index the same rights.
  const int made = ::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  // A new file is still empty, which SQLite takes for a database without tables;
  // CreateOrCheckSchema fills it. EEXIST is the usual case of a store that is already there.
  if (made >= 0) {
    ::close(made);
  } else if (errno != EEXIST) {
    return Fail(errno == EACCES || errno == EROFS ? StoreProblem::ReadOnly : StoreProblem::CannotOpen,
                SystemErrorText(errno));
  }
  // lstat looks at the name itself, so a symbolic link is turned away as no regular file instead
  // of being judged by its target.
  struct stat info {};
  if (::lstat(path_.c_str(), &info) != 0) return Fail(StoreProblem::CannotOpen, SystemErrorText(errno));
  if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid())
    return Fail(StoreProblem::Unsafe, "the file is not this user's");
  // Another program making the store at this moment, or switching it to its log, refuses at once
  // rather than after a wait: opening is tried again until the wait is over.
  const auto deadline = std::chrono::steady_clock::now() + lockWait;
  // There is at least one try, even with a wait of 0, and only a lock is worth another. Any other
  // problem ends the loop at once.
  for (;;) {
    if (OpenDatabase(lockWait)) return true;
    if (problem_ != StoreProblem::Locked || std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kRetryPause);
  }
}

// The file must exist by now: without SQLITE_OPEN_CREATE SQLite will not make it. With
// SQLITE_OPEN_NOMUTEX the connection does no locking between threads of its own, so every use of
// db_ has to be under mutex_.
bool VerdictStore::OpenDatabase(std::chrono::milliseconds lockWait) {
  const int code = sqlite3_open_v2(
      path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX, nullptr);
  bool opened = code == SQLITE_OK || Fail(code);
  if (opened) {
    sqlite3_extended_result_codes(db_, 1);
    lockWait_ = lockWait;
    // Set before the schema is looked at, since making the tables already needs locks that other
    // programs may hold.
    sqlite3_busy_handler(db_, &VerdictStore::WaitForLock, this);
    opened = CreateOrCheckSchema() && Prepare();
  }
  // SQLite usually hands out a connection even when opening fails, and it has to be closed all the
  // same. With db_ back at null the next try starts afresh.
  if (!opened) {
    statements_.reset();
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
  }
  return opened;
}

// SQLite's own handler sleeps ever longer, up to a tenth of a second: a writer that gives the lock
// back for a moment between its transactions would never be seen.
int VerdictStore::WaitForLock(void* store, int attempt) {
  // SQLite counts attempt from 0 for each lock it waits for, so the clock starts anew each time.
  // Returning 0 gives up, and the statement then fails with SQLITE_BUSY. lockWait_ is read at
  // every call, which lets Clear shorten it for a while.
  auto* self = static_cast<VerdictStore*>(store);
  const auto now = std::chrono::steady_clock::now();
  if (attempt == 0) self->waitingSince_ = now;
  if (now - self->waitingSince_ >= self->lockWait_) return 0;
  std::this_thread::sleep_for(kLockPoll);
  return 1;
}

// Asks SQLite whether the open file was renamed, replaced or deleted under its name, in which case
// writes would go to a file others no longer find. False also when nothing is open or SQLite
// cannot tell.
bool VerdictStore::Moved() {
  std::lock_guard lock(mutex_);
  int moved = 0;
  return db_ && sqlite3_file_control(db_, "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK && moved != 0;
}

// sqlite3_exec runs several statements in a row and stops at the first that fails. Outside a
// transaction those before it would stay done, so callers with several statements begin one first.
bool VerdictStore::Execute(const char* sql) {
  const int code = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
  return code == SQLITE_OK || Fail(code);
}

// For queries that give one number: only the first row is read, and no row at all counts as a
// corrupt store. The statement is finalized on return and so does not stay in the way of a commit
// or rollback.
bool VerdictStore::QueryNumber(const char* sql, int64_t& value) {
  Statement statement;
  if (const int code = statement.Prepare(db_, sql); code != SQLITE_OK) return Fail(code);
  const int code = sqlite3_step(statement.get());
  if (code != SQLITE_ROW) return Fail(code == SQLITE_DONE ? SQLITE_CORRUPT : code);
  value = sqlite3_column_int64(statement.get(), 0);
  return true;
}

bool VerdictStore::JournalInWal() {
  Statement mode;
  if (const int code = mode.Prepare(db_, "PRAGMA journal_mode = WAL"); code != SQLITE_OK) return Fail(code);
  if (const int code = sqlite3_step(mode.get()); code != SQLITE_ROW) return Fail(code);
  const auto* journal = reinterpret_cast<const char*>(sqlite3_column_text(mode.get(), 0));
  return (journal && std::string(journal) == "wal") || Fail(StoreProblem::ReadOnly, "the log cannot be kept");
}

// The settings come first, outside any transaction, as the journal mode cannot be switched inside
// one. A negative cache size is in KiB, so -32768 is 32 MiB; 10000 is a number of log pages,
// against SQLite's usual 1000. With synchronous NORMAL and the log, a power cut can lose the
// latest commits but does not damage the store.
bool VerdictStore::CreateOrCheckSchema() {
  // A new file takes incremental vacuuming before its first table; a store keeps what it has. A
  // run writes its rows in an order of its own: more pages kept, and the log copied back into the
  // store less often, make those writes cheaper.
  if (!Execute("PRAGMA auto_vacuum = INCREMENTAL") || !JournalInWal() ||
      !Execute("PRAGMA synchronous = NORMAL") || !Execute("PRAGMA cache_size = -32768") ||
      !Execute("PRAGMA wal_autocheckpoint = 10000") ||
      !Execute(("PRAGMA journal_size_limit = " + std::to_string(kLogBytes)).c_str()))
    return false;
  bool ours = false;
  bool older = false;
  // One transaction lets the three queries of CheckSchema see the same state. Without it another
  // program could make the store between them, and an application id still read as 0 beside tables
  // already there would pass for a foreign database.
  if (!Execute("BEGIN")) return false;
  const bool checked = CheckSchema(ours, older);
  Rollback();  // it only read
  if (!checked) return false;
  if (ours) return true;
  // Programs that make it at once make the same tables (each only where none is yet). One of an
  // earlier version is a cache too: what it held is read again.
  if (!BeginWrite()) return false;
  const bool made = (!older || Execute(kFirstVersionTables)) && Execute(kSchema) &&
                    Execute(("PRAGMA application_id = " + std::to_string(kApplicationId)).c_str()) &&
                    Execute(("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str());
  if (!made) {
    Rollback();
    return false;
  }
  return Commit();
}

// Sorts files into four cases. An id and version that match are ours; our id with a lower version
// from 1 on is older; our id with a higher version is refused. Of the rest, a file with tables is
// refused as foreign, while one without passes with ours and older both false, and the caller then
// makes the tables in it.
bool VerdictStore::CheckSchema(bool& ours, bool& older) {
  int64_t application = 0;
  int64_t version = 0;
  int64_t tables = 0;
  if (!QueryNumber("PRAGMA application_id", application) || !QueryNumber("PRAGMA user_version", version) ||
      !QueryNumber("SELECT COUNT(*) FROM sqlite_schema", tables))
    return false;
  ours = application == kApplicationId && version == kSchemaVersion;
  older = application == kApplicationId && version > 0 && version < kSchemaVersion;
  if (application == kApplicationId && version > kSchemaVersion)
    return Fail(StoreProblem::Newer, "made by a newer version");
  if (!ours && !older && tables > 0) return Fail(StoreProblem::Corrupt, "not a store of verdicts");
  return true;
}

// The set is built aside and handed to statements_ only when every statement is prepared, so
// statements_ never holds half a set.
bool VerdictStore::Prepare() {
  auto statements = std::make_unique<Statements>();
  // chunkAt finds the last chunk that starts at or before an inode, the only one of its layer that
  // can hold it: with chunks starting at 10 and 700, inode 650 leads to the one at 10.
  // touchFileSystem only moves a day forward, so an earlier day given later changes nothing.
  const std::pair<Statement*, const char*> all[] = {
      {&statements->layersOf, "SELECT id, files FROM layer WHERE fs = ?1 ORDER BY id"},
      {&statements->chunkAt,
       "SELECT first, files, data, seal FROM chunk WHERE layer = ?1 AND first <= ?2 ORDER BY first DESC "
       "LIMIT 1"},
      {&statements->addLayer, "INSERT INTO layer(fs, files, oldest) VALUES(?1, 0, 0)"},
      {&statements->finishLayer, "UPDATE layer SET files = ?2, oldest = ?3 WHERE id = ?1"},
      {&statements->dropLayer, "DELETE FROM layer WHERE id = ?1"},
      {&statements->addChunk,
       "INSERT INTO chunk(layer, first, files, data, seal) VALUES(?1, ?2, ?3, ?4, ?5)"},
      {&statements->touchFileSystem, "UPDATE filesystem SET seen = ?1 WHERE id = ?2 AND seen < ?1"},
      {&statements->findFileSystem, "SELECT id FROM filesystem WHERE key = ?1"},
      {&statements->addFileSystem,
       "INSERT INTO filesystem(key, kind, seen) VALUES(?1, ?2, 0) ON CONFLICT(key) DO NOTHING"},
      {&statements->newRun, "INSERT INTO run(started) VALUES(?1)"},
  };
  for (const auto& [statement, sql] : all)
    if (const int code = statement->Prepare(db_, sql); code != SQLITE_OK) return Fail(code);
  statements_ = std::move(statements);
  return true;
}

// Until EndReading, look-ups see one unchanging state of the store and may reuse decoded chunks.
// The wish is kept in readingWanted_ apart from reading_, because a write in between ends the
// transaction but not the wish.
bool VerdictStore::BeginReading() {
  std::lock_guard lock(mutex_);
  if (!db_) return Fail(StoreProblem::Other, "not open");
  readingWanted_ = true;
  return Reading();
}

void VerdictStore::EndReading() {
  std::lock_guard lock(mutex_);
  readingWanted_ = false;
  StopReading();
}

// Begins the transaction again where a write ended it. It is also true when no reading is wanted:
// each query then stands on its own.
bool VerdictStore::Reading() {
  if (readingWanted_ && !reading_) reading_ = Execute("BEGIN");
  return !readingWanted_ || reading_;
}

// Leaves readingWanted_ as it is, so the next look-up begins a new reading. The decoded chunks go
// with the transaction they were read in.
void VerdictStore::StopReading() {
  if (reading_ && db_) Rollback();
  reading_ = false;
  lookUps_.reset();
}

// SQLite has no transaction within another, so the reading ends first. IMMEDIATE takes the write
// lock here, where the wait for it can work; a transaction that began by reading and wrote later
// could be refused at once if another program had written meanwhile.
bool VerdictStore::BeginWrite() {
  StopReading();
  return Execute("BEGIN IMMEDIATE");
}

// A COMMIT that fails can leave the transaction open, and the next BEGIN would then fail too; the
// rollback closes it.
bool VerdictStore::Commit() {
  if (Execute("COMMIT")) return true;
  Rollback();
  return false;
}

// Gives the new path, or an empty string when the store could not be renamed. Names already taken
// get a number: after the plain name come "-2", "-3" and so on up to "-99". Any error but a taken
// name ends the search at once.
std::string VerdictStore::SetAside(const std::string& path) {
  const std::string aside = path + ".aside-" + TimeSuffix();
  std::string target = aside;
  int error = RenameAside(path, target);
  for (int attempt = 2; error == EEXIST && attempt < 100; ++attempt) {
    target = aside + "-" + std::to_string(attempt);
    error = RenameAside(path, target);
  }
  if (error != 0) return {};
  // The log and its index belong to the store they were made for: a new store must not find them.
  for (const char* companion : {"-wal", "-shm", "-journal"}) {
    const std::string from = path + companion;
    // A companion that cannot be renamed is deleted instead. Often there is none, so the result of
    // unlink is not looked at.
    if (RenameAside(from, target + companion) != 0) ::unlink(from.c_str());
  }
  return target;
}

// Looks the key up, adds it where it is missing and looks again. If another program adds the same
// key in between, the insert does nothing and the second look finds that program's number, so both
// go on with the same one.
bool VerdictStore::FileSystemNumber(const std::string& identity, int kind, int64_t& number) {
  std::lock_guard lock(mutex_);
  if (!db_) return Fail(StoreProblem::Other, "not open");
  StopReading();  // it may write; the look-ups after it read afresh
  for (int pass = 0; pass < 2; ++pass) {
    {
      // The braces end this use, and with it the read, before the insert below.
      Use find(statements_->findFileSystem.get());
      if (const int code = sqlite3_bind_blob(find.get(), 1, identity.data(),
                                             static_cast<int>(identity.size()), SQLITE_TRANSIENT);
          code != SQLITE_OK)
        return Fail(code);
      const int code = sqlite3_step(find.get());
      if (code == SQLITE_ROW) {
        number = find.Number(0);
        return true;
      }
      if (code != SQLITE_DONE) return Fail(code);
    }
    if (pass == 1) break;
    Use add(statements_->addFileSystem.get());
    if (const int code = sqlite3_bind_blob(add.get(), 1, identity.data(), static_cast<int>(identity.size()),
                                           SQLITE_TRANSIENT);
        code != SQLITE_OK)
      return Fail(code);
    if (const int code = sqlite3_bind_int64(add.get(), 2, kind); code != SQLITE_OK) return Fail(code);
    if (const int code = sqlite3_step(add.get()); code != SQLITE_DONE) return Fail(code);
  }
  return Fail(StoreProblem::Corrupt, "a file system cannot be numbered");
}

namespace {

// For entries with hasState only, as both callers make sure. Without a class, wholeFile keeps what
// a new StoredFile has.
StoredFile FileOf(const VerdictEntry& entry) {
  StoredFile file;
  file.identity = entry.identity;
  if (entry.hasClass) file.wholeFile = entry.wholeFile;
  file.seenDay = entry.seenDay;
  return file;
}

// A record's place among those of one write: its file, then its kind, then its place in its list.
struct RecordPlace {
  // The order of the kinds is the order in which Write lays a file's records over one another:
  // class, then digests, then mere sightings. Within a kind the index decides, so of two records
  // for the same thing the later in its list wins.
  enum Kind : uint32_t { Class, Digest, Seen };
  int64_t fileSystem = 0;
  uint64_t inode = 0;
  Kind kind = Class;
  uint32_t index = 0;
  friend bool operator<(const RecordPlace& a, const RecordPlace& b) {
    return std::tie(a.fileSystem, a.inode, a.kind, a.index) <
           std::tie(b.fileSystem, b.inode, b.kind, b.index);
  }
};

}  // namespace

// The entries of one layer in inode order, read a chunk at a time.
class VerdictStore::LayerCursor {
 public:
  // Each cursor has its own statement, as MergeLayers steps through several layers side by side.
  // Start must succeed before Entry or Advance is used.
  LayerCursor(int64_t fileSystem, int64_t layer) : fileSystem_(fileSystem), layer_(layer) {}

  // Puts the cursor on the layer's first file; SQLITE_OK, kDamagedChunk or SQLite's failure.
  int Start(sqlite3* db) {
    if (const int code = statement_.Prepare(
            db, "SELECT first, files, data, seal FROM chunk WHERE layer = ?1 ORDER BY first");
        code != SQLITE_OK)
      return code;
    if (const int code = sqlite3_bind_int64(statement_.get(), 1, layer_); code != SQLITE_OK) return code;
    return Advance();
  }
  bool AtEnd() const { return atEnd_; }
  VerdictEntry& Entry() { return entry_; }
  // To the next file, or the end.
  int Advance() {
    // Hands out entries from the decoded chunk and fetches the next chunk when it runs out.
    // SQLITE_OK also means the end, so AtEnd has to be asked before Entry. last_ lives on from
    // chunk to chunk: inodes must rise through the whole layer, or the merge would miss files that
    // two layers share.
    for (;;) {
      if (decoder_ && decoder_->Next(entry_)) {
        ++read_;
        if (started_ && entry_.inode <= last_) return kDamagedChunk;
        started_ = true;
        last_ = entry_.inode;
        return SQLITE_OK;
      }
      // Next gives false both at the end and at damage, so the two are told apart here; a chunk
      // with fewer or more entries than its row says is damaged as well.
      if (decoder_ && (decoder_->Damaged() || read_ != files_)) return kDamagedChunk;
      if (const int code = NextChunk(); code != SQLITE_ROW) return code == SQLITE_DONE ? SQLITE_OK : code;
    }
  }

 private:
  int NextChunk() {
    // The decoder reads from bytes_ without a copy of its own, so it goes before bytes_ gets new
    // contents.
    decoder_.reset();
    const int code = sqlite3_step(statement_.get());
    if (code == SQLITE_DONE) atEnd_ = true;
    if (code != SQLITE_ROW) return code;
    const uint64_t first = Unbiased(sqlite3_column_int64(statement_.get(), 0));
    files_ = sqlite3_column_int64(statement_.get(), 1);
    // The blob's memory holds only until the next step, while the decoder needs it for the whole
    // chunk; hence the copy. SQLite gives a null pointer for an empty blob.
    const auto* data = static_cast<const char*>(sqlite3_column_blob(statement_.get(), 2));
    bytes_.assign(data ? data : "", static_cast<std::size_t>(sqlite3_column_bytes(statement_.get(), 2)));
    if (sqlite3_column_int64(statement_.get(), 3) != ChunkSeal(fileSystem_, first, files_, bytes_))
      return kDamagedChunk;
    decoder_.emplace(bytes_, first);
    read_ = 0;
    return SQLITE_ROW;
  }

  const int64_t fileSystem_;
  const int64_t layer_;
  Statement statement_;
  std::string bytes_;
  std::optional<ChunkDecoder> decoder_;
  int64_t files_ = 0;
  int64_t read_ = 0;
  VerdictEntry entry_;
  uint64_t last_ = 0;
  bool started_ = false;
  bool atEnd_ = false;
};

// A new layer of one file system, written a chunk at a time from entries in inode order. It is
// made with its first chunk: a layer without files is not made at all.
class VerdictStore::LayerWriter {
 public:
  // To be used within a write transaction, with entries in rising inode order and each inode once.
  // Finish must be called at the end, or the last files stay in pending_ and the layer's row keeps
  // its 0 files.
  LayerWriter(VerdictStore& store, int64_t fileSystem) : store_(store), fileSystem_(fileSystem) {
    pending_.reserve(kFilesPerChunk);
  }
  // Each full chunk goes out at once, so no more than one chunk is held in memory: 600 files
  // become chunks of 256, 256 and 88, the last written by Finish.
  bool Add(VerdictEntry&& entry) {
    pending_.push_back(std::move(entry));
    return pending_.size() < kFilesPerChunk || Flush();
  }
  // layer_ is still 0 when nothing was added, as SQLite's numbers start at 1; there is no row to
  // complete then.
  bool Finish() {
    return Flush() &&
           (layer_ == 0 || store_.Step(store_.statements_->finishLayer, {layer_, files_, oldest_}));
  }

 private:
  bool Flush() {
    if (pending_.empty()) return true;
    if (layer_ == 0) {
      if (!store_.Step(store_.statements_->addLayer, {fileSystem_})) return false;
      // Read straight after the insert, before another insert can change it; the chunks need it as
      // part of their key.
      layer_ = sqlite3_last_insert_rowid(store_.db_);
    }
    const std::string bytes = EncodeChunk(pending_);
    const uint64_t first = pending_.front().inode;
    const auto files = static_cast<int64_t>(pending_.size());
    // The earliest day goes into the layer's row, which lets Prune find the layers with old files
    // without decoding any.
    for (const VerdictEntry& entry : pending_)
      oldest_ = std::min<int64_t>(oldest_, entry.seenDay);
    files_ += files;
    pending_.clear();
    // SQLITE_STATIC spares a copy of the bytes. That holds because bytes is declared before
    // insert: the use ends and unbinds the blob before the string is destroyed.
    Use insert(store_.statements_->addChunk.get());
    int code = BindAll(insert.get(), {layer_, Biased(first), files});
    if (code == SQLITE_OK)
      code = sqlite3_bind_blob(insert.get(), 4, bytes.data(), static_cast<int>(bytes.size()), SQLITE_STATIC);
    if (code == SQLITE_OK)
      code = sqlite3_bind_int64(insert.get(), 5, ChunkSeal(fileSystem_, first, files, bytes));
    if (code == SQLITE_OK) code = sqlite3_step(insert.get());
    return code == SQLITE_DONE || store_.Fail(code);
  }

  VerdictStore& store_;
  const int64_t fileSystem_;
  int64_t layer_ = 0;
  int64_t files_ = 0;
  int64_t oldest_ = INT32_MAX;
  std::vector<VerdictEntry> pending_;
};

// Oldest first, by id. MergeLayers, EntryOf and Compact all rest on that order. The list is
// complete before it is returned, so callers may add or drop layers while they go through it.
bool VerdictStore::LayersOf(int64_t fileSystem, std::vector<Layer>& layers) {
  layers.clear();
  Use use(statements_->layersOf.get());
  if (const int code = sqlite3_bind_int64(use.get(), 1, fileSystem); code != SQLITE_OK) return Fail(code);
  int code = SQLITE_ROW;
  while ((code = sqlite3_step(use.get())) == SQLITE_ROW)
    layers.push_back(Layer{use.Number(0), use.Number(1)});
  return code == SQLITE_DONE || Fail(code);
}

// Visits each inode once, in rising order: layers with inodes 3, 5 and 5, 9 give 3, then 5 with
// the newer laid over the older, then 9. Entries with only a seen day are visited too, so visitors
// look at hasState. A visit that returns false ends the merge, which then returns false as well;
// the visitor must have noted the reason.
bool VerdictStore::MergeLayers(int64_t fileSystem, const std::vector<Layer>& layers,
                               const EntryVisit& visit) {
  std::vector<std::unique_ptr<LayerCursor>> cursors;
  for (const Layer& layer : layers) {
    cursors.push_back(std::make_unique<LayerCursor>(fileSystem, layer.id));
    if (const int code = cursors.back()->Start(db_); code != SQLITE_OK) return Fail(code);
  }
  for (;;) {
    bool any = false;
    uint64_t next = 0;
    for (const auto& cursor : cursors)
      if (!cursor->AtEnd() && (!any || cursor->Entry().inode < next)) {
        next = cursor->Entry().inode;
        any = true;
      }
    if (!any) return true;
    // A file of one layer only, as most are, goes as its cursor holds it.
    LayerCursor* only = nullptr;
    int holding = 0;
    for (const auto& cursor : cursors)
      if (!cursor->AtEnd() && cursor->Entry().inode == next && ++holding == 1) only = cursor.get();
    if (holding == 1) {
      // The visit comes before Advance, which writes the next file into the same entry.
      if (!visit(std::move(only->Entry()))) return false;
      if (const int code = only->Advance(); code != SQLITE_OK) return Fail(code);
      continue;
    }
    VerdictEntry merged;
    bool started = false;
    for (const auto& cursor : cursors) {  // the oldest first
      if (cursor->AtEnd() || cursor->Entry().inode != next) continue;
      if (started)
        Overlay(merged, std::move(cursor->Entry()));
      else
        merged = std::move(cursor->Entry());
      started = true;
      if (const int code = cursor->Advance(); code != SQLITE_OK) return Fail(code);
    }
    if (!visit(std::move(merged))) return false;
  }
}

bool VerdictStore::ChunkEntry(int64_t fileSystem, int64_t layer, uint64_t inode, VerdictEntry& entry,
                              bool& found) {
  std::vector<VerdictEntry> chunk;  // decoded for this look-up alone
  return KeptChunkEntry(fileSystem, layer, inode, chunk, entry, found);
}

bool VerdictStore::KeptChunkEntry(int64_t fileSystem, int64_t layer, uint64_t inode,
                                  std::vector<VerdictEntry>& chunk, VerdictEntry& entry, bool& found) {
  found = false;
  // The kept chunk answers for inodes from its first to its last. Any other inode is looked up
  // anew, even one in the gap behind the chunk, which leads to the same chunk again and is then
  // not found in it.
  if (chunk.empty() || inode < chunk.front().inode || inode > chunk.back().inode) {
    chunk.clear();
    Use use(statements_->chunkAt.get());
    if (const int code = BindAll(use.get(), {layer, Biased(inode)}); code != SQLITE_OK) return Fail(code);
    const int code = sqlite3_step(use.get());
    // The inode lies before the layer's first file, so the layer says nothing of it; that is no
    // failure.
    if (code == SQLITE_DONE) return true;
    if (code != SQLITE_ROW) return Fail(code);
    const uint64_t first = Unbiased(use.Number(0));
    const int64_t files = use.Number(1);
    const auto* data = static_cast<const char*>(sqlite3_column_blob(use.get(), 2));
    // This points into SQLite's memory and holds until the use ends, so the whole chunk is decoded
    // within this block.
    const std::string_view bytes(data ? data : "",
                                 static_cast<std::size_t>(sqlite3_column_bytes(use.get(), 2)));
    if (use.Number(3) != ChunkSeal(fileSystem, first, files, bytes)) return Fail(kDamagedChunk);
    ChunkDecoder decoder(bytes, first);
    VerdictEntry next;
    while (decoder.Next(next))
      chunk.push_back(std::move(next));
    // Emptied on damage, so that a later look-up cannot take half a chunk for a whole one.
    if (decoder.Damaged() || static_cast<int64_t>(chunk.size()) != files) {
      chunk.clear();
      return Fail(kDamagedChunk);
    }
  }
  const auto at = std::lower_bound(chunk.begin(), chunk.end(), inode,
                                   [](const VerdictEntry& e, uint64_t wanted) { return e.inode < wanted; });
  if (at != chunk.end() && at->inode == inode) {
    // A copy, as the chunk may be kept for the next look-ups.
    entry = *at;
    found = true;
  }
  return true;
}

// Returns true even when no layer knows the file; the entry then has no state. At most one chunk
// per layer is read, so the cost of a look-up grows with the number of layers that Compact leaves.
bool VerdictStore::EntryOf(const StoredKey& key, VerdictEntry& entry) {
  entry = VerdictEntry{};
  // Within one reading the store stays as it is: what was decoded holds for the next look-ups.
  const bool keep = reading_;
  if (!keep) lookUps_.reset();
  std::vector<Layer> own;
  // Only one file system's chunks are kept: look-ups that switch between two of them decode anew
  // at each switch.
  if (!keep || !lookUps_ || lookUps_->fileSystem != key.fileSystem) {
    lookUps_.reset();
    if (!LayersOf(key.fileSystem, own)) return false;
    if (keep) {
      lookUps_ = std::make_unique<LookUps>();
      lookUps_->fileSystem = key.fileSystem;
      lookUps_->layers = std::move(own);
      lookUps_->chunks.resize(lookUps_->layers.size());
    }
  }
  const std::vector<Layer>& layers = keep ? lookUps_->layers : own;
  bool any = false;
  for (std::size_t k = 0; k < layers.size(); ++k) {
    const Layer& layer = layers[k];
    VerdictEntry said;
    bool found = false;
    const bool read =
        keep ? KeptChunkEntry(key.fileSystem, layer.id, key.inode, lookUps_->chunks[k], said, found)
             : ChunkEntry(key.fileSystem, layer.id, key.inode, said, found);
    if (!read) return false;
    if (!found) continue;
    if (any)
      Overlay(entry, std::move(said));
    else
      entry = std::move(said);
    any = true;
  }
  return true;
}

// With the lock held: the entry of key, and the file it tells of where it has one.
bool VerdictStore::LookUp(const StoredKey& key, VerdictEntry& entry, StoredFile& file, bool& found) {
  found = false;
  if (!db_) return Fail(StoreProblem::Other, "not open");
  if (!Reading() || !EntryOf(key, entry)) return false;
  // A file that was only seen, with no layer holding a state for it, counts as not found.
  if (entry.hasState) {
    file = FileOf(entry);
    found = true;
  }
  return true;
}

bool VerdictStore::Find(const StoredKey& key, StoredFile& file, bool& found) {
  std::lock_guard lock(mutex_);
  VerdictEntry entry;
  return LookUp(key, entry, file, found);
}

// found and digestFound are separate answers: the file may be known without a digest for this
// block size, and file is filled in then too. Its state is not compared with the file on disk
// here.
bool VerdictStore::FindDigest(const StoredKey& key, int32_t block, StoredFile& file, StoredDigest& digest,
                              bool& found, bool& digestFound) {
  std::lock_guard lock(mutex_);
  digestFound = false;
  VerdictEntry entry;
  if (!LookUp(key, entry, file, found)) return false;
  if (const StoredDigest* said = found ? DigestOfBlock(entry, block) : nullptr) {
    digest = *said;
    digestFound = true;
  }
  return true;
}

// An upper bound, not a count of files: a file in two layers counts twice. Layers of 1000 and 200
// with 50 files in common give 1200, though there are 1150 files. Negative numbers from a damaged
// row count as 0 rather than as huge unsigned ones.
bool VerdictStore::CountRows(int64_t fileSystem, uint64_t& rows) {
  std::lock_guard lock(mutex_);
  rows = 0;
  if (!db_) return Fail(StoreProblem::Other, "not open");
  if (!Reading()) return false;
  std::vector<Layer> layers;
  if (!LayersOf(fileSystem, layers)) return false;
  for (const Layer& layer : layers)
    rows += static_cast<uint64_t>(std::max<int64_t>(layer.files, 0));
  return true;
}

// Has three outcomes: false is a failure, true without complete means too many files, true with
// complete means that rows holds all of them in inode order. The limit is held against the sum
// over the layers, so it can refuse a file system whose distinct files would just fit.
bool VerdictStore::LoadFileSystem(int64_t fileSystem, int32_t block, std::size_t most,
                                  std::vector<StoredRow>& rows, bool& complete) {
  std::lock_guard lock(mutex_);
  rows.clear();
  complete = false;
  if (!db_) return Fail(StoreProblem::Other, "not open");
  if (!Reading()) return false;
  std::vector<Layer> layers;
  if (!LayersOf(fileSystem, layers)) return false;
  uint64_t files = 0;
  for (const Layer& layer : layers)
    files += static_cast<uint64_t>(std::max<int64_t>(layer.files, 0));
  if (files > most) return true;  // too many to hold: the caller looks each file up
  rows.reserve(static_cast<std::size_t>(files));
  const bool read = MergeLayers(fileSystem, layers, [&rows, block](VerdictEntry&& entry) {
    if (!entry.hasState) return true;
    StoredRow& row = rows.emplace_back();
    row.inode = entry.inode;
    row.file = FileOf(entry);
    // A block of 0 or less asks for no digests.
    if (const StoredDigest* digest = block > 0 ? DigestOfBlock(entry, block) : nullptr) {
      row.hasDigest = true;
      row.digest = *digest;
    }
    return true;
  });
  if (!read) {
    rows.clear();
    return false;
  }
  complete = true;
  return true;
}

bool VerdictStore::NewRun(int64_t startedNanoseconds, int64_t& run) {
  std::lock_guard lock(mutex_);
  if (!db_) return Fail(StoreProblem::Other, "not open");
  StopReading();  // a write within the reading would be undone with it
  if (!Step(statements_->newRun, {startedNanoseconds})) return false;
  run = sqlite3_last_insert_rowid(db_);
  return true;
}

// For statements that give no rows: a row would count as a failure, since only SQLITE_DONE is
// success.
bool VerdictStore::Step(const Statement& statement, std::initializer_list<int64_t> values) {
  Use use(statement.get());
  if (const int code = BindAll(use.get(), values); code != SQLITE_OK) return Fail(code);
  const int code = sqlite3_step(use.get());
  return code == SQLITE_DONE || Fail(code);
}

bool VerdictStore::Run(const char* sql, std::initializer_list<int64_t> values) {
  Statement statement;
  if (const int code = statement.Prepare(db_, sql); code != SQLITE_OK) return Fail(code);
  return Step(statement, values);
}

// SQLite ends the transaction by itself after some failures, such as a full disk, and a ROLLBACK
// would then be an error. The result is not looked at, so problem_ keeps the failure that led
// here.
void VerdictStore::Rollback() {
  if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

// Large writes take several transactions, so false does not mean that nothing was stored: earlier
// parts stay, and so does everything when only the merging at the end fails.
bool VerdictStore::Write(const std::vector<ClassRecord>& classes, const std::vector<DigestRecord>& digests,
                         const std::vector<StoredKey>& seen, const std::vector<int64_t>& fileSystemsSeen,
                         int32_t today) {
  std::lock_guard lock(mutex_);
  if (!db_) return Fail(StoreProblem::Other, "not open");
  std::vector<RecordPlace> places;
  places.reserve(classes.size() + digests.size() + seen.size());
  for (std::size_t k = 0; k < classes.size(); ++k)
    places.push_back(
        {classes[k].key.fileSystem, classes[k].key.inode, RecordPlace::Class, static_cast<uint32_t>(k)});
  for (std::size_t k = 0; k < digests.size(); ++k)
    places.push_back(
        {digests[k].key.fileSystem, digests[k].key.inode, RecordPlace::Digest, static_cast<uint32_t>(k)});
  for (std::size_t k = 0; k < seen.size(); ++k)
    places.push_back({seen[k].fileSystem, seen[k].inode, RecordPlace::Seen, static_cast<uint32_t>(k)});
  // Layers need rising inodes, and records of one file must stand together to become one entry.
  // Callers whose records are already in order pay only for the check.
  if (!std::is_sorted(places.begin(), places.end())) std::sort(places.begin(), places.end());
  const auto entryAt = [&](const RecordPlace& place) {
    VerdictEntry entry;
    entry.inode = place.inode;
    entry.seenDay = today;
    if (place.kind == RecordPlace::Class) {
      const ClassRecord& record = classes[place.index];
      entry.hasState = entry.hasClass = true;
      entry.identity = record.identity;
      entry.wholeFile = record.verdict;
    } else if (place.kind == RecordPlace::Digest) {
      const DigestRecord& record = digests[place.index];
      entry.hasState = true;
      entry.identity = record.identity;
      entry.digests = {BlockDigest{record.block, record.digest}};
    }
    return entry;
  };

  if (!BeginWrite()) return false;
  std::vector<int64_t> written;  // the file systems given a layer
  std::optional<LayerWriter> layer;
  std::size_t inTransaction = 0;
  bool ok = true;
  for (std::size_t k = 0; ok && k < places.size();) {
    const RecordPlace& place = places[k];
    VerdictEntry entry = entryAt(place);
    std::size_t next = k + 1;
    for (; next < places.size() && places[next].fileSystem == place.fileSystem &&
           places[next].inode == place.inode;
         ++next)
      Overlay(entry, entryAt(places[next]));
    // The places are sorted by file system first, so a look at the last one is enough to tell a
    // new one, and each stands in written once.
    if (!layer || written.back() != place.fileSystem) {
      ok = !layer || layer->Finish();
      written.push_back(place.fileSystem);
      layer.emplace(*this, place.fileSystem);
    }
    ok = ok && layer->Add(std::move(entry));
    // The lock is let go now and then, for the other programs: each layer holds on its own.
    if (ok && ++inTransaction == kFilesPerTransaction && next < places.size()) {
      // Counted in files, so a transaction takes up to 2^22, or 4194304, of them. The layer is
      // finished before the commit, as its row must be complete when others see it, and the same
      // file system goes on in a new layer. The pause lies between commit and begin, while the
      // lock is free.
      inTransaction = 0;
      ok = layer->Finish() && Commit();
      if (ok) std::this_thread::sleep_for(kLockGap);
      ok = ok && BeginWrite();
      layer.emplace(*this, place.fileSystem);
    }
    k = next;
  }
  ok = ok && (!layer || layer->Finish());
  for (const int64_t fileSystem : fileSystemsSeen)
    ok = ok && Step(statements_->touchFileSystem, {today, fileSystem});
  if (!ok) {
    Rollback();
    return false;
  }
  if (!Commit()) return false;
  if (written.empty()) return true;
  // Merged once the write holds: a failure to merge leaves what was written.
  if (!BeginWrite()) return false;
  for (const int64_t fileSystem : written)
    if (!Compact(fileSystem)) {
      Rollback();
      return false;
    }
  return Commit();
}

// The new layer gets the highest id and so counts as the newest: the layers given must therefore
// be the file system's newest ones without a gap, or older verdicts would come to lie over newer
// ones. With all set no layer is left below, so an entry without a state has nothing to refer to
// and is dropped before keep is asked. An empty keep keeps everything.
bool VerdictStore::MergeIntoOne(int64_t fileSystem, const std::vector<Layer>& layers, bool all,
                                const std::function<bool(const VerdictEntry&)>& keep) {
  LayerWriter merged(*this, fileSystem);
  const bool read = MergeLayers(fileSystem, layers, [&](VerdictEntry&& entry) {
    if ((all && !entry.hasState) || (keep && !keep(entry))) return true;
    return merged.Add(std::move(entry));
  });
  if (!read || !merged.Finish()) return false;
  // Dropped only after the merge, as the cursors read from them until then.
  for (const Layer& layer : layers)
    if (!Step(statements_->dropLayer, {layer.id})) return false;
  return true;
}

bool VerdictStore::Compact(int64_t fileSystem) {
  std::vector<Layer> layers;
  if (!LayersOf(fileSystem, layers)) return false;
  if (layers.size() < 2) return true;
  // The oldest layer that holds no more than twice as many files as those above it, and all above
  // it: so a file is written again a few times at most however many layers it passes through.
  std::vector<int64_t> above(layers.size() + 1, 0);
  // Counts down through 0: above[k] is the sum of the files from layer k to the newest. Layers of
  // 1000, 300, 100 and 50 files give 1450, 450, 150 and 50.
  for (std::size_t k = layers.size(); k-- > 0;)
    above[k] = above[k + 1] + layers[k].files;
  std::size_t from = 0;
  // In that example 1000 is more than 2 * 450 and stays, while 300 is not more than 2 * 150, so
  // the layers of 300, 100 and 50 become one.
  while (from + 1 < layers.size() && layers[from].files > 2 * above[from + 1])
    ++from;
  // Only the newest layer is left, with nothing to merge it with.
  if (from + 1 >= layers.size()) return true;
  return MergeIntoOne(fileSystem,
                      std::vector<Layer>(layers.begin() + static_cast<std::ptrdiff_t>(from), layers.end()),
                      from == 0, {});
}

// Merges all layers of each file system into one, even where there is just one. keep is asked once
// per file with a state, after the layers are laid over one another, file system by file system
// and in inode order; DropOldest counts on that.
bool VerdictStore::Rewrite(const std::function<bool(const VerdictEntry&)>& keep,
                           const std::vector<int64_t>& fileSystems) {
  std::vector<Layer> layers;
  for (const int64_t fileSystem : fileSystems)
    if (!LayersOf(fileSystem, layers) || !MergeIntoOne(fileSystem, layers, true, keep)) return false;
  return true;
}

bool VerdictStore::FileSystemsWithLayers(const char* sql, std::initializer_list<int64_t> values,
                                         std::vector<int64_t>& found) {
  // All numbers are gathered before returning, so callers can rewrite the layer table without a
  // query still running over it.
  found.clear();
  Statement statement;
  if (const int code = statement.Prepare(db_, sql); code != SQLITE_OK) return Fail(code);
  Use use(statement.get());
  if (const int code = BindAll(use.get(), values); code != SQLITE_OK) return Fail(code);
  int code = SQLITE_ROW;
  while ((code = sqlite3_step(use.get())) == SQLITE_ROW)
    found.push_back(use.Number(0));
  return code == SQLITE_DONE || Fail(code);
}

// All in one transaction, with lost file systems first so that their layers are not rewritten only
// to be deleted. Free pages go back to the disk after the commit.
bool VerdictStore::Prune(int32_t today, int32_t unseenDays, int32_t absentDays,
                         const std::vector<std::string>& mounted, const std::vector<int>& goneAtOnce) {
  std::lock_guard lock(mutex_);
  if (!db_) return Fail(StoreProblem::Other, "not open");
  if (!BeginWrite()) return false;
  // The first day that is kept: with today 100 and 30 days, a file last seen on day 70 stays and
  // one of day 69 goes. The query only picks candidates by a layer's oldest day; the choice is
  // made on the merged entry, which a newer layer may have given a later day.
  const int32_t unseenSince = today - unseenDays;
  std::vector<int64_t> withOldFiles;
  if (!PruneFileSystems(today, absentDays, mounted, goneAtOnce) ||
      !FileSystemsWithLayers("SELECT DISTINCT fs FROM layer WHERE oldest < ?1 ORDER BY fs", {unseenSince},
                             withOldFiles) ||
      !Rewrite([unseenSince](const VerdictEntry& entry) { return entry.seenDay >= unseenSince; },
               withOldFiles) ||
      !Run("INSERT INTO meta(name, value) VALUES('pruned', ?1) ON CONFLICT(name) DO UPDATE SET value = "
           "excluded.value",
           {today})) {
    Rollback();
    return false;
  }
  return Commit() && Execute("PRAGMA incremental_vacuum");
}

bool VerdictStore::PruneFileSystems(int32_t today, int32_t absentDays,
                                    const std::vector<std::string>& mounted,
                                    const std::vector<int>& goneAtOnce) {
  const std::unordered_set<std::string> present(mounted.begin(), mounted.end());
  std::vector<int64_t> gone;
  {
    // The query ends with this block, before rows are deleted from the table it reads.
    Statement all;
    if (const int code = all.Prepare(db_, "SELECT id, key, kind, seen FROM filesystem"); code != SQLITE_OK)
      return Fail(code);
    int code = SQLITE_ROW;
    while ((code = sqlite3_step(all.get())) == SQLITE_ROW) {
      const auto* bytes = static_cast<const char*>(sqlite3_column_blob(all.get(), 1));
      const std::string key(bytes ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(all.get(), 1)));
      if (present.contains(key)) continue;
      const int kind = sqlite3_column_int(all.get(), 2);
      const bool atOnce = std::find(goneAtOnce.begin(), goneAtOnce.end(), kind) != goneAtOnce.end();
      // With today 100 and 90 days, a file system last seen on day 9 goes and one of day 10 stays.
      // A mounted one was passed over above, whatever its day or kind.
      if (atOnce || sqlite3_column_int64(all.get(), 3) < today - absentDays)
        gone.push_back(sqlite3_column_int64(all.get(), 0));
    }
    if (code != SQLITE_DONE) return Fail(code);
  }
  // Deleting a file system's row does not touch its layers, so they are deleted first; their
  // chunks follow by the trigger.
  for (const int64_t fileSystem : gone)
    if (!Run("DELETE FROM layer WHERE fs = ?1", {fileSystem}) ||
        !Run("DELETE FROM filesystem WHERE id = ?1", {fileSystem}))
      return false;
  return true;
}

bool VerdictStore::LastPruned(int32_t& day) {
  std::lock_guard lock(mutex_);
  if (!db_) return Fail(StoreProblem::Other, "not open");
  Statement find;
  if (const int code = find.Prepare(db_, "SELECT value FROM meta WHERE name = 'pruned'"); code != SQLITE_OK)
    return Fail(code);
  const int code = sqlite3_step(find.get());
  // Never pruned so far: day 0 stands for that.
  if (code == SQLITE_DONE) {
    day = 0;
    return true;
  }
  if (code != SQLITE_ROW) return Fail(code);
  day = static_cast<int32_t>(sqlite3_column_int64(find.get(), 0));
  return true;
}

bool VerdictStore::UsedBytes(int64_t& bytes) {
  std::lock_guard lock(mutex_);
  if (!db_) return Fail(StoreProblem::Other, "not open");
  // Pages that are free within the file are not counted: 1000 pages of 4096 bytes with 200 free
  // give 3276800. The log beside the store is not counted either.
  int64_t pages = 0, free = 0, size = 0;
  if (!QueryNumber("PRAGMA page_count", pages) || !QueryNumber("PRAGMA freelist_count", free) ||
      !QueryNumber("PRAGMA page_size", size))
    return false;
  bytes = (pages - free) * size;
  return true;
}

// Counts each file once, by its day after merging, and leaves out those without a state.
// DropOldest needs the same count that Rewrite will go by. The lock must be held and a transaction
// open, so that nothing changes in between.
bool VerdictStore::SeenDays(std::map<int32_t, int64_t>& days, int64_t& files) {
  days.clear();
  files = 0;
  std::vector<int64_t> fileSystems;
  if (!FileSystemsWithLayers("SELECT DISTINCT fs FROM layer ORDER BY fs", {}, fileSystems)) return false;
  std::vector<Layer> layers;
  for (const int64_t fileSystem : fileSystems) {
    const bool read =
        LayersOf(fileSystem, layers) && MergeLayers(fileSystem, layers, [&](VerdictEntry&& entry) {
          if (entry.hasState) {
            ++days[entry.seenDay];
            ++files;
          }
          return true;
        });
    if (!read) return false;
  }
  return true;
}

bool VerdictStore::DropOldest(const std::map<int32_t, int64_t>& days, int64_t drop) {
  // Every file seen before day, and the first ofDay of those seen on it.
  int32_t day = 0;
  int64_t ofDay = 0;
  int64_t before = 0;
  // With 5 files of day 10, 4 of day 12 and 7 of day 15, a drop of 8 passes day 10 with before at
  // 5 and stops at day 12 with ofDay at 3: all 5 of the first go and 3 of the second.
  for (const auto& [seenDay, files] : days) {
    day = seenDay;
    ofDay = std::min(files, drop - before);
    if (before + files >= drop) break;
    before += files;
  }
  std::vector<int64_t> fileSystems;
  if (!FileSystemsWithLayers("SELECT DISTINCT fs FROM layer ORDER BY fs", {}, fileSystems)) return false;
  return Rewrite(
      [day, &ofDay](const VerdictEntry& entry) {
        if (entry.seenDay < day) return false;
        if (entry.seenDay > day || ofDay == 0) return true;
        // ofDay is shared by all file systems through the reference, so the files of that day that
        // go are those met first, not a share of each file system.
        --ofDay;
        return false;
      },
      fileSystems);
}

bool VerdictStore::KeepWithin(int64_t bytes) {
  // A few rounds at most: each forgets a share of the files in proportion to the excess.
  for (int round = 0; round < 8; ++round) {
    int64_t used = 0;
    // UsedBytes takes the lock itself, so it has to be called before this round takes it.
    if (!UsedBytes(used)) return false;
    if (used <= bytes) return true;
    std::lock_guard lock(mutex_);
    if (!BeginWrite()) return false;
    std::map<int32_t, int64_t> days;
    int64_t files = 0;
    if (!SeenDays(days, files)) {
      Rollback();
      return false;
    }
    if (files == 0) {  // what is left is the store's own
      Rollback();
      return true;
    }
    // Down to three quarters of the bound, so that the next runs do not come here at once.
    const double excess = static_cast<double>(used - bytes * 3 / 4) / static_cast<double>(used);
    // With a bound of 100, 200 used and 1000 files, the excess is (200 - 75) / 200 = 0.625 and 626
    // files go. At least one file goes in each round, so every round makes progress.
    const int64_t drop =
        std::clamp<int64_t>(static_cast<int64_t>(static_cast<double>(files) * excess) + 1, 1, files);
    if (!DropOldest(days, drop)) {
      Rollback();
      return false;
    }
    if (!Commit() || !Execute("PRAGMA incremental_vacuum")) return false;
  }
  // After the last round the store may still be over the bound: true says that nothing failed.
  return true;
}

void VerdictStore::CopyLog() {
  std::lock_guard lock(mutex_);
  if (!db_) return;
  StopReading();  // its own reading would hold the log back
  // A passive checkpoint copies what it can without waiting for other programs. Its result is not
  // needed, as whatever stays in the log is still valid and a later checkpoint can copy it.
  sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
}

bool VerdictStore::Clear(std::chrono::milliseconds lockWait) {
  std::lock_guard lock(mutex_);
  if (!db_) return Fail(StoreProblem::Other, "not open");
  // Puts the old wait back on every way out. kept takes the value when the object is made, so the
  // object has to come before lockWait_ is lowered; the wait is only ever shortened.
  struct ShorterWait {
    std::chrono::milliseconds& wait;
    const std::chrono::milliseconds kept = wait;
    ~ShorterWait() { wait = kept; }
  } shorter{lockWait_};
  lockWait_ = std::min(lockWait_, lockWait);
  if (!BeginWrite()) return false;
  // The chunks go first, in one sweep, so the trigger finds nothing left to delete for each layer.
  // SQLite remembers the highest numbers given apart from these tables, so numbers are not given
  // again after this. The meta table, with the day of the last prune, stays.
  if (!Execute("DELETE FROM chunk; DELETE FROM layer; DELETE FROM run; DELETE FROM filesystem;")) {
    Rollback();
    return false;
  }
  if (!Commit() || !Execute("PRAGMA incremental_vacuum")) return false;
  // The log too: what was forgotten is not to stay on the disk in it.
  sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
  return true;
}

}  // namespace ombrell
