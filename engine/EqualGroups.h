#pragma once
// Groups items by an equality relation in linear time: for every item, the first item (in item
// order) whose key equals its own.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>

namespace ombrell {

inline constexpr uint32_t kNoGroup = UINT32_MAX;

// Each item has a Key that decides equality (keyOf(k, key) fills it), or none (keyOf false). Keys that only
// summarise the item (a hash of a text) are confirmed with same(j, k); exact keys pass true.
// Results: first[k] = the lowest j <= k with an equal key, kNoGroup for items without a key;
// shared[j] = 1 for a first item j whose group has another member that partners(j, k) takes for
// one (every member, unless told otherwise). check(k) is called before every item; false stops
// the pass (returns false).
template <class Key, class KeyOf, class HashOf, class Same, class Check, class Partners>
bool FindFirstEqual(uint32_t count, KeyOf keyOf, HashOf hashOf, Same same, Check check,
                    std::vector<uint32_t>& first, std::vector<uint8_t>& shared, Partners partners) {
  struct Entry {
    Key key;
    uint32_t item;  // kNoGroup in a table slot: free
  };
  first.assign(count, kNoGroup);
  shared.assign(count, 0);

  // A hash table over a million items is far larger than the caches. So the items go first, in
  // order, into partitions by the top bits of their hash, and each partition is then grouped with
  // a table small enough to stay in the cache. Equal keys share a partition, and each partition
  // keeps item order, so "first" means the same as in one big table.
  constexpr std::size_t kPartitionItems = 8192;
  const std::size_t partitions = std::clamp<std::size_t>(std::bit_ceil(count / kPartitionItems + 1), 1, 1024);
  const int shift = 64 - std::countr_zero(partitions);
  std::vector<std::vector<Entry>> parts(partitions);
  for (auto& part : parts)
    part.reserve(count / partitions + count / partitions / 8 + 16);
  for (uint32_t k = 0; k < count; ++k) {
    if (!check(k)) return false;
    Key key{};
    if (!keyOf(k, key)) continue;
    const uint64_t hash = hashOf(key);
    parts[partitions == 1 ? 0 : hash >> shift].push_back(Entry{key, k});
  }

  std::vector<Entry> table;  // not "slots": Qt spells that as nothing
  for (std::vector<Entry>& part : parts) {
    const std::size_t capacity = std::bit_ceil(std::max<std::size_t>(16, part.size() * 2));
    const std::size_t mask = capacity - 1;
    table.assign(capacity, Entry{Key{}, kNoGroup});
    for (const Entry& entry : part) {
      for (std::size_t at = hashOf(entry.key) & mask;; at = (at + 1) & mask) {
        Entry& slot = table[at];
        if (slot.item == kNoGroup) {
          slot = entry;
          first[entry.item] = entry.item;
          break;
        }
        if (slot.key == entry.key && same(slot.item, entry.item)) {
          first[entry.item] = slot.item;
          if (partners(slot.item, entry.item)) shared[slot.item] = 1;
          break;
        }
      }
    }
    std::vector<Entry>().swap(part);
  }
  return true;
}

template <class Key, class KeyOf, class HashOf, class Same, class Check>
bool FindFirstEqual(uint32_t count, KeyOf keyOf, HashOf hashOf, Same same, Check check,
                    std::vector<uint32_t>& first, std::vector<uint8_t>& shared) {
  return FindFirstEqual<Key>(count, keyOf, hashOf, same, check, first, shared,
                             [](uint32_t, uint32_t) { return true; });
}

// A 64-bit mix for integer keys (splitmix64's finaliser).
inline uint64_t MixBits(uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ULL;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

}  // namespace ombrell
