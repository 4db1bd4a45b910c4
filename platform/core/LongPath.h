#pragma once
// Paths of any length: the system refuses a path longer than its limit (4,095 bytes) in one
// call, so the folder of such a path is reached one part at a time (see FolderCache, which keeps
// the deep folders reached while an operation goes over many paths) and its last part is opened
// relative to it.
#include <string>

#include "platform/core/FolderCache.h"

namespace ombrell {

// open(2) of path with flags; a path too long for one call (or, within a scope, a deep one: see
// GoesThroughKeptFolders) is opened relative to its folder, reached part by part. -1 on failure,
// errno telling why.
int OpenPath(const std::string& path, int flags);

// A path as a folder and a last part, for the *at() calls: a path short enough for one call is
// taken whole against the current folder; a longer (or, within a scope, a deep) one has its folder
// reached part by part.
class PathAt {
 public:
  // 0, or the errno of reaching the folder. path must not end with a delimiter.
  int Open(const std::string& path);
  int folder() const { return folder_ ? folder_->fd() : kCurrentFolder; }
  const char* name() const { return name_.c_str(); }

 private:
  static const int kCurrentFolder;
  SharedFolder folder_;
  std::string name_;
};

}  // namespace ombrell
