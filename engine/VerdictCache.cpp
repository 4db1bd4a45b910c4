#include "engine/VerdictCache.h"

#include <algorithm>

#include "platform/core/FileSystemIdentity.h"

namespace ombrell {
namespace {

constexpr int64_t kNanosecondsPerSecond = 1'000'000'000;
constexpr int64_t kSecondsPerDay = 86400;
// What a run records is written in batches of this many, while it still compares.
constexpr std::size_t kRecordsPerWrite = 8192;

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

}  // namespace

std::string TVerdictCache::FolderOf(const TCacheOptions& options) {
  return options.Folder.empty() ? UserVerdictFolder() : options.Folder;
}

VerdictStore* TVerdictCache::Open(const TCacheOptions& options, TSearchHost& host) {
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

bool TVerdictCache::Clear(const TCacheOptions& options, TSearchHost& host) {
  VerdictStore* store = Open(options, host);
  if (!store) return false;
  if (store->Clear()) return true;
  Failed(host);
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
  if (reader_.joinable()) reader_.join();
  if (writer_.joinable()) writer_.join();
  store_.EndReading();
}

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
  if (!reader_.joinable()) reader_ = std::thread([this] { Read(); });
  changed_.notify_all();
}

void TCacheRun::Read() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || !toRead_.empty(); });
    if (stopping_) return;
    const auto [device, path] = toRead_.front();
    toRead_.erase(toRead_.begin());
    lock.unlock();
    ReadFileSystem(device, path);
    lock.lock();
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
        Ok(store_.FileSystemNumber(facts->key, static_cast<int>(facts->kind), number))) {
      read.number = number;
      Ok(store_.LoadFileSystem(number, block_, options_.MostRowsRead, read.rows, read.rowsRead));
    }
  }
  {
    std::lock_guard lock(mutex_);
    FileSystem& known = fileSystems_[device];
    known = std::move(read);
    if (known.number) byNumber_[*known.number] = &known;
  }
  changed_.notify_all();
}

std::optional<StoredKey> TCacheRun::KeyOf(const std::string& path, const FileIdentity& identity) {
  // A change time of whole seconds: the file system keeps no finer ones.
  if (identity.changed % kNanosecondsPerSecond == 0 || Failed()) return std::nullopt;
  std::unique_lock lock(mutex_);
  auto known = fileSystems_.find(identity.device);
  if (known == fileSystems_.end() || known->second.state == FileSystem::State::Gone) {
    AskFor(identity.device, path);
    known = fileSystems_.find(identity.device);
  }
  changed_.wait(lock, [&] { return stopping_ || known->second.state != FileSystem::State::Reading; });
  const FileSystem& fileSystem = known->second;
  if (fileSystem.state != FileSystem::State::Ready || !fileSystem.number) return std::nullopt;
  return StoredKey{*fileSystem.number, identity.inode};
}

bool TCacheRun::RowOf(const StoredKey& key, StoredRow& row, bool& found) {
  found = false;
  const FileSystem* fileSystem = nullptr;
  {
    std::lock_guard lock(mutex_);
    const auto known = byNumber_.find(key.fileSystem);
    if (known != byNumber_.end() && known->second->rowsRead) fileSystem = known->second;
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

bool TCacheRun::Recordable(const FileIdentity& identity) const {
  return identity.changed < started_ - options_.SettleNanoseconds;
}

void TCacheRun::RecordClass(const StoredKey& key, const FileIdentity& identity, uint64_t member) {
  if (!Recordable(identity) || Failed()) return;
  std::lock_guard lock(mutex_);
  classes_.push_back(VerdictStore::ClassRecord{key, StoredOf(identity), StoredClass{0, member}});
  StartWriting();
  if (classes_.size() % kRecordsPerWrite == 0) changed_.notify_all();
}

void TCacheRun::RecordDigest(const StoredKey& key, const FileIdentity& identity,
                             const TContentDigest& digest) {
  // A digest of fewer bytes than the file had then: it changed while it was read.
  const int64_t expected = std::min<int64_t>(identity.size, int64_t{block_} + 1);
  if (!Recordable(identity) || digest.count != static_cast<uint64_t>(expected) || Failed()) return;
  std::lock_guard lock(mutex_);
  digests_.push_back(VerdictStore::DigestRecord{key, StoredOf(identity), block_, {digest.low, digest.high}});
  StartWriting();
  if (digests_.size() % kRecordsPerWrite == 0) changed_.notify_all();
}

// Under mutex_.
void TCacheRun::StartWriting() {
  if (writer_.joinable()) return;
  writing_ = true;
  writer_ = std::thread([this] { Write(); });
}

void TCacheRun::Write() {
  std::unique_lock lock(mutex_);
  // Under the lock, on every way out.
  const auto over = [this] {
    writing_ = false;
    changed_.notify_all();
  };
  for (;;) {
    changed_.wait(lock, [this] {
      return finishing_ || classes_.size() >= kRecordsPerWrite || digests_.size() >= kRecordsPerWrite;
    });
    if (stopping_) return over();
    std::vector<VerdictStore::ClassRecord> classes;
    std::vector<VerdictStore::DigestRecord> digests;
    classes.swap(classes_);
    digests.swap(digests_);
    const bool last = finishing_;
    lock.unlock();
    if (!Failed() && (!classes.empty() || !digests.empty())) WriteBatch(classes, digests);
    lock.lock();
    if (last && classes_.empty() && digests_.empty()) return over();
  }
}

bool TCacheRun::Written(std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  finishing_ = true;
  changed_.notify_all();
  return changed_.wait_for(lock, wait, [this] { return !writing_; });
}

bool TCacheRun::RowsRead(std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, wait, [this] {
    return stopping_ || std::none_of(fileSystems_.begin(), fileSystems_.end(), [](const auto& known) {
             return known.second.state == FileSystem::State::Reading;
           });
  });
}

bool TCacheRun::WriteBatch(std::vector<VerdictStore::ClassRecord>& classes,
                           std::vector<VerdictStore::DigestRecord>& digests) {
  if (!classes.empty() && run_ == 0 && !Ok(store_.NewRun(started_, run_))) return false;
  for (VerdictStore::ClassRecord& record : classes)
    record.verdict.run = run_;
  // In the order of the store's keys: neighbours share its pages.
  const auto byKey = [](const auto& a, const auto& b) {
    return std::pair(a.key.fileSystem, a.key.inode) < std::pair(b.key.fileSystem, b.key.inode);
  };
  std::sort(classes.begin(), classes.end(), byKey);
  std::sort(digests.begin(), digests.end(), byKey);
  return Ok(store_.Write(classes, digests, {}, {}, today_));
}

void TCacheRun::Finish() {
  std::vector<int64_t> fileSystems;
  std::vector<StoredKey> seen;
  {
    std::lock_guard lock(mutex_);
    finishing_ = true;
    for (const auto& [device, fileSystem] : fileSystems_)
      if (fileSystem.number) fileSystems.push_back(*fileSystem.number);
    seen.swap(seen_);
  }
  changed_.notify_all();
  if (writer_.joinable()) writer_.join();
  store_.EndReading();
  if (Failed() || !Ok(store_.Write({}, {}, seen, fileSystems, today_))) return;
  int32_t pruned = 0;
  if (!Ok(store_.LastPruned(pruned))) return;
  if (pruned < today_ &&
      !Ok(store_.Prune(today_, options_.UnseenDays, options_.AbsentDays, MountedFileSystemKeys(kTrustedKinds),
                       {static_cast<int>(FileSystemKind::Tmpfs)})))
    return;
  Ok(store_.KeepWithin(options_.SizeBound));
}

}  // namespace ombrell
