#include "engine/VerdictCache.h"

#include <algorithm>
#include <exception>
#include <iterator>
#include <limits>
#include <new>

#include "platform/core/DirtyPageWindow.h"
#include "platform/core/FileSystemIdentity.h"

namespace ombrell {
namespace {

constexpr int64_t kNanosecondsPerSecond = 1'000'000'000;
// Marks TCacheRun's key of the file system asked for last as there.
constexpr uint64_t kKnownKey = uint64_t{1} << 63;
constexpr int64_t kSecondsPerDay = 86400;
// What a run records is sorted in batches of this many while it still compares, and written at its
// end in one go: a write of many files at once costs the store hardly more than one of a few.
constexpr std::size_t kRecordsPerBatch = 8192;
// Written before the end once this many are held, or this long after the last write, so that a long
// run keeps what it proved so far.
constexpr std::size_t kMostRecordsHeld = std::size_t{1} << 21;
constexpr std::chrono::seconds kLongestUnwritten{60};
// How long a wait for the last run's writes goes between two pumps of the host.
constexpr std::chrono::milliseconds kSettleSlice{20};
// Clearing is asked for by the user, who waits for it: another program's use of the store is waited
// for this long at most.
constexpr std::chrono::milliseconds kClearLockWait{1000};

// Kinds that keep change times to the nanosecond and inode numbers that stay with their files.
const std::vector<FileSystemKind> kTrustedKinds = {FileSystemKind::Ext, FileSystemKind::Xfs,
                                                   FileSystemKind::Btrfs, FileSystemKind::F2fs,
                                                   FileSystemKind::Tmpfs};

bool Trusted(FileSystemKind kind) {
  return std::find(kTrustedKinds.begin(), kTrustedKinds.end(), kind) != kTrustedKinds.end();
}

// A store that is damaged, held too long by another program, or cannot be opened or written is
// renamed out of the way: the next run makes a new one. The others stay where they are.
bool SetAsideFor(StoreProblem problem) {
  return problem == StoreProblem::Corrupt || problem == StoreProblem::Locked ||
         problem == StoreProblem::CannotOpen || problem == StoreProblem::ReadOnly;
}

int64_t NowNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

StoredIdentity StoredOf(const FileIdentity& identity) {
  return StoredIdentity{identity.size, identity.modified, identity.changed, identity.created, identity.links};
}

template <typename Record>
bool ByKey(const Record& a, const Record& b) {
  return std::pair(a.key.fileSystem, a.key.inode) < std::pair(b.key.fileSystem, b.key.inode);
}

// Records in the order of the store's keys, kept in sorted runs that are merged as a binary counter
// adds: each record is moved a few times at most. The records of one file keep the order they
// were added in.
template <typename Record>
class SortedRuns {
 public:
  void Add(std::vector<Record> batch) {
    if (batch.empty()) return;
    held_ += batch.size();
    std::stable_sort(batch.begin(), batch.end(), ByKey<Record>);
    runs_.push_back(std::move(batch));
    while (runs_.size() > 1 && runs_[runs_.size() - 2].size() <= runs_.back().size())
      MergeLastTwo();
  }
  std::size_t Held() const { return held_; }
  std::vector<Record> Take() {
    while (runs_.size() > 1)
      MergeLastTwo();
    std::vector<Record> all;
    if (!runs_.empty()) all.swap(runs_.back());
    runs_.clear();
    held_ = 0;
    return all;
  }

 private:
  void MergeLastTwo() {
    std::vector<Record> later = std::move(runs_.back());
    runs_.pop_back();
    std::vector<Record> merged;
    merged.reserve(runs_.back().size() + later.size());
    std::merge(runs_.back().begin(), runs_.back().end(), later.begin(), later.end(),
               std::back_inserter(merged), ByKey<Record>);
    runs_.back() = std::move(merged);
  }

  std::vector<std::vector<Record>> runs_;
  std::size_t held_ = 0;
};

}  // namespace

std::string TVerdictCache::FolderOf(const TCacheOptions& options) {
  return options.Folder.empty() ? UserVerdictFolder() : options.Folder;
}

TVerdictCache::TVerdictCache() = default;

TVerdictCache::~TVerdictCache() {
  if (finishing_) finishing_->Finish();
}

VerdictStore* TVerdictCache::Open(const TCacheOptions& options, TSearchHost& host) {
  Settle(host);
  const std::string folder = FolderOf(options);
  // A store set aside by another program meanwhile: the next one is where this one was.
  if (store_.IsOpen() && folder == folder_ && !store_.Moved()) return &store_;
  folder_ = folder;
  if (store_.Open(folder, options.LockWait)) return &store_;
  Failed(host);
  return nullptr;
}

void TVerdictCache::Failed(TSearchHost& host) {
  TCacheNotice notice{store_.Problem(), store_.Path(), {}, store_.ProblemText()};
  store_.Close();
  if (SetAsideFor(notice.Problem)) notice.SetAsidePath = VerdictStore::SetAside(notice.Path);
  // A store set aside is a new one next time; one that stays as it is would say the same again.
  if (notice.SetAsidePath.empty() && !told_.emplace(notice.Path, notice.Problem).second) return;
  host.CacheNotice(notice);
}

void TVerdictCache::KeepFinishing(std::unique_ptr<TCacheRun> run) {
  if (finishing_) finishing_->Finish();
  finishing_ = std::move(run);
}

void TVerdictCache::Settle(TSearchHost& host) {
  while (finishing_ && !finishing_->Written(kSettleSlice))
    host.Pump();
  if (!finishing_) return;  // settled by a pump meanwhile
  finishing_->Finish();
  const bool failed = finishing_->Failed();
  finishing_.reset();
  if (failed) Failed(host);
}

void TVerdictCache::Close() {
  if (finishing_) finishing_->Finish();
  finishing_.reset();
  store_.Close();
}

bool TVerdictCache::Clear(const TCacheOptions& options, TSearchHost& host) {
  Settle(host);
  const std::string folder = FolderOf(options);
  const bool open = store_.IsOpen() && folder == folder_ && !store_.Moved();
  if (!open) folder_ = folder;
  const std::chrono::milliseconds wait = std::min(options.LockWait, kClearLockWait);
  if ((open || store_.Open(folder, wait)) && store_.Clear(wait)) {
    if (!open) store_.Close();  // the next run opens it with its own wait
    return true;
  }
  if (store_.Problem() != StoreProblem::Locked) {
    Failed(host);
    return false;
  }
  // Busy with another program's work: kept as it is, to be cleared later.
  host.CacheNotice(TCacheNotice{store_.Problem(), store_.Path(), {}, store_.ProblemText()});
  if (!open) store_.Close();
  return false;
}

TCacheRun::TCacheRun(VerdictStore& store, const TCacheOptions& options, int32_t block)
    : store_(store),
      options_(options),
      block_(block),
      started_(NowNanoseconds()),
      today_(static_cast<int32_t>(started_ / kNanosecondsPerSecond / kSecondsPerDay)) {
  // The run's look-ups in one read of the store: each alone would lock and unlock it.
  Ok(store_.BeginReading());
}

TCacheRun::~TCacheRun() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    finishing_ = true;
  }
  changed_.notify_all();
  reader_.Join();
  writer_.Join();
  store_.EndReading();
}

// Under mutex_.
void TCacheRun::Broke(const std::string& why) {
  if (!failed_.exchange(true)) store_.Broke(StoreProblem::Other, why);
  changed_.notify_all();
}

namespace {

std::string WhatOf(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "an unknown error";
  }
}

}  // namespace

bool TCacheRun::Ok(bool result) {
  if (!result) failed_ = true;
  return result;
}

void TCacheRun::Expect(const std::string& path, const FileIdentity& identity) {
  if (Failed()) return;
  std::lock_guard lock(mutex_);
  if (!fileSystems_.contains(identity.device)) AskFor(identity.device, path);
}

// Under mutex_.
void TCacheRun::AskFor(uint32_t device, const std::string& path) {
  fileSystems_[device] = FileSystem{};
  toRead_.emplace_back(device, path);
  if (reader_.Empty() && reader_.Start(1, [this](unsigned) { Read(); }) == 0)
    return Broke("no thread could be started to read the cache");
  changed_.notify_all();
}

// Whatever fails here, the run goes on without the cache: no one waits for rows never read.
void TCacheRun::Read() {
  try {
    ReadAll();
  } catch (...) {
    const std::string why = WhatOf(std::current_exception());
    std::lock_guard lock(mutex_);
    Broke(why);
  }
}

void TCacheRun::ReadAll() {
  std::unique_lock lock(mutex_);
  // Once the recording is over no more look-ups come: what is left to read is not worth it.
  const auto over = [this] {
    readerOver_ = true;
    changed_.notify_all();
  };
  for (;;) {
    changed_.wait(lock,
                  [this] { return stopping_ || finishing_ || !toRead_.empty() || !toReadWhole_.empty(); });
    if (stopping_ || finishing_) return over();
    if (!toRead_.empty()) {
      const auto [device, path] = toRead_.front();
      toRead_.erase(toRead_.begin());
      lock.unlock();
      ReadFileSystem(device, path);
      lock.lock();
    } else {
      const uint32_t device = toReadWhole_.front();
      lock.unlock();
      ReadWhole(device);
      lock.lock();
      toReadWhole_.erase(toReadWhole_.begin());  // only now: RowsRead waits for it
      changed_.notify_all();
    }
  }
}

// Under mutex_.
bool TCacheRun::WorthReadingWhole(const FileSystem& fileSystem) const {
  if (!fileSystem.number || fileSystem.stored > options_.MostRowsRead) return false;
  return fileSystem.stored <= options_.RowsAlwaysRead ||
         fileSystem.met * std::max<std::size_t>(options_.RowsPerFileMet, 1) >= fileSystem.stored;
}

void TCacheRun::LoadRows(int64_t number, std::vector<StoredRow>& rows, bool& complete) {
  try {
    WorkerAllocates();
    Ok(store_.LoadFileSystem(number, block_, options_.MostRowsRead, rows, complete));
  } catch (const std::bad_alloc&) {
    // Rows that do not fit in memory: its files are looked up one by one.
    std::vector<StoredRow>().swap(rows);
    complete = false;
  }
}

void TCacheRun::ReadFileSystem(uint32_t device, const std::string& path) {
  FileSystem read;
  const std::optional<FileSystemFacts> facts = FileSystemAt(path, device);
  if (!facts) {
    read.state = FileSystem::State::Gone;  // gone, or another file meanwhile: the next file is asked
  } else {
    read.state = FileSystem::State::Ready;
    int64_t number = 0;
    if (Trusted(facts->kind) && !facts->key.empty() && !Failed() &&
        Ok(store_.FileSystemNumber(facts->key, static_cast<int>(facts->kind), number)) &&
        Ok(store_.CountRows(number, read.stored))) {
      read.number = number;
      {
        std::lock_guard lock(mutex_);
        read.met = fileSystems_[device].met;
        read.readWhole = WorthReadingWhole(read);
      }
      // Read before the file system is ready, so that its look-ups find its rows.
      if (read.readWhole) LoadRows(number, read.rows, read.rowsRead);
    }
  }
  {
    std::lock_guard lock(mutex_);
    FileSystem& known = fileSystems_[device];
    read.met = known.met;  // with the files met meanwhile
    known = std::move(read);
    if (known.number) byNumber_[*known.number] = &known;
    if (!known.readWhole && WorthReadingWhole(known)) {
      known.readWhole = true;
      toReadWhole_.push_back(device);
    }
  }
  changed_.notify_all();
}

void TCacheRun::Met(uint32_t device, uint64_t files) {
  if (Failed()) return;
  std::lock_guard lock(mutex_);
  const auto known = fileSystems_.find(device);
  if (known == fileSystems_.end()) return;
  FileSystem& fileSystem = known->second;
  fileSystem.met += files;
  if (fileSystem.state != FileSystem::State::Ready || fileSystem.readWhole || !WorthReadingWhole(fileSystem))
    return;
  fileSystem.readWhole = true;
  toReadWhole_.push_back(device);
  changed_.notify_all();
}

// Its look-ups go file by file meanwhile, and take the rows once they are there.
void TCacheRun::ReadWhole(uint32_t device) {
  int64_t number = 0;
  {
    std::lock_guard lock(mutex_);
    number = *fileSystems_[device].number;  // ready, and stays so
  }
  std::vector<StoredRow> rows;
  bool complete = false;
  LoadRows(number, rows, complete);
  std::lock_guard lock(mutex_);
  FileSystem& known = fileSystems_[device];
  known.rows = std::move(rows);
  known.rowsRead = complete;
}

std::optional<StoredKey> TCacheRun::KeyOf(const std::string& path, const FileIdentity& identity) {
  // A change time of whole seconds: the file system keeps no finer ones.
  if (identity.changed % kNanosecondsPerSecond == 0 || Failed()) return std::nullopt;
  // Files come file system after file system: most are of the one asked for last.
  if (const uint64_t last = lastKey_.load(std::memory_order_acquire);
      (last & kKnownKey) != 0 && static_cast<uint32_t>(last) == identity.device) {
    const uint64_t number = (last & ~kKnownKey) >> 32;
    if (number == 0) return std::nullopt;
    return StoredKey{static_cast<int64_t>(number - 1), identity.inode};
  }
  std::unique_lock lock(mutex_);
  auto known = fileSystems_.find(identity.device);
  if (known == fileSystems_.end() || known->second.state == FileSystem::State::Gone) {
    AskFor(identity.device, path);
    known = fileSystems_.find(identity.device);
  }
  // Others may add file systems meanwhile: the entry stays where it is, an iterator need not.
  const FileSystem& fileSystem = known->second;
  changed_.wait(lock, [&] {
    return stopping_ || readerOver_ || Failed() || fileSystem.state != FileSystem::State::Reading;
  });
  if (fileSystem.state != FileSystem::State::Ready || Failed()) return std::nullopt;
  // A file system ready stays as it is for the rest of the run.
  const int64_t number = fileSystem.number.value_or(-1);
  if (number + 1 < int64_t{1} << 31)
    lastKey_.store(kKnownKey | (static_cast<uint64_t>(number + 1) << 32) | identity.device,
                   std::memory_order_release);
  if (!fileSystem.number) return std::nullopt;
  return StoredKey{*fileSystem.number, identity.inode};
}

bool TCacheRun::RowOf(const StoredKey& key, StoredRow& row, bool& found) {
  found = false;
  const FileSystem* fileSystem = lastRows_.load(std::memory_order_acquire);
  if (!fileSystem || *fileSystem->number != key.fileSystem) {
    std::lock_guard lock(mutex_);
    const auto known = byNumber_.find(key.fileSystem);
    fileSystem = known != byNumber_.end() && known->second->rowsRead ? known->second : nullptr;
    if (fileSystem) lastRows_.store(fileSystem, std::memory_order_release);
  }
  if (!fileSystem) return false;
  // Its rows stay as they are once read.
  const auto at = std::lower_bound(fileSystem->rows.begin(), fileSystem->rows.end(), key.inode,
                                   [](const StoredRow& r, uint64_t inode) { return r.inode < inode; });
  if (at != fileSystem->rows.end() && at->inode == key.inode) {
    row = *at;
    found = true;
  }
  return true;
}

void TCacheRun::Seen(const StoredKey& key, int32_t seenDay) {
  if (seenDay >= today_) return;
  std::lock_guard lock(mutex_);
  seen_.push_back(key);
}

TCachedClass TCacheRun::ClassOf(const StoredKey& key, const FileIdentity& identity) {
  if (Failed()) return {};
  StoredRow row;
  bool found = false;
  if (!RowOf(key, row, found) && !Ok(store_.Find(key, row.file, found))) return {};
  if (!found || !(row.file.identity == StoredOf(identity))) return {};
  Seen(key, row.file.seenDay);
  return TCachedClass{row.file.wholeFile.run, row.file.wholeFile.member};
}

std::optional<TContentDigest> TCacheRun::DigestOf(const StoredKey& key, const FileIdentity& identity) {
  if (Failed()) return std::nullopt;
  StoredRow row;
  bool found = false;
  if (!RowOf(key, row, found) &&
      !Ok(store_.FindDigest(key, block_, row.file, row.digest, found, row.hasDigest)))
    return std::nullopt;
  if (!found || !(row.file.identity == StoredOf(identity))) return std::nullopt;
  Seen(key, row.file.seenDay);
  if (!row.hasDigest) return std::nullopt;
  const int64_t count = std::min<int64_t>(identity.size, int64_t{block_} + 1);
  return TContentDigest{row.digest.low, row.digest.high, static_cast<uint32_t>(count)};
}

int64_t DefaultSettleNanoseconds() {
  const std::optional<int64_t> window = DirtyPageWindowNanoseconds();
  return window ? kNanosecondsPerSecond + 2 * *window : std::numeric_limits<int64_t>::max();
}

bool TCacheRun::Recordable(const FileIdentity& identity) const {
  // started_ is a time of this century: the difference stays in range for any settle.
  return identity.changed < started_ - options_.SettleNanoseconds;
}

void TCacheRun::RecordClass(const StoredKey& key, const FileIdentity& identity, uint64_t member) {
  if (!Recordable(identity) || Failed()) return;
  std::lock_guard lock(mutex_);
  classes_.push_back(VerdictStore::ClassRecord{key, StoredOf(identity), StoredClass{0, member}});
  StartWriting();
  if (classes_.size() % kRecordsPerBatch == 0) changed_.notify_all();
}

void TCacheRun::RecordDigest(const StoredKey& key, const FileIdentity& identity,
                             const TContentDigest& digest) {
  // A digest of fewer bytes than the file had then: it changed while it was read.
  const int64_t expected = std::min<int64_t>(identity.size, int64_t{block_} + 1);
  if (!Recordable(identity) || digest.count != static_cast<uint64_t>(expected) || Failed()) return;
  std::lock_guard lock(mutex_);
  digests_.push_back(VerdictStore::DigestRecord{key, StoredOf(identity), block_, {digest.low, digest.high}});
  StartWriting();
  if (digests_.size() % kRecordsPerBatch == 0) changed_.notify_all();
}

// Under mutex_.
void TCacheRun::StartWriting() {
  if (writerAsked_) return;
  writerAsked_ = true;
  if (writer_.Start(1, [this](unsigned) { Write(); }) == 0)
    return Broke("no thread could be started to write the cache");
  writing_ = true;
}

// Whatever fails here, the run goes on without the cache, and whoever waits for the writes is
// let go.
void TCacheRun::Write() {
  try {
    WriteAll();
  } catch (...) {
    const std::string why = WhatOf(std::current_exception());
    std::lock_guard lock(mutex_);
    Broke(why);
    writing_ = false;
    changed_.notify_all();
  }
}

void TCacheRun::WriteAll() {
  std::unique_lock lock(mutex_);
  // Under the lock, on every way out.
  const auto over = [this] {
    writing_ = false;
    changed_.notify_all();
  };
  SortedRuns<VerdictStore::ClassRecord> classes;
  SortedRuns<VerdictStore::DigestRecord> digests;
  auto lastWrite = std::chrono::steady_clock::now();
  for (;;) {
    changed_.wait(lock, [this] {
      return finishing_ || classes_.size() >= kRecordsPerBatch || digests_.size() >= kRecordsPerBatch;
    });
    if (stopping_) return over();
    std::vector<VerdictStore::ClassRecord> newClasses;
    std::vector<VerdictStore::DigestRecord> newDigests;
    newClasses.swap(classes_);
    newDigests.swap(digests_);
    const bool last = finishing_;
    std::vector<StoredKey> seen;
    std::vector<int64_t> fileSystems;
    if (last) {
      seen.swap(seen_);
      for (const auto& [device, fileSystem] : fileSystems_)
        if (fileSystem.number) fileSystems.push_back(*fileSystem.number);
    }
    lock.unlock();
    WorkerAllocates();
    classes.Add(std::move(newClasses));
    digests.Add(std::move(newDigests));
    const bool due = classes.Held() + digests.Held() >= kMostRecordsHeld ||
                     std::chrono::steady_clock::now() - lastWrite >= kLongestUnwritten;
    if ((last || due) && !Failed()) {
      WriteHeld(classes.Take(), digests.Take(), seen, fileSystems);
      lastWrite = std::chrono::steady_clock::now();
    }
    if (last && !Failed()) Tidy();
    lock.lock();
    if (last && classes_.empty() && digests_.empty()) return over();
  }
}

void TCacheRun::EndRecording() {
  std::lock_guard lock(mutex_);
  finishing_ = true;
  StartWriting();  // the files seen and the file systems met are written too
  changed_.notify_all();
}

bool TCacheRun::Written(std::chrono::milliseconds wait) {
  EndRecording();
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, wait, [this] { return !writing_; });
}

bool TCacheRun::RowsRead(std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, wait, [this] {
    return stopping_ || readerOver_ || Failed() ||
           (toReadWhole_.empty() &&
            std::none_of(fileSystems_.begin(), fileSystems_.end(),
                         [](const auto& known) { return known.second.state == FileSystem::State::Reading; }));
  });
}

std::size_t TCacheRun::RowsHeld() {
  std::lock_guard lock(mutex_);
  std::size_t held = 0;
  for (const auto& [device, fileSystem] : fileSystems_)
    held += fileSystem.rows.size();
  return held;
}

bool TCacheRun::WriteHeld(std::vector<VerdictStore::ClassRecord> classes,
                          const std::vector<VerdictStore::DigestRecord>& digests,
                          const std::vector<StoredKey>& seen, const std::vector<int64_t>& fileSystems) {
  if (classes.empty() && digests.empty() && seen.empty() && fileSystems.empty()) return true;
  if (!classes.empty() && run_ == 0 && !Ok(store_.NewRun(started_, run_))) return false;
  for (VerdictStore::ClassRecord& record : classes)
    record.verdict.run = run_;
  return Ok(store_.Write(classes, digests, seen, fileSystems, today_));
}

void TCacheRun::Tidy() {
  int32_t pruned = 0;
  if (!Ok(store_.LastPruned(pruned))) return;
  if (pruned < today_ &&
      !Ok(store_.Prune(today_, options_.UnseenDays, options_.AbsentDays, MountedFileSystemKeys(kTrustedKinds),
                       {static_cast<int>(FileSystemKind::Tmpfs)})))
    return;
  if (!Ok(store_.KeepWithin(options_.SizeBound))) return;
  // Here, while the rows are shown, rather than when the program ends.
  store_.CopyLog();
}

void TCacheRun::Finish() {
  EndRecording();
  reader_.Join();
  writer_.Join();
  store_.EndReading();
}

}  // namespace ombrell
