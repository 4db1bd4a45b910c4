#pragma once
// One run that makes pairs of files with the same bytes one (hard links or shared blocks), with
// the progress window of the file operations and its cancel button, and the outcome of every
// pair for the caller to report at the end (the run shows no error of its own).
#include <cstdint>
#include <string>
#include <vector>

#include "platform/fileop/core/FileOperationDialogs.h"
#include "platform/fileop/core/FileOperationService.h"
#include "platform/fileop/core/RecordedFile.h"
#include "platform/fileop/core/SameContentOutcome.h"

namespace ombrell::fileop {

enum class SameContentAct {
  HardLink,    // ReplaceWithHardLink: `other` becomes a name of `kept`
  SharedCopy,  // ShareContent: `other` shares the blocks of `kept`
  // ReplaceWithSymLink: `other` becomes a symbolic link to `kept`, also on another file system
  RelativeSymLink,
  AbsoluteSymLink,
};

inline bool IsSymLinkAct(SameContentAct act) {
  return act == SameContentAct::RelativeSymLink || act == SameContentAct::AbsoluteSymLink;
}

struct SameContentPair {
  RecordedFile kept;
  RecordedFile other;
};

struct SameContentRunResult {
  std::vector<SameContentResult> results;  // one per pair, in order; Cancelled past a cancel
  bool cancelled = false;
  int done = 0;
  int64_t bytes = 0;  // freed or shared, over all pairs
};

// Works through the pairs in order; the progress shows each `other` path and a cancel stops the
// run before the next pair. A pair's files may have been changed by an earlier pair of the run
// (a hard link adds a name to the kept file and takes one from the replaced one): such a change
// of the run's own still counts as "as recorded". progressTitle empty: the act's own title. A
// guard is asked before each pair, with the pair's index: a pair it refuses is left as it is
// (NoKeptCopy).
SameContentRunResult RunSameContentAct(SameContentAct act, const std::vector<SameContentPair>& pairs,
                                       FileOperationDialogs& dialogs, const std::string& progressTitle = {},
                                       const ItemGuard& guard = {});

}  // namespace ombrell::fileop
