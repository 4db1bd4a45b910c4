#pragma once
// A rename that never replaces what is at the new name, on every file system: where the system
// has no such rename (some network and FUSE file systems), a new hard link, which fails where a
// name is there, and then the old name's removal; folders, which cannot be linked, are looked for
// first and then renamed.
#include <string>

#include "platform/core/LongPath.h"

namespace ombrell {

// 0, or the error: EEXIST where something is at to. Where the old name cannot be removed after
// the link, the new one goes again and the error is the removal's.
int RenameNoReplace(const PathAt& from, const PathAt& to);
// The same for paths of any length.
int RenameNoReplace(const std::string& from, const std::string& to);

}  // namespace ombrell
