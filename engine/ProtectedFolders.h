#pragma once
// The protected folders: a file in one of them, or in a folder below one, is never checked, removed
// or replaced, by whatever path it is reached (a symbolic link, a bind mount). Each folder is known
// by what it is, its file system and inode; its path is kept to show it, and to find it again when
// the program starts anew. The file system is known again by its own key (FileSystemKey), also
// when it comes back on another device number. Where the path no longer leads to the folder
// recorded (it is gone, or another folder stands there), the entry is missing and protects nothing
// until it is found again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "engine/SameEntry.h"
#include "platform/core/FileIdentity.h"

namespace ombrell {

struct TProtectedFolder {
  std::string path;  // as chosen; raw bytes
  // Its inode, and while it is found, the device it is on now.
  FolderIdentity identity;
  std::string fileSystem;  // the key of its file system
  bool found = true;       // the path leads to that folder now

  friend bool operator==(const TProtectedFolder&, const TProtectedFolder&) = default;
};

class TProtectedFolders {
 public:
  // Adds the folder that stands at path now (links followed; a final delimiter left aside); false
  // when there is none. A folder protected already, by this path or another, is not added again.
  bool Add(const std::string& folder, TFolderLookup& lookup);
  // Entries as they were kept (their found marks are looked at again here).
  void Restore(std::vector<TProtectedFolder> entries, TFolderLookup& lookup);
  // Looks again whether each entry's path leads to its folder.
  void Refresh(TFolderLookup& lookup);
  void Remove(std::size_t index);
  void Clear();

  bool Empty() const { return entries_.empty(); }
  std::size_t Count() const { return entries_.size(); }
  const std::vector<TProtectedFolder>& Entries() const { return entries_; }
  // Whether some entry is found, and so protects something.
  bool AnyFound() const { return !found_.empty(); }

  // Whether the file at path lies in a found entry's folder or below it, however path reaches it.
  bool Covers(std::string_view path, TFolderLookup& lookup) const;
  // Whether the folder is a found entry's folder or lies below one.
  bool CoversFolder(std::string_view folder, TFolderLookup& lookup) const;

  friend bool operator==(const TProtectedFolders& a, const TProtectedFolders& b) {
    return a.entries_ == b.entries_;
  }

 private:
  struct IdentityHash {
    std::size_t operator()(const FolderIdentity& id) const {
      return std::hash<uint64_t>{}(id.inode ^ (uint64_t{id.device} << 40));
    }
  };
  void CollectFound();
  // Whether the folder on disk, which holds identity, is the entry's.
  static bool IsEntrysFolder(const TProtectedFolder& entry, const FolderIdentity& identity,
                             std::string_view fileSystem);

  std::vector<TProtectedFolder> entries_;
  std::unordered_set<FolderIdentity, IdentityHash> found_;
};

}  // namespace ombrell
