#pragma once
// The folders that an act which removed or moved files away left empty, offered for removal: only
// folders on the way from a file's folder up to (not including) the folder of the target list it
// came from, never a protected one, and only where nothing but such folders is left in them. A
// file given by its own name takes no folder with it.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/FileIdentity.h"

namespace ombrell {

// A file the act took away, and the folder of the target list it came from (empty: it was given
// by its own name).
struct TTakenFile {
  std::string path;
  std::string root;
};

// A folder as it was looked at.
struct TEmptiedFolder {
  std::string path;
  FolderIdentity identity;
};

// The names in a folder now.
class TFolderListing {
 public:
  virtual ~TFolderListing() = default;
  // The names in the folder (a final symbolic link not followed) and what it is; nothing when
  // it is no folder or cannot be read.
  virtual std::optional<std::vector<std::string>> NamesIn(const std::string& folder,
                                                          FolderIdentity& identity) = 0;
};

// The folders as they are on disk.
class TDiskFolderListing final : public TFolderListing {
 public:
  std::optional<std::vector<std::string>> NamesIn(const std::string& folder,
                                                  FolderIdentity& identity) override;
};

// The folders the act left empty, the deepest first (the order to remove them in): each holds
// nothing now, or only folders of the list.
// isProtected tells whether a folder is protected (or lies in a protected one).
std::vector<TEmptiedFolder> EmptiedFolders(const std::vector<TTakenFile>& taken,
                                           const std::function<bool(const std::string& folder)>& isProtected,
                                           TFolderListing& listing);

}  // namespace ombrell
