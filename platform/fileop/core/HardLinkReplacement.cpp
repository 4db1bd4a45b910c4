#include "platform/fileop/core/HardLinkReplacement.h"

#include <cerrno>
#include <optional>
#include <string>

#include "platform/core/FileIdentity.h"
#include "platform/core/PathInfo.h"
#include "platform/fileop/core/ContentComparison.h"
#include "platform/fileop/core/FileOperationPosix.h"
#include "platform/fileop/core/FreshEntry.h"

namespace ombrell::fileop {

namespace {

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

  if (SameContentResult compared =
          ResultOfComparison(CompareWholeContent(keptFile.fd(), replacedFile.fd(), kept.identity.size));
      compared.outcome != SameContentOutcome::Done)
    return compared;
  Reached(HardLinkStep::Compared);
  // The reading may have taken long: both must still be as compared.
  if (!keptFile.StillAsRecorded() || !replacedFile.StillAsRecorded())
    return ResultOf(SameContentOutcome::Changed);
  ScopedBeforeActHook::Run(replaced.path);

  FreshEntry fresh(replaced.path, [&](const std::string& path) { return LinkEntry(kept.path, path); });
  if (fresh.error()) return ResultOfError(fresh.error());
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
