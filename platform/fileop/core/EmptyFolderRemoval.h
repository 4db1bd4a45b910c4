#pragma once
// Removing folders that an act left empty, as they were looked at when they were offered.
#include <string>
#include <vector>

#include "platform/core/FileIdentity.h"

namespace ombrell::fileop {

struct EmptyFolder {
  std::string path;
  FolderIdentity identity;  // the folder itself, a symbolic link at its path not followed
};

// Removes the folders in the order given (the deepest first), each only while its path still
// names that very folder and it is empty: the system refuses a folder that has gained an entry
// meanwhile (ENOTEMPTY), and another folder or a link put at the path is left (ESTALE). One
// error number per folder, 0 where it was removed.
std::vector<int> RemoveEmptyFolders(const std::vector<EmptyFolder>& folders);

}  // namespace ombrell::fileop
