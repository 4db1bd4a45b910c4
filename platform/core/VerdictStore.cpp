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
#include <thread>
#include <unordered_set>

#include "platform/core/PathInfo.h"
#include "platform/core/SystemError.h"

namespace ombrell {
namespace {

// "Ombr": tells our stores from other SQLite files.
constexpr int64_t kApplicationId = 0x4F6D6272;
constexpr int64_t kSchemaVersion = 1;
// A write gives other programs a turn after this many rows.
constexpr std::size_t kRowsPerTransaction = 20000;
// The log is cut back to this size once it has been copied into the store.
constexpr int64_t kLogBytes = 4 << 20;
// How often a wait for another program's lock looks again, and how long a writer leaves it free
// between two of its transactions.
constexpr std::chrono::milliseconds kLockPoll{1};
constexpr std::chrono::milliseconds kLockGap{3};
constexpr std::chrono::milliseconds kRetryPause{20};

constexpr const char* kSchema = R"sql(
-- Numbers are never given twice: a program that still holds one after a prune must not write into
-- another file system's rows, nor a run's classes be taken for another's.
CREATE TABLE IF NOT EXISTS filesystem(id INTEGER PRIMARY KEY AUTOINCREMENT, key BLOB NOT NULL UNIQUE, kind INTEGER NOT NULL,
                                      seen INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS run(id INTEGER PRIMARY KEY AUTOINCREMENT, started INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS file(fs INTEGER NOT NULL, inode INTEGER NOT NULL, size INTEGER NOT NULL,
                                mtime INTEGER NOT NULL, ctime INTEGER NOT NULL, btime INTEGER NOT NULL,
                                links INTEGER NOT NULL, seen INTEGER NOT NULL, run INTEGER NOT NULL,
                                member INTEGER NOT NULL, seal INTEGER NOT NULL,
                                PRIMARY KEY(fs, inode)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS digest(fs INTEGER NOT NULL, inode INTEGER NOT NULL, block INTEGER NOT NULL,
                                  low INTEGER NOT NULL, high INTEGER NOT NULL, seal INTEGER NOT NULL,
                                  PRIMARY KEY(fs, inode, block)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS meta(name TEXT PRIMARY KEY, value INTEGER NOT NULL) WITHOUT ROWID;
CREATE TRIGGER IF NOT EXISTS file_gone AFTER DELETE ON file
BEGIN DELETE FROM digest WHERE fs = old.fs AND inode = old.inode; END;
CREATE TRIGGER IF NOT EXISTS file_changed AFTER UPDATE OF size, mtime, ctime, btime, links ON file
WHEN old.size IS NOT new.size OR old.mtime IS NOT new.mtime OR old.ctime IS NOT new.ctime
  OR old.btime IS NOT new.btime OR old.links IS NOT new.links
BEGIN DELETE FROM digest WHERE fs = old.fs AND inode = old.inode; END;
)sql";

int64_t Signed(uint64_t value) {
  return static_cast<int64_t>(value);
}

uint64_t Unsigned(int64_t value) {
  return static_cast<uint64_t>(value);
}

// 31 bits of a hash of the fields: a row's seal.
int64_t SealOf(std::initializer_list<int64_t> fields) {
  return static_cast<int64_t>(XXH3_64bits(fields.begin(), fields.size() * sizeof(int64_t)) & 0x7FFFFFFF);
}

int64_t FileSeal(const StoredKey& key, const StoredIdentity& id, const StoredClass& verdict) {
  return SealOf({key.fileSystem, Signed(key.inode), id.size, id.modified, id.changed, id.created, id.links,
                 verdict.run, Signed(verdict.member)});
}

int64_t DigestSeal(const StoredKey& key, int32_t block, const StoredDigest& digest) {
  return SealOf({key.fileSystem, Signed(key.inode), block, Signed(digest.low), Signed(digest.high)});
}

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
  if (parent != folder) {
    if (const int error = MakePrivateFolders(parent)) return error;
  }
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  return 0;
}

// Only this user may change what the folder holds: another could put a store of theirs there.
bool PrivateFolder(const std::string& folder) {
  struct stat info {};
  return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
         (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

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

std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home && home[0] == '/') return home;
  if (const passwd* user = ::getpwuid(::geteuid()); user && user->pw_dir) return user->pw_dir;
  return "/";
}

}  // namespace

std::string UserVerdictFolder() {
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
  int Prepare(sqlite3* db, const char* sql) {
    return sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement_, nullptr);
  }
  sqlite3_stmt* get() const { return statement_; }

 private:
  sqlite3_stmt* statement_ = nullptr;
};

struct VerdictStore::Statements {
  Statement findFile, findDigest, upsertFile, stateOfDigest, upsertDigest, touchFile, touchFileSystem,
      findFileSystem, addFileSystem, newRun, loadFiles, loadDigests;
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

void VerdictStore::Close() {
  std::lock_guard lock(mutex_);
  reading_ = false;
  readingWanted_ = false;
  statements_.reset();
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

bool VerdictStore::Fail(int code) {
  return Fail(ProblemOf(code), db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(code));
}

bool VerdictStore::Fail(StoreProblem problem, std::string text) {
  problem_ = problem;
  problemText_ = std::move(text);
  return false;
}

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
  if (made >= 0) {
    ::close(made);
  } else if (errno != EEXIST) {
    return Fail(errno == EACCES || errno == EROFS ? StoreProblem::ReadOnly : StoreProblem::CannotOpen,
                SystemErrorText(errno));
  }
  struct stat info {};
  if (::lstat(path_.c_str(), &info) != 0) return Fail(StoreProblem::CannotOpen, SystemErrorText(errno));
  if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid())
    return Fail(StoreProblem::Unsafe, "the file is not this user's");
  // Another program making the store at this moment, or switching it to its log, refuses at once
  // rather than after a wait: opening is tried again until the wait is over.
  const auto deadline = std::chrono::steady_clock::now() + lockWait;
  for (;;) {
    if (OpenDatabase(lockWait)) return true;
    if (problem_ != StoreProblem::Locked || std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kRetryPause);
  }
}

bool VerdictStore::OpenDatabase(std::chrono::milliseconds lockWait) {
  const int code = sqlite3_open_v2(
      path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX, nullptr);
  bool opened = code == SQLITE_OK || Fail(code);
  if (opened) {
    sqlite3_extended_result_codes(db_, 1);
    lockWait_ = lockWait;
    sqlite3_busy_handler(db_, &VerdictStore::WaitForLock, this);
    opened = CreateOrCheckSchema() && Prepare();
  }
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
  auto* self = static_cast<VerdictStore*>(store);
  const auto now = std::chrono::steady_clock::now();
  if (attempt == 0) self->waitingSince_ = now;
  if (now - self->waitingSince_ >= self->lockWait_) return 0;
  std::this_thread::sleep_for(kLockPoll);
  return 1;
}

bool VerdictStore::Moved() {
  std::lock_guard lock(mutex_);
  int moved = 0;
  return db_ && sqlite3_file_control(db_, "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK && moved != 0;
}

bool VerdictStore::Execute(const char* sql) {
  const int code = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
  return code == SQLITE_OK || Fail(code);
}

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
  if (!Execute("BEGIN")) return false;
  const bool checked = CheckSchema(ours);
  Rollback();  // it only read
  if (!checked) return false;
  if (ours) return true;
  // Programs that make it at once make the same tables (each only where none is yet).
  if (!BeginWrite()) return false;
  const bool made = Execute(kSchema) &&
                    Execute(("PRAGMA application_id = " + std::to_string(kApplicationId)).c_str()) &&
                    Execute(("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str());
  if (!made) {
    Rollback();
    return false;
  }
  return Commit();
}

bool VerdictStore::CheckSchema(bool& ours) {
  int64_t application = 0;
  int64_t version = 0;
  int64_t tables = 0;
  if (!QueryNumber("PRAGMA application_id", application) || !QueryNumber("PRAGMA user_version", version) ||
      !QueryNumber("SELECT COUNT(*) FROM sqlite_schema", tables))
    return false;
  ours = application == kApplicationId && version == kSchemaVersion;
  if (application == kApplicationId && version > kSchemaVersion)
    return Fail(StoreProblem::Newer, "made by a newer version");
  if (!ours && tables > 0) return Fail(StoreProblem::Corrupt, "not a store of verdicts");
  return true;
}

bool VerdictStore::Prepare() {
  auto statements = std::make_unique<Statements>();
  const std::pair<Statement*, const char*> all[] = {
      {&statements->findFile,
       "SELECT size, mtime, ctime, btime, links, run, member, seen, seal FROM file WHERE fs = ?1 AND inode = "
       "?2"},
      {&statements->findDigest,
       "SELECT f.size, f.mtime, f.ctime, f.btime, f.links, f.run, f.member, f.seen, f.seal, d.low, d.high, "
       "d.seal "
       "FROM file f LEFT JOIN digest d ON d.fs = f.fs AND d.inode = f.inode AND d.block = ?3 "
       "WHERE f.fs = ?1 AND f.inode = ?2"},
      {&statements->upsertFile,
       "INSERT INTO file(fs, inode, size, mtime, ctime, btime, links, seen, run, member, seal) "
       "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11) ON CONFLICT(fs, inode) DO UPDATE SET "
       "size = excluded.size, mtime = excluded.mtime, ctime = excluded.ctime, btime = excluded.btime, "
       "links = excluded.links, seen = excluded.seen, run = excluded.run, member = excluded.member, "
       "seal = excluded.seal"},
      // The state a digest belongs to: a row of another state makes way, one of the same stays.
      {&statements->stateOfDigest,
       "INSERT INTO file(fs, inode, size, mtime, ctime, btime, links, seen, run, member, seal) "
       "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 0, 0, ?9) ON CONFLICT(fs, inode) DO UPDATE SET "
       "size = excluded.size, mtime = excluded.mtime, ctime = excluded.ctime, btime = excluded.btime, "
       "links = excluded.links, seen = excluded.seen, run = 0, member = 0, seal = excluded.seal "
       "WHERE size IS NOT excluded.size OR mtime IS NOT excluded.mtime OR ctime IS NOT excluded.ctime "
       "OR btime IS NOT excluded.btime OR links IS NOT excluded.links"},
      {&statements->loadFiles,
       "SELECT inode, size, mtime, ctime, btime, links, run, member, seen, seal FROM file WHERE fs = ?1 "
       "ORDER BY inode LIMIT ?2"},
      {&statements->loadDigests,
       "SELECT f.inode, f.size, f.mtime, f.ctime, f.btime, f.links, f.run, f.member, f.seen, f.seal, d.low, "
       "d.high, d.seal FROM file f LEFT JOIN digest d ON d.fs = f.fs AND d.inode = f.inode AND d.block = ?3 "
       "WHERE f.fs = ?1 ORDER BY f.inode LIMIT ?2"},
      {&statements->upsertDigest,
       "INSERT INTO digest(fs, inode, block, low, high, seal) VALUES(?1, ?2, ?3, ?4, ?5, ?6) "
       "ON CONFLICT(fs, inode, block) DO UPDATE SET low = excluded.low, high = excluded.high, "
       "seal = excluded.seal"},
      {&statements->touchFile, "UPDATE file SET seen = ?1 WHERE fs = ?2 AND inode = ?3 AND seen < ?1"},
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

bool VerdictStore::Reading() {
  if (readingWanted_ && !reading_) reading_ = Execute("BEGIN");
  return !readingWanted_ || reading_;
}

void VerdictStore::StopReading() {
  if (reading_ && db_) Rollback();
  reading_ = false;
}

bool VerdictStore::BeginWrite() {
  StopReading();
  return Execute("BEGIN IMMEDIATE");
}

bool VerdictStore::Commit() {
  if (Execute("COMMIT")) return true;
  Rollback();
  return false;
}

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
    if (RenameAside(from, target + companion) != 0) ::unlink(from.c_str());
  }
  return target;
}

bool VerdictStore::FileSystemNumber(const std::string& identity, int kind, int64_t& number) {
  std::lock_guard lock(mutex_);
  if (!db_) return Fail(StoreProblem::Other, "not open");
  StopReading();  // it may write; the look-ups after it read afresh
  for (int pass = 0; pass < 2; ++pass) {
    {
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

// Reads columns 0..8 of a file row and checks its seal.
bool ReadFileRow(sqlite3_stmt* row, const StoredKey& key, StoredFile& file) {
  file.identity.size = sqlite3_column_int64(row, 0);
  file.identity.modified = sqlite3_column_int64(row, 1);
  file.identity.changed = sqlite3_column_int64(row, 2);
  file.identity.created = sqlite3_column_int64(row, 3);
  file.identity.links = static_cast<uint32_t>(sqlite3_column_int64(row, 4));
  file.wholeFile.run = sqlite3_column_int64(row, 5);
  file.wholeFile.member = Unsigned(sqlite3_column_int64(row, 6));
  file.seenDay = static_cast<int32_t>(sqlite3_column_int64(row, 7));
  return sqlite3_column_int64(row, 8) == FileSeal(key, file.identity, file.wholeFile);
}

}  // namespace

bool VerdictStore::Find(const StoredKey& key, StoredFile& file, bool& found) {
  std::lock_guard lock(mutex_);
  found = false;
  if (!db_) return Fail(StoreProblem::Other, "not open");
  if (!Reading()) return false;
  Use find(statements_->findFile.get());
  if (const int code = BindAll(find.get(), {key.fileSystem, Signed(key.inode)}); code != SQLITE_OK)
    return Fail(code);
  const int code = sqlite3_step(find.get());
  if (code == SQLITE_DONE) return true;
  if (code != SQLITE_ROW) return Fail(code);
  if (!ReadFileRow(find.get(), key, file))
    return Fail(StoreProblem::Corrupt, "a row does not match its seal");
  found = true;
  return true;
}

bool VerdictStore::FindDigest(const StoredKey& key, int32_t block, StoredFile& file, StoredDigest& digest,
                              bool& found, bool& digestFound) {
  std::lock_guard lock(mutex_);
  found = false;
  digestFound = false;
  if (!db_) return Fail(StoreProblem::Other, "not open");
  if (!Reading()) return false;
  Use find(statements_->findDigest.get());
  if (const int code = BindAll(find.get(), {key.fileSystem, Signed(key.inode), block}); code != SQLITE_OK)
    return Fail(code);
  const int code = sqlite3_step(find.get());
  if (code == SQLITE_DONE) return true;
  if (code != SQLITE_ROW) return Fail(code);
  if (!ReadFileRow(find.get(), key, file))
    return Fail(StoreProblem::Corrupt, "a row does not match its seal");
  found = true;
  if (sqlite3_column_type(find.get(), 9) == SQLITE_NULL) return true;
  digest.low = Unsigned(find.Number(9));
  digest.high = Unsigned(find.Number(10));
  if (find.Number(11) != DigestSeal(key, block, digest))
    return Fail(StoreProblem::Corrupt, "a digest does not match its seal");
  digestFound = true;
  return true;
}

namespace {

// Reads a file row from column first on (size, times, links, class, seen day, seal); false where
// its seal does not match.
bool ReadRow(sqlite3_stmt* row, const StoredKey& key, int first, StoredRow& read) {
  StoredFile& file = read.file;
  file.identity.size = sqlite3_column_int64(row, first);
  file.identity.modified = sqlite3_column_int64(row, first + 1);
  file.identity.changed = sqlite3_column_int64(row, first + 2);
  file.identity.created = sqlite3_column_int64(row, first + 3);
  file.identity.links = static_cast<uint32_t>(sqlite3_column_int64(row, first + 4));
  file.wholeFile.run = sqlite3_column_int64(row, first + 5);
  file.wholeFile.member = Unsigned(sqlite3_column_int64(row, first + 6));
  file.seenDay = static_cast<int32_t>(sqlite3_column_int64(row, first + 7));
  return sqlite3_column_int64(row, first + 8) == FileSeal(key, file.identity, file.wholeFile);
}

}  // namespace

bool VerdictStore::LoadFileSystem(int64_t fileSystem, int32_t block, std::size_t most,
                                  std::vector<StoredRow>& rows, bool& complete) {
  std::lock_guard lock(mutex_);
  rows.clear();
  complete = false;
  if (!db_) return Fail(StoreProblem::Other, "not open");
  if (!Reading()) return false;
  const Statement& load = block > 0 ? statements_->loadDigests : statements_->loadFiles;
  Use use(load.get());
  const int64_t limit = static_cast<int64_t>(std::min<std::size_t>(most, INT64_MAX - 1)) + 1;
  const int bound =
      block > 0 ? BindAll(use.get(), {fileSystem, limit, block}) : BindAll(use.get(), {fileSystem, limit});
  if (bound != SQLITE_OK) return Fail(bound);
  int code = SQLITE_ROW;
  while ((code = sqlite3_step(use.get())) == SQLITE_ROW) {
    if (rows.size() == most) {
      rows.clear();
      return true;  // too many to hold: the caller looks each file up
    }
    StoredRow& row = rows.emplace_back();
    row.inode = Unsigned(use.Number(0));
    if (!ReadRow(use.get(), {fileSystem, row.inode}, 1, row)) {
      rows.clear();
      return Fail(StoreProblem::Corrupt, "a row does not match its seal");
    }
    if (block > 0 && sqlite3_column_type(use.get(), 10) != SQLITE_NULL) {
      row.digest = {Unsigned(use.Number(10)), Unsigned(use.Number(11))};
      if (use.Number(12) != DigestSeal({fileSystem, row.inode}, block, row.digest)) {
        rows.clear();
        return Fail(StoreProblem::Corrupt, "a digest does not match its seal");
      }
      row.hasDigest = true;
    }
  }
  if (code != SQLITE_DONE) {
    rows.clear();
    return Fail(code);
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

bool VerdictStore::WriteClass(const ClassRecord& r, int32_t today) {
  const StoredIdentity& id = r.identity;
  return Step(statements_->upsertFile,
              {r.key.fileSystem, Signed(r.key.inode), id.size, id.modified, id.changed, id.created, id.links,
               today, r.verdict.run, Signed(r.verdict.member), FileSeal(r.key, id, r.verdict)});
}

bool VerdictStore::WriteDigest(const DigestRecord& r, int32_t today) {
  const StoredIdentity& id = r.identity;
  return Step(statements_->stateOfDigest,
              {r.key.fileSystem, Signed(r.key.inode), id.size, id.modified, id.changed, id.created, id.links,
               today, FileSeal(r.key, id, StoredClass{})}) &&
         Step(statements_->upsertDigest,
              {r.key.fileSystem, Signed(r.key.inode), r.block, Signed(r.digest.low), Signed(r.digest.high),
               DigestSeal(r.key, r.block, r.digest)});
}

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

void VerdictStore::Rollback() {
  if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

bool VerdictStore::Write(const std::vector<ClassRecord>& classes, const std::vector<DigestRecord>& digests,
                         const std::vector<StoredKey>& seen, const std::vector<int64_t>& fileSystemsSeen,
                         int32_t today) {
  std::lock_guard lock(mutex_);
  if (!db_) return Fail(StoreProblem::Other, "not open");
  if (!BeginWrite()) return false;
  // The lock is let go now and then, for the other programs: each row holds on its own.
  std::size_t rows = 0;
  const auto counted = [&] {
    if (++rows % kRowsPerTransaction != 0) return true;
    if (!Commit()) return false;
    std::this_thread::sleep_for(kLockGap);
    return BeginWrite();
  };
  bool written = true;
  for (const ClassRecord& record : classes)
    written = written && WriteClass(record, today) && counted();
  for (const DigestRecord& record : digests)
    written = written && WriteDigest(record, today) && counted();
  for (const StoredKey& key : seen)
    written =
        written && Step(statements_->touchFile, {today, key.fileSystem, Signed(key.inode)}) && counted();
  for (const int64_t fileSystem : fileSystemsSeen)
    written = written && Step(statements_->touchFileSystem, {today, fileSystem}) && counted();
  if (!written) {
    Rollback();
    return false;
  }
  return Commit();
}

bool VerdictStore::Prune(int32_t today, int32_t unseenDays, int32_t absentDays,
                         const std::vector<std::string>& mounted, const std::vector<int>& goneAtOnce) {
  std::lock_guard lock(mutex_);
  if (!db_) return Fail(StoreProblem::Other, "not open");
  if (!BeginWrite()) return false;
  if (!Run("DELETE FROM file WHERE seen < ?1", {today - unseenDays}) ||
      !PruneFileSystems(today, absentDays, mounted, goneAtOnce) ||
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
      if (atOnce || sqlite3_column_int64(all.get(), 3) < today - absentDays)
        gone.push_back(sqlite3_column_int64(all.get(), 0));
    }
    if (code != SQLITE_DONE) return Fail(code);
  }
  for (const int64_t fileSystem : gone)
    if (!Run("DELETE FROM file WHERE fs = ?1", {fileSystem}) ||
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
  int64_t pages = 0, free = 0, size = 0;
  if (!QueryNumber("PRAGMA page_count", pages) || !QueryNumber("PRAGMA freelist_count", free) ||
      !QueryNumber("PRAGMA page_size", size))
    return false;
  bytes = (pages - free) * size;
  return true;
}

bool VerdictStore::KeepWithin(int64_t bytes) {
  // A few rounds at most: each forgets a share of the files in proportion to the excess.
  for (int round = 0; round < 8; ++round) {
    int64_t used = 0;
    if (!UsedBytes(used)) return false;
    if (used <= bytes) return true;
    std::lock_guard lock(mutex_);
    int64_t files = 0;
    if (!QueryNumber("SELECT COUNT(*) FROM file", files)) return false;
    if (files == 0) return true;  // what is left is the store's own
    // Down to three quarters of the bound, so that the next runs do not come here at once.
    const double excess = static_cast<double>(used - bytes * 3 / 4) / static_cast<double>(used);
    const int64_t drop =
        std::clamp<int64_t>(static_cast<int64_t>(static_cast<double>(files) * excess) + 1, 1, files);
    const std::string sql =
        "DELETE FROM file WHERE (fs, inode) IN (SELECT fs, inode FROM file ORDER BY seen LIMIT " +
        std::to_string(drop) + ")";
    if (!BeginWrite()) return false;
    if (!Execute(sql.c_str())) {
      Rollback();
      return false;
    }
    if (!Commit() || !Execute("PRAGMA incremental_vacuum")) return false;
  }
  return true;
}

bool VerdictStore::Clear() {
  std::lock_guard lock(mutex_);
  if (!db_) return Fail(StoreProblem::Other, "not open");
  if (!BeginWrite()) return false;
  if (!Execute("DELETE FROM digest; DELETE FROM file; DELETE FROM run; DELETE FROM filesystem;")) {
    Rollback();
    return false;
  }
  if (!Commit() || !Execute("PRAGMA incremental_vacuum")) return false;
  // The log too: what was forgotten is not to stay on the disk in it.
  sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
  return true;
}

}  // namespace ombrell
