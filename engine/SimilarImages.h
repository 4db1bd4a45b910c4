#pragma once
// The groups of pictures that look alike. In table order, the first picture not yet in a group
// opens one and takes in every picture not yet in one that looks like it (LooksAlike within the
// distance): every member is that close to the group's first picture, so no chain of slightly
// different pictures drifts into one group. Files with the same bytes have the same digest, so
// they always share a group, at distance 0 from each other. The pictures near one are found by
// multi-index hashing (the 64 bits in four parts: two digests within d bits agree within d / 4
// bits in one part at least), not by comparing every pair.
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/ImageDigest.h"

namespace ombrell {

struct TImageMatch {
  uint32_t Group = 0;    // from 1, in the order of the groups' first pictures; 0: in no group
  uint8_t Distance = 0;  // the bits in which its digest differs from the group's first picture's

  friend bool operator==(const TImageMatch&, const TImageMatch&) = default;
};

// Called with a position (0 .. pictures - 1) before each picture is looked at; false stops.
using TImageCheckPoint = std::function<bool(int64_t position)>;

// matches gets one entry per digest; groups: how many groups there are. False when stopped.
bool GroupSimilarImages(const std::vector<TImageDigest>& digests, int maxDistance,
                        std::vector<TImageMatch>& matches, uint32_t& groups,
                        const TImageCheckPoint& checkPoint = {});

}  // namespace ombrell
