#pragma once
// An entry under a fresh name of this process beside the entry it is to replace (a hard link of
// the kept file, a symbolic link to it), removed again unless it was renamed over that entry.
#include <functional>
#include <string>

namespace ombrell::fileop {

class FreshEntry {
 public:
  // `make` creates the entry at the path it is given and returns 0 or its errno; EEXIST makes the
  // next name be tried. What ended processes left in that folder is removed first.
  FreshEntry(const std::string& beside, const std::function<int(const std::string& path)>& make);
  ~FreshEntry();
  FreshEntry(const FreshEntry&) = delete;
  FreshEntry& operator=(const FreshEntry&) = delete;

  // 0, or the errno of the last attempt when no entry was made.
  int error() const { return error_; }
  const std::string& path() const { return path_; }
  // The entry has been renamed away: nothing is left to remove.
  void Release() { path_.clear(); }
  void RemoveNow();

 private:
  std::string path_;
  int error_ = 0;
};

}  // namespace ombrell::fileop
