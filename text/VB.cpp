/*
 * Turns 1-based character positions into byte offsets through CodePage, cuts at those offsets, and
 * turns a found offset back by counting the characters before it.
 */
#include "text/VB.h"

#include <algorithm>
#include <limits>

namespace ombrell {
namespace {

int32_t ToPosition(std::size_t n) {
  return static_cast<int32_t>(std::min<std::size_t>(n, std::numeric_limits<int32_t>::max()));
}

// Byte offset of the start-th character (1-based; anything below 1 means the first).
std::size_t OffsetOfChar(std::string_view s, int32_t start, CodePage cp) {
  if (start <= 1) return 0;
  return cp.Advance(s, 0, static_cast<std::size_t>(start) - 1);
}

}  // namespace

int32_t VBLen(std::string_view s, CodePage cp) {
  return ToPosition(cp.CharCount(s));
}

std::string VBMidRest(std::string_view s, int32_t start, CodePage cp) {
  return std::string(s.substr(OffsetOfChar(s, start, cp)));
}

std::string VBMid(std::string_view s, int32_t start, int32_t count, CodePage cp) {
  // Returns before the cast below, which would turn a negative count into a huge size.
  if (count <= 0) return {};
  const std::size_t begin = OffsetOfChar(s, start, cp);
  const std::size_t end = cp.Advance(s, begin, static_cast<std::size_t>(count));
  return std::string(s.substr(begin, end - begin));
}

int32_t VBInStr(std::string_view s, std::string_view sub, CodePage cp) {
  // Must come before Find, which reports an empty sub at 0 even in an empty s.
  if (s.empty()) return 0;
  const std::size_t at = cp.Find(s, sub);
  if (at == CodePage::npos) return 0;
  return ToPosition(cp.CharCount(s.substr(0, at)) + 1);
}

}  // namespace ombrell
