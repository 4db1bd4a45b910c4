/*
 * Works through the pairs one at a time on the calling thread, turning each into exactly one
 * result. A pair passes the cancel check, then the optional guard, and then its recorded
 * identities are brought up to date and handed to the replacement or sharing function for the
 * chosen act. One OwnChanges object lives for the whole run and links the pairs: what an act
 * leaves behind is noted there before the next pair is looked at.
 */
#include "platform/fileop/core/SameContentRun.h"

#include <memory>
#include <optional>
#include <utility>

#include "platform/core/OwnChanges.h"
#include "platform/fileop/core/HardLinkReplacement.h"
#include "platform/fileop/core/SharedCopy.h"
#include "platform/fileop/core/SymLinkReplacement.h"

namespace ombrell::fileop {

namespace {

// What a file must be now: as recorded, or as the run itself left it.
RecordedFile ExpectedNow(const OwnChanges& changes, const RecordedFile& file) {
  return RecordedFile{file.path, changes.Expected(file.identity)};
}

std::string DefaultTitle(SameContentAct act) {
  switch (act) {
    case SameContentAct::HardLink:
      return "ハードリンクに置き換えています...";
    case SameContentAct::SharedCopy:
      return "共有コピーにしています...";
    case SameContentAct::RelativeSymLink:
    case SameContentAct::AbsoluteSymLink:
      // Both symbolic link acts share the title after the switch, which also gives every path a
      // return value.
      break;
  }
  return "シンボリックリンクに置き換えています...";
}

SameContentResult Act(SameContentAct act, const RecordedFile& kept, const RecordedFile& other) {
  switch (act) {
    case SameContentAct::HardLink:
      return ReplaceWithHardLink(kept, other);
    case SameContentAct::SharedCopy:
      return ShareContent(kept, other);
    case SameContentAct::RelativeSymLink:
      return ReplaceWithSymLink(kept, other, SymLinkForm::Relative);
    case SameContentAct::AbsoluteSymLink:
      break;
  }
  return ReplaceWithSymLink(kept, other, SymLinkForm::Absolute);
}

}  // namespace

SameContentRunResult RunSameContentAct(SameContentAct act, const std::vector<SameContentPair>& pairs,
                                       FileOperationDialogs& dialogs, const std::string& progressTitle,
                                       const ItemGuard& guard) {
  SameContentRunResult run;
  run.results.reserve(pairs.size());
  // No progress window is opened for an empty list.
  if (pairs.empty()) return run;
  const std::unique_ptr<FileOperationProgress> progress = dialogs.OpenProgress(
      progressTitle.empty() ? DefaultTitle(act) : progressTitle, static_cast<int>(pairs.size()));
  OwnChanges changes;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    progress->Step(static_cast<int>(i), pairs[i].other.path);
    if (progress->Cancelled()) {
      run.cancelled = true;
      SameContentResult notReached;
      notReached.outcome = SameContentOutcome::Cancelled;
      // Results holds i entries here, so resizing only appends: with five pairs and a cancel seen
      // at i = 2, two outcomes stay and three become Cancelled.
      run.results.resize(pairs.size(), notReached);
      break;
    }
    // The guard also receives the changes so far, so it can judge by what earlier pairs left.
    if (guard && !guard(i, changes)) {
      run.results.push_back(ResultOf(SameContentOutcome::NoKeptCopy));
      continue;
    }
    const RecordedFile kept = ExpectedNow(changes, pairs[i].kept);
    const RecordedFile other = ExpectedNow(changes, pairs[i].other);
    SameContentResult result = Act(act, kept, other);
    // Noted under the identities the act was given, whatever its outcome, and before the next pair
    // asks for its expected ones.
    changes.Note(kept.identity, result.keptAfter);
    changes.Note(other.identity, result.otherAfter);
    if (result.outcome == SameContentOutcome::Done) {
      ++run.done;
      run.bytes += result.bytes;
    }
    run.results.push_back(std::move(result));
  }
  return run;
}

}  // namespace ombrell::fileop
