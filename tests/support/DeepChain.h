#pragma once
// A chain of folders root/d/d/.../d far deeper than the system's path limit, made and removed
// relative to open folders (a path to its bottom is too long for any one call), with a file f at
// every level, at the bottom only, or nowhere. root is a scratch folder of its own, in memory
// (/dev/shm) where the machine has it: on a disk, making and removing tens of thousands of
// folders takes far longer than anything the tests do with them.
#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "tests/support/TempDir.h"

namespace ombrell::test {

class DeepChain {
 public:
  enum class Files { EveryLevel, Bottom, None };

  // The file at level k holds the text of k.
  explicit DeepChain(int depth, Files files = Files::EveryLevel);
  // Files only from level firstFile down, each holding the same bytes.
  DeepChain(int depth, int firstFile, const std::string& bytes);
  ~DeepChain();  // removes what is left of it
  DeepChain(const DeepChain&) = delete;
  DeepChain& operator=(const DeepChain&) = delete;

  const std::string& root() const { return dir_.path(); }
  // A file or folder beside the chain, on the same file system.
  std::string beside(std::string_view relative) const { return dir_ / relative; }
  int depth() const { return depth_; }
  // root + "/d" repeated level times (level 0 is root itself).
  std::string folder(int level) const;
  std::string file(int level) const { return folder(level) + "/f"; }
  static std::string contents(int level) { return std::to_string(level); }
  // The inode of the file at level as made (0 where there is none).
  ino_t fileInode(int level) const { return inodes_[static_cast<std::size_t>(level)]; }

  // Which levels still hold their file (and are still there), looked at on one way down.
  std::vector<bool> filesThere() const;

  // Removes a chain of folders named d below root/top, one level at a time (each level's child
  // is moved up in its place), with the files f in them.
  static void remove(const std::string& root, const std::string& top = "d");

 private:
  void make(int firstFile, const std::string* bytes);

  TempDir dir_;
  int depth_;
  std::vector<ino_t> inodes_;
};

}  // namespace ombrell::test
