#include "text/CodePage.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace ombrell {
namespace {

constexpr std::size_t kBlock = sizeof(std::uint64_t);

bool isContinuation(unsigned char byte) {
  return byte >= 0x80 && byte <= 0xBF;
}

bool inRange(std::string_view s, std::size_t pos, unsigned char lo, unsigned char hi) {
  if (pos >= s.size()) return false;
  const auto byte = static_cast<unsigned char>(s[pos]);
  return byte >= lo && byte <= hi;
}

bool isSjisLeadByte(unsigned char byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

std::size_t sjisLength(std::string_view s, std::size_t pos) {
  return isSjisLeadByte(static_cast<unsigned char>(s[pos])) && pos + 1 < s.size() ? 2 : 1;
}

// Bytes below 0x80 are one character each in both code pages, so whole blocks of them can be
// stepped over without looking at them one by one.
bool isAsciiBlock(std::string_view s, std::size_t pos) {
  if (s.size() - pos < kBlock) return false;
  std::uint64_t word;
  std::memcpy(&word, s.data() + pos, kBlock);
  return (word & 0x8080808080808080ULL) == 0;
}

// Last occurrence of sub starting at or before `last`. Looks for the first byte alone (a fast
// backward byte scan) before comparing the rest, unlike the library's rfind, which compares at
// every position.
std::size_t rfindBytes(std::string_view s, std::string_view sub, std::size_t last) {
  if (sub.size() > s.size()) return std::string_view::npos;
  for (std::size_t p = s.rfind(sub.front(), std::min(last, s.size() - sub.size()));
       p != std::string_view::npos; p = p == 0 ? std::string_view::npos : s.rfind(sub.front(), p - 1)) {
    if (std::memcmp(s.data() + p + 1, sub.data() + 1, sub.size() - 1) == 0) return p;
  }
  return std::string_view::npos;
}

}  // namespace

CodePage CodePage::active() {
  return utf8();
}

bool CodePage::isLeadByte(unsigned char byte) const {
  return kind_ == Kind::Cp932 && isSjisLeadByte(byte);
}

std::size_t CodePage::charLength(std::string_view s, std::size_t pos) const {
  const auto byte = static_cast<unsigned char>(s[pos]);
  if (byte < 0x80) return 1;
  if (kind_ == Kind::Utf8) return utf8Length(s, pos);
  return sjisLength(s, pos);
}

// The well-formed sequences of RFC 3629 (no overlongs, no surrogates, nothing above U+10FFFF);
// anything else leaves its first byte as a character of its own.
std::size_t CodePage::utf8Length(std::string_view s, std::size_t pos) const {
  const auto lead = static_cast<unsigned char>(s[pos]);
  std::size_t length = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    return 1;
  }
  if (!inRange(s, pos + 1, lo, hi)) return 1;
  for (std::size_t i = 2; i < length; ++i) {
    if (!inRange(s, pos + i, 0x80, 0xBF)) return 1;
  }
  return length;
}

std::size_t CodePage::charCount(std::string_view s) const {
  std::size_t count = 0;
  std::size_t pos = 0;
  while (pos < s.size()) {
    if (isAsciiBlock(s, pos)) {
      pos += kBlock;
      count += kBlock;
    } else {
      pos += charLength(s, pos);
      ++count;
    }
  }
  return count;
}

std::size_t CodePage::advance(std::string_view s, std::size_t pos, std::size_t chars) const {
  while (chars > 0 && pos < s.size()) {
    if (chars >= kBlock && isAsciiBlock(s, pos)) {
      pos += kBlock;
      chars -= kBlock;
    } else {
      pos += charLength(s, pos);
      --chars;
    }
  }
  return pos < s.size() ? pos : s.size();
}

// In UTF-8 a boundary can be told from the few bytes before it: only a well-formed sequence
// that starts at most three bytes earlier can cover it.
bool CodePage::isUtf8Boundary(std::string_view s, std::size_t pos) const {
  if (pos == 0 || pos >= s.size()) return true;
  if (!isContinuation(static_cast<unsigned char>(s[pos]))) return true;
  for (std::size_t back = 1; back <= 3 && back <= pos; ++back) {
    const std::size_t start = pos - back;
    if (!isContinuation(static_cast<unsigned char>(s[start]))) return utf8Length(s, start) <= back;
  }
  return true;
}

std::size_t CodePage::findUtf8(std::string_view s, std::string_view sub, std::size_t from) const {
  for (std::size_t p = s.find(sub, from); p != npos; p = s.find(sub, p + 1)) {
    if (isUtf8Boundary(s, p) && isUtf8Boundary(s, p + sub.size())) return p;
  }
  return npos;
}

// Code page 932 has trail bytes that are also lead or single bytes, so boundaries are only
// known by walking from a known one.
std::size_t CodePage::findByWalk(std::string_view s, std::string_view sub, std::size_t from) const {
  const auto first = sub.front();
  for (std::size_t p = from; p < s.size() && s.size() - p >= sub.size(); p += sjisLength(s, p)) {
    if (s[p] != first || std::memcmp(s.data() + p, sub.data(), sub.size()) != 0) continue;
    const std::size_t end = p + sub.size();
    std::size_t q = p;
    while (q < end)
      q += charLength(s, q);
    if (q == end) return p;
  }
  return npos;
}

std::size_t CodePage::find(std::string_view s, std::string_view sub, std::size_t from) const {
  if (from > s.size()) return npos;
  if (sub.empty()) return from;
  if (kind_ == Kind::Utf8) return findUtf8(s, sub, from);
  return findByWalk(s, sub, from);
}

std::size_t CodePage::findLast(std::string_view s, std::string_view sub) const {
  if (sub.empty()) return s.size();
  if (kind_ == Kind::Utf8) {
    for (std::size_t p = rfindBytes(s, sub, s.size()); p != npos;
         p = p == 0 ? npos : rfindBytes(s, sub, p - 1)) {
      if (isUtf8Boundary(s, p) && isUtf8Boundary(s, p + sub.size())) return p;
    }
    return npos;
  }
  std::size_t last = npos;
  for (std::size_t p = findByWalk(s, sub, 0); p != npos; p = findByWalk(s, sub, p + charLength(s, p))) {
    last = p;
  }
  return last;
}

}  // namespace ombrell
