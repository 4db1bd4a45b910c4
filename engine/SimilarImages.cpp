/*
 * Groups picture digests by looking up candidates in four tables, one per 16-bit part of the hash.
 * GroupSimilarImages builds a PartIndex for each part, then looks up each ungrouped picture's part
 * values with few enough bits flipped; a hit joins only once LooksAlike has compared the digests.
 * Digests that are not pictures are left out of the index and stay in group 0.
 */
#include "engine/SimilarImages.h"

#include <algorithm>
#include <bit>
#include <span>

namespace ombrell {
namespace {

constexpr int kParts = 4;
constexpr int kPartBits = 64 / kParts;
constexpr uint32_t kPartValues = uint32_t{1} << kPartBits;
constexpr uint32_t kNotSeen = UINT32_MAX;

uint32_t PartOf(uint64_t hash, int part) {
  return static_cast<uint32_t>(hash >> (part * kPartBits)) & (kPartValues - 1);
}

// Every part value within radius bits of 0: XORed with a value, those within radius of it.
std::vector<uint32_t> FlipsWithin(int radius) {
  // For maxDistance 10 the radius is 10 / 4 = 2, which gives 1 + 16 + 120 = 137 values to try per
  // part.
  std::vector<uint32_t> flips;
  for (uint32_t m = 0; m < kPartValues; ++m)
    if (std::popcount(m) <= radius) flips.push_back(m);
  return flips;
}

// The pictures by the value of one part of their digest.
class PartIndex {
 public:
  // A counting sort: counts go in one slot higher, so that after the running sum the items of
  // value v lie from start_[v] up to start_[v + 1]. Counts of 2, 0 and 3 for the values 0 to 2
  // make start_ begin 0, 2, 2, 5.
  PartIndex(const std::vector<TImageDigest>& digests, int part) : start_(kPartValues + 1, 0) {
    for (const TImageDigest& d : digests)
      if (d.IsPicture()) ++start_[PartOf(d.Hash, part) + 1];
    for (uint32_t v = 0; v < kPartValues; ++v)
      start_[v + 1] += start_[v];
    items_.resize(start_[kPartValues]);
    // The copy advances as items are placed; With still needs start_ unchanged.
    std::vector<uint32_t> next(start_.begin(), start_.end() - 1);
    for (uint32_t k = 0; k < digests.size(); ++k)
      if (digests[k].IsPicture()) items_[next[PartOf(digests[k].Hash, part)]++] = k;
  }

  std::span<const uint32_t> With(uint32_t value) const {
    return std::span<const uint32_t>(items_).subspan(start_[value], start_[value + 1] - start_[value]);
  }

 private:
  std::vector<uint32_t> start_;
  std::vector<uint32_t> items_;
};

}  // namespace

bool GroupSimilarImages(const std::vector<TImageDigest>& digests, int maxDistance,
                        std::vector<TImageMatch>& matches, uint32_t& groups,
                        const TImageCheckPoint& checkPoint) {
  maxDistance = std::clamp(maxDistance, 0, 64);
  const auto count = static_cast<uint32_t>(digests.size());
  matches.assign(count, TImageMatch{});
  groups = 0;
  std::vector<PartIndex> parts;
  parts.reserve(kParts);
  for (int part = 0; part < kParts; ++part)
    parts.emplace_back(digests, part);
  // Two digests within maxDistance bits are within maxDistance / kParts bits in some part.
  const std::vector<uint32_t> flips = FlipsWithin(maxDistance / kParts);
  std::vector<uint8_t> taken(count, 0);
  // Holds the last opening picture that met each entry, so one found through several parts is
  // compared once and nothing is cleared between rounds.
  std::vector<uint32_t> seenFor(count, kNotSeen);
  std::vector<uint32_t> members;
  for (uint32_t k = 0; k < count; ++k) {
    // A stop leaves the groups completed so far in matches and groups.
    if (checkPoint && !checkPoint(k)) return false;
    const TImageDigest& first = digests[k];
    if (taken[k] || !first.IsPicture()) continue;
    members.clear();
    seenFor[k] = k;
    for (int part = 0; part < kParts; ++part) {
      const uint32_t value = PartOf(first.Hash, part);
      for (const uint32_t flip : flips) {
        for (const uint32_t j : parts[part].With(value ^ flip)) {
          if (taken[j] || seenFor[j] == k) continue;
          seenFor[j] = k;
          if (LooksAlike(first, digests[j], maxDistance)) members.push_back(j);
        }
      }
    }
    // A picture with no match uses up no group number, so the numbers have no gaps.
    if (members.empty()) continue;
    ++groups;
    taken[k] = 1;
    matches[k] = TImageMatch{groups, 0};
    for (const uint32_t j : members) {
      taken[j] = 1;
      matches[j] = TImageMatch{groups, static_cast<uint8_t>(HashDistance(first.Hash, digests[j].Hash))};
    }
  }
  return true;
}

}  // namespace ombrell
