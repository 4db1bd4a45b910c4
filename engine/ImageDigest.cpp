#include "engine/ImageDigest.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <numbers>

namespace ombrell {
namespace {

constexpr int kSide = PictureSample::kSide;
constexpr int kHalf = kSide / 2;
// The 64 frequencies taken: every (u, v) with 1 <= u + v <= kHighest but the last of that band.
constexpr int kHighest = 10;
constexpr int kBands = kHighest + 1;
// A frequency of a picture that has any has a strength of at least about 1 here (a step of one
// grey level over the sample gives tens).
constexpr double kRoundingLeft = 1e-6;

// Grey under 16 in all three channels has no colour worth comparing: it counts as neutral.
constexpr uint32_t kDarkestColoured = 16 * 3;
constexpr uint8_t kNeutralShare = 85;  // a third of 255
constexpr int kLightTolerance = 40;
constexpr int kColourTolerance = 20;
// Aspect ratios within 5 % of each other.
constexpr uint64_t kShapeRatioPercent = 105;

struct Frequency {
  int u;  // across
  int v;  // down
};

// The frequencies in the digest's bit order: by band (u + v), then from across to down.
const std::array<Frequency, 64>& DigestFrequencies() {
  static const std::array<Frequency, 64> frequencies = [] {
    std::array<Frequency, 64> list{};
    std::size_t at = 0;
    for (int band = 1; band <= kHighest && at < list.size(); ++band)
      for (int v = 0; v <= band && at < list.size(); ++v)
        list[at++] = Frequency{band - v, v};
    return list;
  }();
  return frequencies;
}

// cos((2x + 1) u pi / 2N) for the frequencies used.
const std::array<std::array<double, kSide>, kBands>& CosineTable() {
  static const auto table = [] {
    std::array<std::array<double, kSide>, kBands> t{};
    for (int u = 0; u < kBands; ++u)
      for (int x = 0; x < kSide; ++x)
        t[u][x] = std::cos((2 * x + 1) * u * std::numbers::pi / (2 * kSide));
    return t;
  }();
  return table;
}

using GreyImage = std::array<std::array<double, kSide>, kSide>;  // [y][x]

GreyImage GreyOf(const PictureSample& sample) {
  GreyImage grey{};
  const uint8_t* p = sample.rgb.data();
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x, p += 3)
      grey[y][x] = 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
  return grey;
}

uint64_t HashOf(const GreyImage& grey) {
  const auto& c = CosineTable();
  // Across first: rows[y][u], then down: dct[v][u].
  std::array<std::array<double, kBands>, kSide> rows{};
  for (int y = 0; y < kSide; ++y)
    for (int u = 0; u < kBands; ++u) {
      double sum = 0;
      for (int x = 0; x < kSide; ++x)
        sum += grey[y][x] * c[u][x];
      rows[y][u] = sum;
    }
  std::array<std::array<double, kBands>, kBands> dct{};
  for (int v = 0; v < kBands; ++v)
    for (int u = 0; u + v <= kHighest; ++u) {
      double sum = 0;
      for (int y = 0; y < kSide; ++y)
        sum += rows[y][u] * c[v][y];
      dct[v][u] = sum;
    }
  const auto& frequencies = DigestFrequencies();
  std::array<double, 64> values{};
  for (std::size_t i = 0; i < values.size(); ++i) {
    const double value = dct[frequencies[i].v][frequencies[i].u];
    // What is left of a flat picture is rounding: zero, so that flat pictures share a digest.
    values[i] = std::abs(value) < kRoundingLeft ? 0 : value;
  }
  std::array<double, 64> sorted = values;
  std::nth_element(sorted.begin(), sorted.begin() + 32, sorted.end());
  const double upper = sorted[32];
  const double lower = *std::max_element(sorted.begin(), sorted.begin() + 32);
  const double median = (lower + upper) / 2;
  uint64_t hash = 0;
  for (std::size_t i = 0; i < values.size(); ++i)
    if (values[i] > median) hash |= uint64_t{1} << i;
  return hash;
}

uint8_t Share(uint64_t part, uint64_t whole) {
  return static_cast<uint8_t>((part * 255 + whole / 2) / whole);
}

void QuartersOf(const PictureSample& sample, const GreyImage& grey, TImageDigest& digest) {
  for (int quarter = 0; quarter < 4; ++quarter) {
    const int left = (quarter % 2) * kHalf;
    const int top = (quarter / 2) * kHalf;
    double light = 0;
    uint64_t red = 0;
    uint64_t green = 0;
    uint64_t blue = 0;
    for (int y = top; y < top + kHalf; ++y)
      for (int x = left; x < left + kHalf; ++x) {
        light += grey[y][x];
        const uint8_t* p = sample.rgb.data() + (y * kSide + x) * 3;
        red += p[0];
        green += p[1];
        blue += p[2];
      }
    constexpr int kPixels = kHalf * kHalf;
    digest.Light[quarter] = static_cast<uint8_t>(std::lround(std::clamp(light / kPixels, 0.0, 255.0)));
    const uint64_t whole = red + green + blue;
    const bool coloured = whole >= uint64_t{kDarkestColoured} * kPixels;
    digest.Colour[quarter * 2] = coloured ? Share(red, whole) : kNeutralShare;
    digest.Colour[quarter * 2 + 1] = coloured ? Share(green, whole) : kNeutralShare;
  }
}

}  // namespace

TImageDigest DigestOfSample(const PictureSample& sample) {
  TImageDigest digest;
  digest.Width = sample.width;
  digest.Height = sample.height;
  const GreyImage grey = GreyOf(sample);
  digest.Hash = HashOf(grey);
  QuartersOf(sample, grey, digest);
  return digest;
}

int HashDistance(uint64_t a, uint64_t b) {
  return std::popcount(a ^ b);
}

bool SameShape(const TImageDigest& a, const TImageDigest& b) {
  // w1 / h1 against w2 / h2, in whole numbers.
  const uint64_t one = uint64_t{a.Width} * b.Height;
  const uint64_t other = uint64_t{b.Width} * a.Height;
  const uint64_t wide = std::max(one, other);
  const uint64_t narrow = std::min(one, other);
  // 32-bit sides make products below 2^64; a hundred times one needs more than 64 bits.
  return static_cast<unsigned __int128>(wide) * 100 <=
         static_cast<unsigned __int128>(narrow) * kShapeRatioPercent;
}

bool SameColours(const TImageDigest& a, const TImageDigest& b) {
  for (std::size_t i = 0; i < a.Light.size(); ++i)
    if (std::abs(a.Light[i] - b.Light[i]) > kLightTolerance) return false;
  for (std::size_t i = 0; i < a.Colour.size(); ++i)
    if (std::abs(a.Colour[i] - b.Colour[i]) > kColourTolerance) return false;
  return true;
}

bool LooksAlike(const TImageDigest& a, const TImageDigest& b, int maxDistance) {
  return a.IsPicture() && b.IsPicture() && HashDistance(a.Hash, b.Hash) <= maxDistance && SameShape(a, b) &&
         SameColours(a, b);
}

}  // namespace ombrell
