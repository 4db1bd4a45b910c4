#pragma once
// Replacing a file by a hard link of another file with the same bytes: the space of the replaced
// file is freed and its name stays, now a name of the kept file.
#include <functional>

#include "platform/fileop/core/RecordedFile.h"
#include "platform/fileop/core/SameContentOutcome.h"

namespace ombrell::fileop {

// Right before acting, both files must still be as recorded, on one file system, and hold the
// same bytes, compared whole. A hard link of `kept` is then made under a fresh name in the folder
// of `replaced` and renamed over it, so that its path names either the old file or the kept one
// at every instant; `replaced` is looked at once more right before the rename, and the fresh name
// is removed again when the replacement does not happen. The path takes the kept file's
// permissions and owner (a hard link shares them). Done carries the bytes freed: the replaced
// file's size when its inode had no other name left. Two names of one inode are Done with
// nothing freed and nothing touched.
SameContentResult ReplaceWithHardLink(const RecordedFile& kept, const RecordedFile& replaced);

// The steps of one replacement, in order: the bytes compared, the kept file linked under a fresh
// name of this process, that name renamed over the replaced file. The fresh name of a process
// ended between the last two is removed by the next replacement in that folder.
enum class HardLinkStep { Compared, Linked, Replaced };
using HardLinkStepHook = std::function<void(HardLinkStep step)>;
// Called after each step (tests change the files or stop the process there); empty for none.
void SetHardLinkStepHook(HardLinkStepHook hook);

}  // namespace ombrell::fileop
