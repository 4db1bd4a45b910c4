#include "platform/fileop/core/HardLinkReplacement.h"

#include <cerrno>
#include <optional>
#include <string>

#include "platform/core/FileIdentity.h"
#include "platform/core/OwnTemporaryName.h"
#include "platform/core/PathInfo.h"
#include "platform/fileop/core/ContentComparison.h"
#include "platform/fileop/core/FileOperationPosix.h"

namespace ombrell::fileop {

namespace {

constexpr int kMaxNameAttempts = 100;

SameContentResult ResultOfError(int error) {
  return ResultOf(OutcomeOfError(error), error);
}

HardLinkStepHook& StepHook() {
  static HardLinkStepHook hook;
  return hook;
}

void Reached(HardLinkStep step) {
  if (StepHook()) StepHook()(step);
}

// Whether the entry at path (not followed) is the inode open as file.
bool NamesOpenFile(const std::string& path, const OpenedRecordedFile& file) {
  const std::optional<FileIdentity> named = CurrentIdentity(path);
  const std::optional<FileIdentity> open = file.IdentityNow();
  return named && open && SameInode(*named, *open);
}

// A hard link of the kept file under a fresh name of this process beside `beside`, once what
// ended processes left in that folder is gone; 0 or the errno of linkat.
int LinkUnderFreshName(const std::string& kept, const std::string& beside, std::string& fresh) {
  const std::string folder = ParentPath(beside);
  RemoveLeftoverTemporaries(folder);
  for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
    fresh = JoinPath(folder, OwnTemporaryName(TemporaryKind::Link));
    const int error = LinkEntry(kept, fresh);
    if (error != EEXIST) return error;
  }
  return EEXIST;
}

// The link under the fresh name as it stands once the kept file is linked there.
class FreshLink {
 public:
  explicit FreshLink(std::string path) : path_(std::move(path)) {}
  ~FreshLink() { RemoveNow(); }
  FreshLink(const FreshLink&) = delete;
  FreshLink& operator=(const FreshLink&) = delete;
  const std::string& path() const { return path_; }
  // The name has been renamed away: nothing is left to remove.
  void Release() { path_.clear(); }
  void RemoveNow() {
    if (!path_.empty()) RemoveEntry(path_);
    path_.clear();
  }

 private:
  std::string path_;
};

}  // namespace

void SetHardLinkStepHook(HardLinkStepHook hook) {
  StepHook() = std::move(hook);
}

SameContentResult ReplaceWithHardLink(const RecordedFile& kept, const RecordedFile& replaced) {
  OpenedRecordedFile keptFile, replacedFile;
  bool sameFile = false;
  if (SameContentResult checked = OpenRecordedPair(kept, replaced, keptFile, replacedFile, sameFile);
      checked.outcome != SameContentOutcome::Done)
    return checked;
  if (sameFile) return ResultOf(SameContentOutcome::Done);

  const ContentComparison compared =
      CompareWholeContent(keptFile.fd(), replacedFile.fd(), kept.identity.size);
  switch (compared.match) {
    case ContentMatch::Same:
      break;
    case ContentMatch::Differ:
      return ResultOf(SameContentOutcome::BytesDiffer);
    case ContentMatch::SizeChanged:
      return ResultOf(SameContentOutcome::Changed);
    case ContentMatch::ReadFailed:
      return ResultOfError(compared.error);
  }
  Reached(HardLinkStep::Compared);
  // The reading may have taken long: both must still be as compared.
  if (!keptFile.StillAsRecorded() || !replacedFile.StillAsRecorded())
    return ResultOf(SameContentOutcome::Changed);
  ScopedBeforeActHook::Run(replaced.path);

  std::string freshName;
  if (const int error = LinkUnderFreshName(kept.path, replaced.path, freshName)) return ResultOfError(error);
  FreshLink fresh(freshName);
  Reached(HardLinkStep::Linked);
  // The kept path may have been given to another file since the look.
  if (!NamesOpenFile(fresh.path(), keptFile)) return ResultOf(SameContentOutcome::Changed);
  SameContentResult result = ResultOf(SameContentOutcome::Done);
  // The link and its removal have changed the kept inode's change time, whatever follows: what is
  // left of it is looked at once the fresh name is gone again.
  const auto refused = [&](SameContentOutcome outcome, int error) {
    fresh.RemoveNow();
    result.outcome = outcome;
    result.error = error;
    result.keptAfter = keptFile.IdentityNow();
    return result;
  };
  if (!replacedFile.StillAsRecorded()) return refused(SameContentOutcome::Changed, 0);
  if (const int error = RenameEntry(fresh.path(), replaced.path, true))
    return refused(OutcomeOfError(error), error);
  // rename(2) leaves both names when they already name one inode (the replaced path was given to
  // the kept file meanwhile): then the fresh name is still to be removed.
  if (!NamesOpenFile(fresh.path(), keptFile)) fresh.Release();
  Reached(HardLinkStep::Replaced);
  const std::optional<uint64_t> namesLeft = replacedFile.LinkCount();
  if (namesLeft == 0u) result.bytes = replaced.identity.size;
  if (namesLeft.value_or(0) > 0) result.otherAfter = replacedFile.IdentityNow();
  result.keptAfter = keptFile.IdentityNow();
  return result;
}

}  // namespace ombrell::fileop
