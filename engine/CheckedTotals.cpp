/*
 * Keeps a running count and byte sum of the checked rows, charging a file named by several rows
 * once. Rebuild scans the rows for files they share and then counts by calling Checked for each
 * marked row; Recount sums the checked rows alone and leaves the sharing unknown. After a Rebuild,
 * Checked and Unchecked adjust both sums through SharedOf, so each call must match one real change
 * of a mark.
 */
#include "engine/CheckedTotals.h"

#include <algorithm>
#include <vector>

#include "engine/EqualGroups.h"
#include "engine/SameEntry.h"

namespace ombrell {

namespace {

uint64_t Mix(uint64_t inode, uint32_t device) {
  return MixBits(inode ^ MixBits(device));
}

}  // namespace

std::size_t TCheckedTotals::KeyHash::operator()(const Key& key) const {
  return static_cast<std::size_t>(Mix(key.inode, key.device));
}

void TCheckedTotals::Clear() {
  count_ = 0;
  bytes_ = 0;
  linksKnown_ = true;
  sharedOf_.clear();
  shared_.clear();
}

void TCheckedTotals::Rebuild(std::size_t rows, const std::function<TCheckedFile(std::size_t row)>& fileOf,
                             const std::function<bool(std::size_t row)>& checked) {
  Clear();
  // An entry differs from its own index where an earlier row names the same file: if rows 1 and 2
  // share one, rows 0 to 2 give 0, 1, 1, and only row 2 opens a shared entry.
  const std::vector<std::size_t> first =
      FirstOfEachInode(rows, [&fileOf](std::size_t row) { return fileOf(row).identity; });
  const auto keyOf = [](const FileIdentity& file) { return Key{file.inode, file.device}; };
  std::unordered_map<std::size_t, std::size_t> sharedAt;  // the first row of a file, its entry
  for (std::size_t row = 0; row < rows; ++row) {
    if (first[row] == row) continue;
    const auto [at, added] = sharedAt.try_emplace(first[row], shared_.size());
    if (added) {
      const FileIdentity file = fileOf(first[row]).identity;
      shared_.push_back(Shared{file.size, 0});
      sharedOf_.emplace(keyOf(file), at->second);
    }
    // The row's own key is entered too, since one file may appear under another device; emplace
    // changes nothing where the key is already there.
    sharedOf_.emplace(keyOf(fileOf(row).identity), at->second);
  }
  // Must follow the loop above: Checked needs the finished entries to charge a shared file once.
  for (std::size_t row = 0; row < rows; ++row)
    if (checked(row)) Checked(fileOf(row));
}

void TCheckedTotals::Recount(std::size_t rows, const std::function<TCheckedFile(std::size_t row)>& fileOf,
                             const std::function<bool(std::size_t row)>& checked) {
  Clear();
  std::vector<FileIdentity> files;
  for (std::size_t row = 0; row < rows; ++row)
    if (checked(row)) files.push_back(fileOf(row).identity);
  count_ = static_cast<int64_t>(files.size());
  const std::vector<std::size_t> first =
      FirstOfEachInode(files.size(), [&files](std::size_t i) { return files[i]; });
  for (std::size_t i = 0; i < files.size(); ++i)
    if (first[i] == i) bytes_ += files[i].size;
  // Clear has just set this to true, but shared_ is empty now, so Checked would charge each name
  // of a file in full.
  linksKnown_ = false;
}

TCheckedTotals::Shared* TCheckedTotals::SharedOf(const TCheckedFile& file) {
  if (!file.known() || shared_.empty()) return nullptr;
  const auto found = sharedOf_.find(Key{file.identity.inode, file.identity.device});
  return found == sharedOf_.end() ? nullptr : &shared_[found->second];
}

// Two rows of one 500-byte file add 500 and then 0. Unchecked returns the 500 with the last of
// them, using the entry's size both times so that the sums cancel out even where the rows recorded
// different sizes.
void TCheckedTotals::Checked(const TCheckedFile& file) {
  ++count_;
  Shared* shared = SharedOf(file);
  if (!shared) {
    bytes_ += file.identity.size;
  } else if (shared->checked++ == 0) {
    bytes_ += shared->size;
  }
}

void TCheckedTotals::Unchecked(const TCheckedFile& file) {
  --count_;
  Shared* shared = SharedOf(file);
  if (!shared) {
    bytes_ -= file.identity.size;
  } else if (--shared->checked == 0) {
    bytes_ -= shared->size;
  }
}

}  // namespace ombrell
