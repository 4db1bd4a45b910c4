/*
 * Orders two texts byte by byte, and length decides only when one text is a prefix of the other.
 */
#include "engine/TextCompare.h"

#include <algorithm>

namespace ombrell {
namespace {

inline int FoldAscii(unsigned char c) {
  return (c >= 'a' && c <= 'z') ? c - ('a' - 'A') : c;
}

}  // namespace

int CompareText(std::string_view a, std::string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    // Folded bytes lie in 0 to 255, so the int difference cannot overflow.
    const int difference =
        FoldAscii(static_cast<unsigned char>(a[i])) - FoldAscii(static_cast<unsigned char>(b[i]));
    if (difference != 0) return difference;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

}  // namespace ombrell
