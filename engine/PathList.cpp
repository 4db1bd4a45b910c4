/*
 * Keeps the paths in a deque and finds them through an open-addressing hash table of their
 * indexes, so each text is stored once. Add makes room before it probes, Find serves insertion and
 * look-up alike, and Take drops the table before it moves the texts out.
 */
#include "engine/PathList.h"

#include <xxhash.h>

namespace ombrell {
namespace {

uint64_t PathHash(std::string_view path) {
  return XXH3_64bits(path.data(), path.size());
}
uint32_t TagOf(uint64_t hash) {
  return static_cast<uint32_t>(hash >> 32);
}

}  // namespace

std::size_t TPathList::Find(std::string_view path, uint64_t hash) const {
  // Needs a table that is not empty. The capacity is a power of two, so the mask does the work of
  // a modulo, and the probe ends because Add keeps at least half the slots free.
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    const uint32_t held = slots_[slot];
    if (held == 0 || (tags_[slot] == TagOf(hash) && paths_[held - 1] == path)) return slot;
  }
}

void TPathList::Grow() {
  const std::size_t capacity = slots_.empty() ? 64 : slots_.size() * 2;
  slots_.assign(capacity, 0);
  tags_.assign(capacity, 0);
  for (std::size_t i = 0; i < paths_.size(); ++i) {
    const uint64_t hash = PathHash(paths_[i]);
    const std::size_t slot = Find(paths_[i], hash);
    slots_[slot] = static_cast<uint32_t>(i + 1);
    tags_[slot] = TagOf(hash);
  }
}

bool TPathList::Add(std::string path) {
  // With 64 slots the 32nd path still fits; the 33rd doubles the table.
  if ((paths_.size() + 1) * 2 > slots_.size()) Grow();
  const uint64_t hash = PathHash(path);
  const std::size_t slot = Find(path, hash);
  if (slots_[slot] != 0) return false;
  paths_.push_back(std::move(path));
  slots_[slot] = static_cast<uint32_t>(paths_.size());
  tags_[slot] = TagOf(hash);
  return true;
}

bool TPathList::Contains(std::string_view path) const {
  if (slots_.empty()) return false;
  return slots_[Find(path, PathHash(path))] != 0;
}

std::vector<std::string> TPathList::Take() {
  std::vector<uint32_t>().swap(slots_);
  std::vector<uint32_t>().swap(tags_);
  std::vector<std::string> paths;
  paths.reserve(paths_.size());
  while (!paths_.empty()) {  // the deque gives its blocks back as it empties
    paths.push_back(std::move(paths_.front()));
    paths_.pop_front();
  }
  return paths;
}

}  // namespace ombrell
