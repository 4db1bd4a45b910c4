#include "engine/CheckedTotals.h"

#include <algorithm>
#include <vector>

#include "engine/EqualGroups.h"

namespace ombrell {

namespace {

uint64_t Mix(uint64_t inode, uint32_t device) {
  return MixBits(inode ^ MixBits(device));
}

// The hashes that more than one known row has, sorted. Equal hashes of different files only make
// a file count as shared, which costs a map entry, never a wrong total.
std::vector<uint64_t> RepeatedHashes(std::size_t rows,
                                     const std::function<TCheckedFile(std::size_t)>& fileOf) {
  std::vector<uint64_t> hashes;
  hashes.reserve(rows);
  for (std::size_t row = 0; row < rows; ++row) {
    const TCheckedFile file = fileOf(row);
    if (file.known) hashes.push_back(Mix(file.inode, file.device));
  }
  std::sort(hashes.begin(), hashes.end());
  std::vector<uint64_t> repeated;
  for (std::size_t i = 1; i < hashes.size(); ++i) {
    if (hashes[i] == hashes[i - 1] && (repeated.empty() || repeated.back() != hashes[i]))
      repeated.push_back(hashes[i]);
  }
  return repeated;
}

}  // namespace

std::size_t TCheckedTotals::KeyHash::operator()(const Key& key) const {
  return static_cast<std::size_t>(Mix(key.inode, key.device));
}

void TCheckedTotals::Clear() {
  count_ = 0;
  bytes_ = 0;
  linksKnown_ = true;
  shared_.clear();
}

void TCheckedTotals::Rebuild(std::size_t rows, const std::function<TCheckedFile(std::size_t row)>& fileOf,
                             const std::function<bool(std::size_t row)>& checked) {
  Clear();
  const std::vector<uint64_t> repeated = RepeatedHashes(rows, fileOf);
  for (std::size_t row = 0; row < rows && !repeated.empty(); ++row) {
    const TCheckedFile file = fileOf(row);
    if (file.known && std::binary_search(repeated.begin(), repeated.end(), Mix(file.inode, file.device)))
      shared_.try_emplace(Key{file.inode, file.device}, Shared{file.size, 0});
  }
  for (std::size_t row = 0; row < rows; ++row)
    if (checked(row)) Checked(fileOf(row));
}

void TCheckedTotals::Recount(std::size_t rows, const std::function<TCheckedFile(std::size_t row)>& fileOf,
                             const std::function<bool(std::size_t row)>& checked) {
  Clear();
  std::unordered_map<Key, bool, KeyHash> seen;
  for (std::size_t row = 0; row < rows; ++row) {
    if (!checked(row)) continue;
    ++count_;
    const TCheckedFile file = fileOf(row);
    if (!file.known || seen.try_emplace(Key{file.inode, file.device}, true).second) bytes_ += file.size;
  }
  linksKnown_ = false;
}

TCheckedTotals::Shared* TCheckedTotals::SharedOf(const TCheckedFile& file) {
  if (!file.known || shared_.empty()) return nullptr;
  const auto found = shared_.find(Key{file.inode, file.device});
  return found == shared_.end() ? nullptr : &found->second;
}

void TCheckedTotals::Checked(const TCheckedFile& file) {
  ++count_;
  Shared* shared = SharedOf(file);
  if (!shared) {
    bytes_ += file.size;
  } else if (shared->checked++ == 0) {
    bytes_ += shared->size;
  }
}

void TCheckedTotals::Unchecked(const TCheckedFile& file) {
  --count_;
  Shared* shared = SharedOf(file);
  if (!shared) {
    bytes_ -= file.size;
  } else if (--shared->checked == 0) {
    bytes_ -= shared->size;
  }
}

}  // namespace ombrell
