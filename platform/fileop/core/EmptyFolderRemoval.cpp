#include "platform/fileop/core/EmptyFolderRemoval.h"

#include <cerrno>

#include "platform/core/DirectoryReader.h"
#include "platform/fileop/core/FileOperationPosix.h"

namespace ombrell::fileop {
namespace {

// Whether path names the folder itself now, not following a link at its end.
bool StillThatFolder(const EmptyFolder& folder) {
  const DirectoryDescriptor open(OpenDirectoryFd(folder.path, false));
  FolderStamp stamp;
  return open && StampOf(open, stamp) && stamp.device == folder.identity.device &&
         stamp.inode == folder.identity.inode;
}

}  // namespace

std::vector<int> RemoveEmptyFolders(const std::vector<EmptyFolder>& folders) {
  std::vector<int> errors;
  errors.reserve(folders.size());
  for (const EmptyFolder& folder : folders) {
    if (!StillThatFolder(folder)) {
      errors.push_back(ESTALE);
      continue;
    }
    // Atomic: a folder with an entry in it is refused as it stands.
    errors.push_back(RemoveEmptyFolder(folder.path));
  }
  return errors;
}

}  // namespace ombrell::fileop
