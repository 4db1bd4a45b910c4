#pragma once
// Paths of any length: the system refuses a path longer than its limit (4,095 bytes) in one
// call, so such a path is walked one part at a time, as the folder walks do.
#include <string>

#include "platform/core/DirectoryReader.h"

namespace ombrell {

// open(2) of path with flags; a path too long for one call is opened part by part. -1 on
// failure, errno telling why.
int OpenPath(const std::string& path, int flags);

// A path as a folder and a last part, for the *at() calls: a path short enough for one call is
// taken whole against the current folder; a longer one has its folder opened part by part.
class PathAt {
 public:
  // 0, or the errno of opening the folder. path must not end with a delimiter.
  int Open(const std::string& path);
  int folder() const { return folder_ ? folder_.fd() : kCurrentFolder; }
  const char* name() const { return name_.c_str(); }

 private:
  static const int kCurrentFolder;
  DirectoryDescriptor folder_;
  std::string name_;
};

}  // namespace ombrell
