#include "engine/VerdictCache.h"

#include <algorithm>

#include "platform/core/FileSystemIdentity.h"

namespace ombrell {
namespace {

constexpr int64_t kNanosecondsPerSecond = 1'000'000'000;
constexpr int64_t kSecondsPerDay = 86400;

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

TCacheRun::TCacheRun(VerdictStore& store, const TCacheOptions& options)
    : store_(store),
      options_(options),
      started_(NowNanoseconds()),
      today_(static_cast<int32_t>(started_ / kNanosecondsPerSecond / kSecondsPerDay)) {
  // The run's look-ups in one read of the store: each alone would lock and unlock it.
  Ok(store_.BeginReading());
}

TCacheRun::~TCacheRun() {
  store_.EndReading();
}

bool TCacheRun::Ok(bool result) {
  if (!result) failed_ = true;
  return result;
}

std::optional<StoredKey> TCacheRun::KeyOf(const std::string& path, const FileIdentity& identity) {
  // A change time of whole seconds: the file system keeps no finer ones.
  if (identity.changed % kNanosecondsPerSecond == 0 || Failed()) return std::nullopt;
  std::lock_guard lock(mutex_);
  auto known = fileSystems_.find(identity.device);
  if (known == fileSystems_.end()) {
    const std::optional<FileSystemFacts> facts = FileSystemAt(path, identity.device);
    // Gone, or another file meanwhile: the next file of the device is asked.
    if (!facts) return std::nullopt;
    std::optional<int64_t> number;
    int64_t stored = 0;
    if (Trusted(facts->kind) && !facts->key.empty()) {
      if (!Ok(store_.FileSystemNumber(facts->key, static_cast<int>(facts->kind), stored)))
        return std::nullopt;
      number = stored;
    }
    known = fileSystems_.emplace(identity.device, number).first;
  }
  if (!known->second) return std::nullopt;
  return StoredKey{*known->second, identity.inode};
}

void TCacheRun::Seen(const StoredKey& key, int32_t seenDay) {
  if (seenDay >= today_) return;
  std::lock_guard lock(mutex_);
  seen_.push_back(key);
}

TCachedClass TCacheRun::ClassOf(const StoredKey& key, const FileIdentity& identity) {
  StoredFile file;
  bool found = false;
  if (Failed() || !Ok(store_.Find(key, file, found)) || !found || !(file.identity == StoredOf(identity)))
    return {};
  Seen(key, file.seenDay);
  return TCachedClass{file.wholeFile.run, file.wholeFile.member};
}

std::optional<TContentDigest> TCacheRun::DigestOf(const StoredKey& key, const FileIdentity& identity,
                                                  int32_t block) {
  StoredFile file;
  StoredDigest digest;
  bool found = false;
  bool digestFound = false;
  if (Failed() || !Ok(store_.FindDigest(key, block, file, digest, found, digestFound)) || !found ||
      !(file.identity == StoredOf(identity)))
    return std::nullopt;
  Seen(key, file.seenDay);
  if (!digestFound) return std::nullopt;
  const int64_t count = std::min<int64_t>(identity.size, int64_t{block} + 1);
  return TContentDigest{digest.low, digest.high, static_cast<uint32_t>(count)};
}

bool TCacheRun::Recordable(const FileIdentity& identity) const {
  return identity.changed < started_ - options_.SettleNanoseconds;
}

void TCacheRun::RecordClass(const StoredKey& key, const FileIdentity& identity, uint64_t member) {
  if (!Recordable(identity)) return;
  std::lock_guard lock(mutex_);
  classes_.push_back(VerdictStore::ClassRecord{key, StoredOf(identity), StoredClass{0, member}});
}

void TCacheRun::RecordDigest(const StoredKey& key, const FileIdentity& identity, int32_t block,
                             const TContentDigest& digest) {
  // A digest of fewer bytes than the file had then: it changed while it was read.
  const int64_t expected = std::min<int64_t>(identity.size, int64_t{block} + 1);
  if (!Recordable(identity) || digest.count != static_cast<uint64_t>(expected)) return;
  std::lock_guard lock(mutex_);
  digests_.push_back(VerdictStore::DigestRecord{key, StoredOf(identity), block, {digest.low, digest.high}});
}

void TCacheRun::Finish() {
  store_.EndReading();
  if (Failed()) return;
  std::lock_guard lock(mutex_);
  if (!classes_.empty()) {
    int64_t run = 0;
    if (!Ok(store_.NewRun(started_, run))) return;
    for (VerdictStore::ClassRecord& record : classes_)
      record.verdict.run = run;
  }
  // Records in the order of the store's keys: neighbours share its pages.
  const auto byKey = [](const auto& a, const auto& b) {
    return std::pair(a.key.fileSystem, a.key.inode) < std::pair(b.key.fileSystem, b.key.inode);
  };
  std::sort(classes_.begin(), classes_.end(), byKey);
  std::sort(digests_.begin(), digests_.end(), byKey);
  std::vector<int64_t> fileSystems;
  for (const auto& [device, number] : fileSystems_)
    if (number) fileSystems.push_back(*number);
  if (!Ok(store_.Write(classes_, digests_, seen_, fileSystems, today_))) return;
  int32_t pruned = 0;
  if (!Ok(store_.LastPruned(pruned))) return;
  if (pruned < today_ &&
      !Ok(store_.Prune(today_, options_.UnseenDays, options_.AbsentDays, MountedFileSystemKeys(kTrustedKinds),
                       {static_cast<int>(FileSystemKind::Tmpfs)})))
    return;
  Ok(store_.KeepWithin(options_.SizeBound));
}

}  // namespace ombrell
