#include "text/modStringCut.h"

namespace ombrell {
namespace {

constexpr uint8_t kFirstOccurrence = 1;

std::size_t LastNonOverlapping(std::string_view s, std::string_view delimiter, CodePage cp) {
  std::size_t last = CodePage::npos;
  for (std::size_t at = cp.Find(s, delimiter); at != CodePage::npos;
       at = cp.Find(s, delimiter, at + delimiter.size())) {
    last = at;
  }
  return last;
}

// Byte offset of the chosen occurrence, npos when the delimiter is not in s.
std::size_t DelimiterOffset(std::string_view s, std::string_view delimiter, uint8_t selector, CodePage cp) {
  if (s.empty()) return CodePage::npos;
  if (selector == kFirstOccurrence) return cp.Find(s, delimiter);
  if (delimiter.empty()) return s.size();
  // A one-character delimiter cannot overlap itself, so its last occurrence is simply the
  // rightmost one; longer ones (such as "--" in "a---b") need the scan from the left.
  if (cp.CharCount(delimiter) == 1) return cp.FindLast(s, delimiter);
  return LastNonOverlapping(s, delimiter, cp);
}

// The parts when the delimiter is absent (position 0): before it, nothing; before it with it,
// the first L - 1 characters; after it, s from its L-th character; it with what follows, all of s.
std::string CutWithoutDelimiter(std::string_view s, std::string_view delimiter, uint8_t mode, CodePage cp) {
  switch (mode) {
    case 0:
      return {};
    case 1: {
      const std::size_t length = cp.CharCount(delimiter);
      if (length == 0) return {};
      return std::string(s.substr(0, cp.Advance(s, 0, length - 1)));
    }
    case 2: {
      const std::size_t length = cp.CharCount(delimiter);
      if (length <= 1) return std::string(s);
      return std::string(s.substr(cp.Advance(s, 0, length - 1)));
    }
    case 3:
      return std::string(s);
    default:
      return {};
  }
}

std::string CutAt(std::string_view s, std::size_t at, std::size_t delimiterBytes, uint8_t mode) {
  switch (mode) {
    case 0:
      return std::string(s.substr(0, at));
    case 1:
      return std::string(s.substr(0, at + delimiterBytes));
    case 2:
      return std::string(s.substr(at + delimiterBytes));
    case 3:
      return std::string(s.substr(at));
    default:
      return {};
  }
}

}  // namespace

std::string StringCut(std::string_view s, std::string_view delimiter, uint8_t mode, uint8_t selector,
                      CodePage cp) {
  const std::size_t at = DelimiterOffset(s, delimiter, selector, cp);
  if (at == CodePage::npos) return CutWithoutDelimiter(s, delimiter, mode, cp);
  return CutAt(s, at, delimiter.size(), mode);
}

}  // namespace ombrell
