#pragma once
// The checked rows of a result list and the bytes they hold, kept up to date check by check, so
// that showing them costs nothing however long the list. Rows naming one file (one inode: hard
// links, or one file through a mirror) hold its bytes once.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

#include "platform/core/FileIdentity.h"

namespace ombrell {

// What the totals need to know of a row's file.
struct TCheckedFile {
  // Not regular: the row names no file seen by a search, and holds its own bytes (size).
  FileIdentity identity;
  bool known() const { return identity.regular; }
};

class TCheckedTotals {
 public:
  int64_t Count() const { return count_; }
  int64_t Bytes() const { return bytes_; }

  // No rows.
  void Clear();
  // A row was added: until the next Rebuild, the rows sharing a file are not all known.
  void RowAdded() { linksKnown_ = false; }
  // Whether Checked / Unchecked may be told without a Rebuild first.
  bool LinksKnown() const { return linksKnown_; }
  // Counts again over every row and finds the files that more than one row names.
  void Rebuild(std::size_t rows, const std::function<TCheckedFile(std::size_t row)>& fileOf,
               const std::function<bool(std::size_t row)>& checked);
  // Counts the checked rows and their bytes afresh, looking at the files of the checked rows only:
  // which other rows share their files is found out at the next Rebuild (LinksKnown is false).
  void Recount(std::size_t rows, const std::function<TCheckedFile(std::size_t row)>& fileOf,
               const std::function<bool(std::size_t row)>& checked);
  // A row's check mark has just been set or cleared.
  void Checked(const TCheckedFile& file);
  void Unchecked(const TCheckedFile& file);

 private:
  struct Key {
    uint64_t inode;
    uint32_t device;
    friend bool operator==(const Key&, const Key&) = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& key) const;
  };
  struct Shared {
    int64_t size = 0;      // the size of the first row seen naming the file
    uint32_t checked = 0;  // how many of its rows are checked
  };

  Shared* SharedOf(const TCheckedFile& file);

  int64_t count_ = 0;
  int64_t bytes_ = 0;
  bool linksKnown_ = true;
  // Only the files that two rows or more name (usually none), by the device and inode of each of
  // their rows: each of the others holds its bytes alone.
  std::unordered_map<Key, std::size_t, KeyHash> sharedOf_;
  std::vector<Shared> shared_;
};

}  // namespace ombrell
