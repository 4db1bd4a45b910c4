#pragma once
// The groups the user asked never to be shown again ("このグループを今後表示しない"): each recorded
// by its files, path, identity and file system as the search found them. A later search leaves out a group
// while every one of its files is one of an entry's, as it was recorded: a group that gained a
// file, or one of whose files changed (other bytes or times, another file at the path), is shown
// again. The list is kept as JSON in the configuration folder.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/ResultGroups.h"
#include "engine/ResultRows.h"
#include "engine/SearchMode.h"
#include "platform/core/FileIdentity.h"
#include "platform/core/FileSystemKey.h"

namespace ombrell {

struct TIgnoredFile {
  std::string path;  // raw bytes
  FileIdentity identity;
  std::string fileSystem;  // the key of its file system (FileSystemKey)
  friend bool operator==(const TIgnoredFile&, const TIgnoredFile&) = default;
};

struct TIgnoredGroup {
  TSearchMode mode = smContentMatch;  // the mode of the search that showed it (for the list window)
  int64_t added = 0;                  // when it was ignored, nanoseconds since 1970 UTC
  std::vector<TIgnoredFile> files;
  friend bool operator==(const TIgnoredGroup&, const TIgnoredGroup&) = default;
};

class TIgnoreList {
 public:
  const std::vector<TIgnoredGroup>& Groups() const { return groups_; }
  bool Empty() const { return groups_.empty(); }
  std::size_t Count() const { return groups_.size(); }

  // Adds a group, unless one of the same files (as recorded) is there already. False then.
  bool Add(TIgnoredGroup group);
  void Remove(std::size_t index);
  // Removes the entry equal to group (as the list holds it); false where there is none.
  bool Remove(const TIgnoredGroup& group);
  void Clear();

  // Whether every row given is a file of one entry, at its path and as it was recorded (on the
  // same file system, whatever device number it has now: keys tells).
  bool Covers(const TResultRows& rows, std::span<const uint32_t> members, FileSystemKeys& keys) const;

 private:
  void Index(std::size_t group);
  void Reindex();

  std::vector<TIgnoredGroup> groups_;
  // Each path: the entries that hold it, and where.
  struct Place {
    uint32_t group;
    uint32_t file;
  };
  std::unordered_map<std::string, std::vector<Place>> byPath_;
};

// The groups of the given rows, each once, as the list records them; rows outside any group add
// nothing.
std::vector<TIgnoredGroup> GroupsOfRows(const TResultRows& rows, const TRowGroups& groups,
                                        const std::vector<std::size_t>& selected, int64_t now);

// What an ignore list leaves out of result rows: the rows of the groups it covers, and how many
// groups those are.
struct TLeftOutGroups {
  std::vector<bool> rows;
  uint32_t groups = 0;
};
TLeftOutGroups GroupsLeftOut(const TResultRows& rows, const TRowGroups& groups, const TIgnoreList& list);

// The list as the file keeps it.
std::string IgnoreListJson(const TIgnoreList& list);

enum class TIgnoreListRead {
  Read,
  NotOurs,  // no JSON of the ignore list
  Newer,    // written by a newer version of the program, in a form this one does not know
  Broken    // ours, but some part of it cannot be read
};
// Reads the file's bytes into list (emptied first); on anything but Read the list stays empty.
TIgnoreListRead ReadIgnoreListJson(std::string_view bytes, TIgnoreList& list);

}  // namespace ombrell
