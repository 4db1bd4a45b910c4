#pragma once
// One run that moves files, each to a path of its own (folders made as needed), with the progress
// window of the file operations and its cancel button, and the outcome of every file for the
// caller to report at the end (the run shows no error of its own). A path already taken is never
// replaced: the file goes to a fresh name beside it ("name (2).ext"). Within one file system a
// file is renamed; to another it is copied under a temporary name, written through to the disk,
// compared whole with the original, renamed into place and only then removed where it was, so
// that at every instant one whole copy stands under a name the user knows.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/fileop/core/FileOperationDialogs.h"
#include "platform/fileop/core/FileOperationService.h"
#include "platform/fileop/core/RecordedFile.h"

namespace ombrell::fileop {

struct MoveItem {
  RecordedFile source;
  std::string target;  // the path it is to take
};

enum class MoveOutcome {
  Done,
  Changed,     // not moved: the file is gone or other than recorded
  NoKeptCopy,  // not moved: the guard found that its group kept no other copy
  Failed,      // not moved: a system error, `error` tells which; what was made is gone again
  Cancelled,   // not reached: the user cancelled before
};

struct MoveResult {
  MoveOutcome outcome = MoveOutcome::Failed;
  int error = 0;
  std::string movedTo;  // Done: where it went (another name than the target where that was taken)
};

struct MoveRunResult {
  std::vector<MoveResult> results;  // one per item, in order
  bool cancelled = false;
  int done = 0;
};

// Works through the items in order; the progress shows each source path and a cancel stops the
// run before the next item. Right before an item is moved its file must still be as recorded (or
// as the run itself left it, another name of it moved before), and the guard, where given, must
// let it go.
MoveRunResult RunMove(const std::vector<MoveItem>& items, FileOperationDialogs& dialogs,
                      const ItemGuard& guard = {});

// The reason of a file left as it was, as the user reads it; empty for Done and Cancelled.
std::string MoveRefusalReason(const MoveResult& result);

// The steps of a move to another file system, in order: the bytes copied under a temporary name,
// written through to the disk, compared with the original, the copy renamed into place (and the
// folder written through), the original removed. Within one file system the one step is the
// rename: Placed.
enum class MoveStep { Copied, Synced, Compared, Placed, Removed };
using MoveStepHook = std::function<void(MoveStep step, const std::string& source)>;
// For tests: called after each step (a test changes the files or ends the process there); empty
// for none.
void SetMoveStepHook(MoveStepHook hook);

}  // namespace ombrell::fileop
