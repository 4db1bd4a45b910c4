#pragma once
// One directory entry reached by more than one path (a symbolic link or a bind mount on the way,
// one folder given twice through different links, a FUSE mirror of a folder) is one file. An
// entry is the name in the folder that the path leads to; hard links are other entries of the
// same inode. A mirror shows its files on a device of its own (MirroredInode): there a file is
// known by its inode number and times, and every name of it is the one file.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/core/FileIdentity.h"
#include "platform/core/FileSystemKey.h"
#include "platform/core/FolderAncestry.h"

namespace ombrell {

// Which folder a folder path leads to now; nothing when none is there.
class TFolderLookup {
 public:
  virtual ~TFolderLookup() = default;
  virtual std::optional<FolderIdentity> FolderOf(const std::string& folder) = 0;
  // The folder and every folder above it, by whatever way it is reached (see FolderAncestry);
  // empty when no folder is there. By default, the folders its path passes through.
  virtual std::vector<FolderIdentity> FoldersAbove(const std::string& folder);
  // The key of the file system that holds the folder, found on device (see FileSystemKey): what
  // tells it again in a later run. By default, looked up on disk.
  virtual std::string FileSystemOf(const std::string& folder, uint32_t device);
};

// Looks each folder up on disk once for as long as it lives.
class TCachedFolderLookup : public TFolderLookup {
 public:
  std::optional<FolderIdentity> FolderOf(const std::string& folder) override;
  std::vector<FolderIdentity> FoldersAbove(const std::string& folder) override;
  std::string FileSystemOf(const std::string& folder, uint32_t device) override;

 private:
  std::unordered_map<std::string, std::optional<FolderIdentity>> known_;
  FolderAncestry ancestry_;
  FileSystemKeys fileSystems_;
};

// Whether two paths whose files are the same inode name the same entry: the same name in the same
// folder. A folder that cannot be looked up makes its path an entry of its own.
bool SameEntry(std::string_view a, std::string_view b, TFolderLookup& folders);

// Whether two paths with these identities show one file: one entry of one inode, or one file
// through a mirror.
bool OneFile(std::string_view a, const FileIdentity& aFile, std::string_view b, const FileIdentity& bFile,
             TFolderLookup& folders);

// Of `count` paths in order, the indexes (ascending) of those that show a file an earlier one
// shows already (OneFile); where firstOf is given, it gets for each of them the index of the
// earliest path that shows its file (one that is not left out). Only paths of one inode number
// are compared, so most paths cost no look-up at all. A path whose identity is not of a regular
// file is never left out.
std::vector<std::size_t> LaterPathsOfOneEntry(
    std::size_t count, const std::function<std::string_view(std::size_t)>& pathOf,
    const std::function<const FileIdentity&(std::size_t)>& identityOf, TFolderLookup& folders,
    std::vector<std::size_t>* firstOf = nullptr);

// Of `count` identities in order, for each the index of the first that shows one inode with it
// (OneInode: hard links, and one file through a mirror); its own index where none before does.
// Identities that are not of regular files stand alone.
std::vector<std::size_t> FirstOfEachInode(std::size_t count,
                                          const std::function<FileIdentity(std::size_t)>& identityOf);

}  // namespace ombrell
