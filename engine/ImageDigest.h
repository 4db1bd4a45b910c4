#pragma once
// What the similar-picture mode keeps of a picture, and when two pictures look alike. The digest
// is 64 bits of the grey picture's low spatial frequencies (a discrete cosine transform of the
// 32 x 32 sample, each of the 64 lowest frequencies but the mean above or below their median), so
// that scaling, re-encoding, small crops, a change of brightness or a small mark move only a few
// bits. It sees no colour and no shape: pictures that look alike also have about the same aspect
// ratio and, in each quarter, about the same light and colour.
#include <array>
#include <cstdint>

#include "platform/core/PictureDecoder.h"

namespace ombrell {

struct TImageDigest {
  uint64_t Hash = 0;
  uint32_t Width = 0;  // the picture's size in pixels, upright; 0: no picture
  uint32_t Height = 0;
  std::array<uint8_t, 4> Light{};   // mean grey of each quarter, left to right, top to bottom
  std::array<uint8_t, 8> Colour{};  // each quarter's share of red and of green in its light (x 255)

  bool IsPicture() const { return Width != 0 && Height != 0; }
  uint64_t Pixels() const { return uint64_t{Width} * Height; }
};

TImageDigest DigestOfSample(const PictureSample& sample);

// How many of the 64 bits differ.
int HashDistance(uint64_t a, uint64_t b);

// The aspect ratios differ by at most a few percent (a small crop, the rounding of a scaled size).
bool SameShape(const TImageDigest& a, const TImageDigest& b);
// Each quarter has about the same light and colour.
bool SameColours(const TImageDigest& a, const TImageDigest& b);
// Both are pictures, within maxDistance bits, of the same shape and colours.
bool LooksAlike(const TImageDigest& a, const TImageDigest& b, int maxDistance);

// The choices of the window's similarity box, from the closest to the loosest.
enum class TSimilarity : uint8_t {
  NearlySame,   // ほぼ同じ
  VerySimilar,  // よく似ている
  Similar       // 似ている
};
inline constexpr TSimilarity kDefaultSimilarity = TSimilarity::VerySimilar;
// The largest distance each choice allows.
constexpr int DistanceOf(TSimilarity similarity) {
  constexpr int distances[] = {4, 10, 16};
  return distances[static_cast<int>(similarity)];
}
// The largest distance a run may be given.
inline constexpr int kMaxImageDistance = 32;

}  // namespace ombrell
