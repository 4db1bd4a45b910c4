#pragma once
// Replacing a file by a symbolic link to another file with the same bytes: the space of the
// replaced file is freed, its name stays and now leads to the kept file, on any file system.
#include "platform/fileop/core/RecordedFile.h"
#include "platform/fileop/core/SameContentOutcome.h"

namespace ombrell::fileop {

enum class SymLinkForm {
  Relative,  // from the link's folder to the kept file: holds when the whole tree moves
  Absolute,  // the kept file's path as the list shows it: holds when the link moves
};

// Right before acting, both files must still be as recorded and hold the same bytes, compared
// whole. A link to `kept` is then made under a fresh name in the folder of `replaced`, looked at
// (it must lead to the kept file itself), and renamed over `replaced`, so that its path names
// either the old file or the link at every instant; `replaced` is looked at once more right
// before the rename, and the fresh name is removed again when the replacement does not happen.
// Done carries the bytes freed: the replaced file's size when its inode had no other name left.
// The kept file itself is not touched. A relative link is made between the folders as they lie
// on disk, so that it leads to the file also where the paths pass through linked folders.
SameContentResult ReplaceWithSymLink(const RecordedFile& kept, const RecordedFile& replaced,
                                     SymLinkForm form);

// The text of a link at `linkPath` leading to `target` (both absolute paths), or empty when the
// folders cannot be resolved.
std::string SymLinkText(const std::string& target, const std::string& linkPath, SymLinkForm form);

}  // namespace ombrell::fileop
