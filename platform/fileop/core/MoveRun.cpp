#include "platform/fileop/core/MoveRun.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <utility>

#include "platform/core/FileIdentity.h"
#include "platform/core/FileMetadata.h"
#include "platform/core/FileSync.h"
#include "platform/core/LongPath.h"
#include "platform/core/OwnChanges.h"
#include "platform/core/OwnTemporaryName.h"
#include "platform/core/PathInfo.h"
#include "platform/core/WatchedInode.h"
#include "platform/fileop/core/ContentComparison.h"
#include "platform/fileop/core/FileOperationPosix.h"

namespace ombrell::fileop {

namespace {

constexpr int kMaxNameAttempts = 100;
constexpr std::size_t kCopyChunk = 1 << 20;

MoveStepHook& StepHook() {
  static MoveStepHook hook;
  return hook;
}

void Reached(MoveStep step, const std::string& source) {
  if (StepHook()) StepHook()(step, source);
}

MoveResult ResultOf(MoveOutcome outcome, int error = 0) {
  MoveResult result;
  result.outcome = outcome;
  result.error = error;
  return result;
}

MoveResult Moved(std::string to) {
  MoveResult result = ResultOf(MoveOutcome::Done);
  result.movedTo = std::move(to);
  return result;
}

// A file being written, closed when it goes, and removed too unless it was placed.
class TemporaryCopy {
 public:
  TemporaryCopy() = default;
  ~TemporaryCopy() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) RemoveEntry(path_);
  }
  TemporaryCopy(const TemporaryCopy&) = delete;
  TemporaryCopy& operator=(const TemporaryCopy&) = delete;

  // Creates a fresh file of this process in folder, only the owner allowed in while it is being
  // written, once what ended processes left in that folder is gone.
  int Create(const std::string& folder) {
    RemoveLeftoverTemporaries(folder);
    for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
      const std::string path = JoinPath(folder, OwnTemporaryName(TemporaryKind::Copy));
      PathAt at;
      if (const int error = at.Open(path)) return error;
      fd_ = ::openat(at.folder(), at.name(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd_ >= 0) {
        path_ = path;
        return 0;
      }
      if (errno != EEXIST) return errno;
    }
    return EEXIST;
  }
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  // It has its final name now: nothing to remove.
  void Placed() { path_.clear(); }
  // Removes the copy from where it was placed, while path still names it.
  void TakeBack(const std::string& placed) const {
    struct stat copy {};
    const std::optional<FileIdentity> there = CurrentIdentity(placed);
    if (::fstat(fd_, &copy) == 0 && there && there->inode == copy.st_ino) RemoveEntry(placed);
  }

 private:
  int fd_ = -1;
  std::string path_;
};

// The extended attributes of in given to out, where the file system of out takes them (desktop
// tags, comments, an access control list).
void CopyAttributes(int in, int out) {
  const std::optional<ExtendedAttributes> attributes = ExtendedAttributesOf(in);
  if (!attributes) return;
  for (const auto& [name, value] : *attributes)
    ::fsetxattr(out, name.c_str(), value.data(), value.size(), 0);
}

// Copies the bytes of in, then its permissions, its owner where the system lets us, its extended
// attributes where the file system takes them, and its times.
int CopyContent(int in, int out) {
  const std::unique_ptr<char[]> buffer(new char[kCopyChunk]);
  for (uint64_t offset = 0;;) {
    const ssize_t got = ::pread(in, buffer.get(), kCopyChunk, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (got == 0) break;
    if (const int error = WriteAll(out, buffer.get(), static_cast<std::size_t>(got))) return error;
    offset += static_cast<uint64_t>(got);
  }
  struct stat st {};
  if (::fstat(in, &st) != 0) return errno;
  if (::fchown(out, st.st_uid, st.st_gid) != 0 && errno != EPERM) return errno;
  if (::fchmod(out, st.st_mode & 07777) != 0) return errno;
  CopyAttributes(in, out);
  const timespec times[2] = {st.st_atim, st.st_mtim};
  return ::futimens(out, times) == 0 ? 0 : errno;
}

// Renames from to target, or to a fresh name beside it where target is taken; to: where it went.
int RenameToFreeName(const std::string& from, const std::string& target, std::string& to) {
  to = target;
  for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
    const int error = RenameEntry(from, to, false);
    if (error != EEXIST) return error;
    to = FreeNameBeside(target);
  }
  return EEXIST;
}

class MoveRunner {
 public:
  MoveRunner(const ItemGuard& guard) : guard_(guard) {}

  MoveResult MoveItemNow(std::size_t index, const MoveItem& item) {
    const RecordedFile source{item.source.path, changes_.Expected(item.source.identity)};
    if (CurrentIdentity(source.path) != std::optional<FileIdentity>(source.identity))
      return ResultOf(MoveOutcome::Changed);
    if (guard_ && !guard_(index, changes_)) return ResultOf(MoveOutcome::NoKeptCopy);
    if (WithoutTrailingDelimiters(item.target) == WithoutTrailingDelimiters(source.path))
      return ResultOf(MoveOutcome::Failed, EINVAL);
    if (const int error = MakeFolders(ParentPath(item.target))) return ResultOf(MoveOutcome::Failed, error);
    // Held while its name goes, to see what is left of the inode for its other names.
    const WatchedInode watched(source.path);
    std::string to;
    const int error = RenameToFreeName(source.path, item.target, to);
    if (error == 0) {
      changes_.Note(source.identity, watched.IdentityNow());
      Reached(MoveStep::Placed, source.path);
      return Moved(to);
    }
    if (error != EXDEV) return ResultOf(MoveOutcome::Failed, error);
    return CopyAcross(source, item.target);
  }

 private:
  // To another file system: the original goes only once a whole copy stands in its place.
  MoveResult CopyAcross(const RecordedFile& source, const std::string& target) {
    OpenedRecordedFile original;
    if (const SameContentResult opened = original.Open(source); opened.outcome != SameContentOutcome::Done)
      return ResultOf(
          opened.outcome == SameContentOutcome::Changed ? MoveOutcome::Changed : MoveOutcome::Failed,
          opened.error);
    TemporaryCopy copy;
    const std::string folder = ParentPath(target);
    if (const int error = copy.Create(folder)) return ResultOf(MoveOutcome::Failed, error);
    if (const int error = CopyContent(original.fd(), copy.fd())) return ResultOf(MoveOutcome::Failed, error);
    Reached(MoveStep::Copied, source.path);
    if (const int error = SyncFile(copy.fd())) return ResultOf(MoveOutcome::Failed, error);
    Reached(MoveStep::Synced, source.path);
    const ContentComparison compared = CompareWholeContent(original.fd(), copy.fd(), source.identity.size);
    if (compared.match == ContentMatch::ReadFailed) return ResultOf(MoveOutcome::Failed, compared.error);
    // The original changed while it was copied, or the copy does not hold what was written.
    if (compared.match != ContentMatch::Same) return ResultOf(MoveOutcome::Changed);
    Reached(MoveStep::Compared, source.path);
    std::string to;
    if (const int error = RenameToFreeName(copy.path(), target, to))
      return ResultOf(MoveOutcome::Failed, error);
    copy.Placed();
    // The copy's name on the disk before the original's removal.
    const int synced = SyncFolder(folder);
    Reached(MoveStep::Placed, source.path);
    if (synced != 0 || !original.StillAsRecorded()) {
      // Written to meanwhile, or a copy whose name may not last: the original stays, whole.
      copy.TakeBack(to);
      return synced != 0 ? ResultOf(MoveOutcome::Failed, synced) : ResultOf(MoveOutcome::Changed);
    }
    if (const int error = RemoveEntry(source.path)) {
      copy.TakeBack(to);
      return ResultOf(MoveOutcome::Failed, error);
    }
    changes_.Note(source.identity,
                  original.LinkCount().value_or(0) > 0 ? original.IdentityNow() : std::nullopt);
    Reached(MoveStep::Removed, source.path);
    return Moved(to);
  }

  const ItemGuard& guard_;
  OwnChanges changes_;
};

}  // namespace

void SetMoveStepHook(MoveStepHook hook) {
  StepHook() = std::move(hook);
}

MoveRunResult RunMove(const std::vector<MoveItem>& items, FileOperationDialogs& dialogs,
                      const ItemGuard& guard) {
  MoveRunResult run;
  run.results.reserve(items.size());
  if (items.empty()) return run;
  const std::unique_ptr<FileOperationProgress> progress =
      dialogs.OpenProgress("移動しています...", static_cast<int>(items.size()));
  MoveRunner runner(guard);
  for (std::size_t i = 0; i < items.size(); ++i) {
    progress->Step(static_cast<int>(i), items[i].source.path);
    if (progress->Cancelled()) {
      run.cancelled = true;
      run.results.resize(items.size(), ResultOf(MoveOutcome::Cancelled));
      break;
    }
    MoveResult result = runner.MoveItemNow(i, items[i]);
    if (result.outcome == MoveOutcome::Done) ++run.done;
    run.results.push_back(std::move(result));
  }
  return run;
}

std::string MoveRefusalReason(const MoveResult& result) {
  switch (result.outcome) {
    case MoveOutcome::Done:
    case MoveOutcome::Cancelled:
      return {};
    case MoveOutcome::Changed:
      return "検索の後に変更されています";
    case MoveOutcome::NoKeptCopy:
      return "残すはずのファイルが変更されたか見つかりません";
    case MoveOutcome::Failed:
      break;
  }
  if (result.error == EINVAL) return "移動先が元の場所と同じです";
  return ErrorPhrase(result.error);
}

}  // namespace ombrell::fileop
