#include "platform/fileop/core/SameContentRun.h"

#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "platform/fileop/core/HardLinkReplacement.h"
#include "platform/fileop/core/SharedCopy.h"
#include "platform/fileop/core/SymLinkReplacement.h"

namespace ombrell::fileop {

namespace {

// The inodes the run has changed itself: what each was when first met, and what the run left.
class OwnChanges {
 public:
  // The identity the file must have now: its recorded one, or what the run itself made of it.
  RecordedFile Expected(const RecordedFile& file) const {
    const auto found = changes_.find(KeyOf(file.identity));
    if (found == changes_.end() || found->second.before != file.identity) return file;
    return RecordedFile{file.path, found->second.after};
  }

  void Note(const FileIdentity& before, const std::optional<FileIdentity>& after) {
    if (!after || *after == before) return;
    const auto [it, added] = changes_.try_emplace(KeyOf(before), Change{before, *after});
    // A later change of an inode met before: it was `before` then, and still is for the run.
    if (!added && it->second.after == before) it->second.after = *after;
  }

 private:
  struct Change {
    FileIdentity before;
    FileIdentity after;
  };
  using Key = std::pair<uint32_t, uint64_t>;
  static Key KeyOf(const FileIdentity& identity) { return {identity.device, identity.inode}; }

  std::map<Key, Change> changes_;
};

std::string DefaultTitle(SameContentAct act) {
  switch (act) {
    case SameContentAct::HardLink:
      return "ハードリンクに置き換えています...";
    case SameContentAct::SharedCopy:
      return "共有コピーにしています...";
    case SameContentAct::RelativeSymLink:
    case SameContentAct::AbsoluteSymLink:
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
                                       FileOperationDialogs& dialogs, const std::string& progressTitle) {
  SameContentRunResult run;
  run.results.reserve(pairs.size());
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
      run.results.resize(pairs.size(), notReached);
      break;
    }
    const RecordedFile kept = changes.Expected(pairs[i].kept);
    const RecordedFile other = changes.Expected(pairs[i].other);
    SameContentResult result = Act(act, kept, other);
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
