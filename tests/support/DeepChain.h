#pragma once
// A chain of folders root/d/d/.../d far deeper than the system's path limit, made and removed
// relative to open folders (a path to its bottom is too long for any one call), with a file f at
// every level, at the bottom only, or nowhere (other names may be given). root is a scratch folder
// of its own, in memory (/dev/shm) where the machine has it: on a disk, making and removing tens
// of thousands of folders takes far longer than anything the tests do with them. A test that needs
// the chain on another file system gives the folder to make it in.
#include <sys/types.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/TempDir.h"

namespace ombrell::test {

// The names a chain is made of, and where it is made.
struct DeepChainLayout {
  std::string folder = "d";  // every level's folder
  std::string file = "f";    // each level's file
  // An existing folder to make the chain in, for a test that needs it on that folder's file
  // system; empty: a scratch folder of its own.
  std::string in;
};

class DeepChain {
 public:
  enum class Files { EveryLevel, Bottom, None };

  // The file at level k holds the text of k.
  explicit DeepChain(int depth, Files files = Files::EveryLevel, DeepChainLayout layout = {});
  // Files only from level firstFile down, each holding the same bytes.
  DeepChain(int depth, int firstFile, const std::string& bytes, DeepChainLayout layout = {});
  ~DeepChain();  // removes what is left of it
  DeepChain(const DeepChain&) = delete;
  DeepChain& operator=(const DeepChain&) = delete;

  // The folder holding the chain: the scratch folder, or the one it was made in.
  const std::string& root() const { return root_; }
  // A file or folder beside the chain, on the same file system.
  std::string beside(std::string_view relative) const { return root_ + "/" + std::string(relative); }
  int depth() const { return depth_; }
  // root + "/d" repeated level times (level 0 is root itself).
  std::string folder(int level) const;
  std::string file(int level) const { return folder(level) + "/" + layout_.file; }
  static std::string contents(int level) { return std::to_string(level); }
  // The inode of the file at level as made (0 where there is none).
  ino_t fileInode(int level) const { return inodes_[static_cast<std::size_t>(level)]; }

  // Which levels still hold their file (and are still there), looked at on one way down.
  std::vector<bool> filesThere() const;

  // Writes a file of the given name into the folder at level, reached relative to open folders;
  // returns its path.
  std::string writeFile(int level, const std::string& name, const std::string& bytes) const;
  // The inode of the entry of that name in the folder at level (0 where there is none).
  ino_t inodeAt(int level, const std::string& name) const;
  // The names in the folder at level, in no particular order.
  std::vector<std::string> namesAt(int level) const;

  // Removes a chain of folders named folder below root/top, one level at a time (each level's
  // child is moved up in its place), with whatever files the levels hold.
  static void remove(const std::string& root, const std::string& top = "d", const std::string& folder = "d");

 private:
  void make(int firstFile, const std::string* bytes);
  // A descriptor (O_PATH) of the folder at level, or -1.
  int openLevel(int level) const;

  std::unique_ptr<TempDir> dir_;  // none when made in an existing folder
  std::string root_;
  DeepChainLayout layout_;
  int depth_;
  std::vector<ino_t> inodes_;
};

}  // namespace ombrell::test
