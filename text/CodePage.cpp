#include "text/CodePage.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace ombrell {
namespace {

constexpr std::size_t kBlock = sizeof(std::uint64_t);

bool IsContinuation(unsigned char byte) {
  return byte >= 0x80 && byte <= 0xBF;
}

bool InRange(std::string_view s, std::size_t pos, unsigned char lo, unsigned char hi) {
  if (pos >= s.size()) return false;
  const auto byte = static_cast<unsigned char>(s[pos]);
  return byte >= lo && byte <= hi;
}

bool IsSjisLeadByte(unsigned char byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

std::size_t SjisLength(std::string_view s, std::size_t pos) {
  return IsSjisLeadByte(static_cast<unsigned char>(s[pos])) && pos + 1 < s.size() ? 2 : 1;
}

// Bytes below 0x80 are one character each in both code pages, so whole blocks of them can be
// stepped over without looking at them one by one.
bool IsAsciiBlock(std::string_view s, std::size_t pos) {
  if (s.size() - pos < kBlock) return false;
  std::uint64_t word;
  std::memcpy(&word, s.data() + pos, kBlock);
  return (word & 0x8080808080808080ULL) == 0;
}

// Last occurrence of sub starting at or before `last`. Looks for the first byte alone (a fast
// backward byte scan) before comparing the rest, unlike the library's rfind, which compares at
// every position.
std::size_t RfindBytes(std::string_view s, std::string_view sub, std::size_t last) {
  if (sub.size() > s.size()) return std::string_view::npos;
  for (std::size_t p = s.rfind(sub.front(), std::min(last, s.size() - sub.size()));
       p != std::string_view::npos; p = p == 0 ? std::string_view::npos : s.rfind(sub.front(), p - 1)) {
    if (std::memcmp(s.data() + p + 1, sub.data() + 1, sub.size() - 1) == 0) return p;
  }
  return std::string_view::npos;
}

}  // namespace

CodePage CodePage::Active() {
  return Utf8();
}

bool CodePage::IsLeadByte(unsigned char byte) const {
  return kind_ == Kind::Cp932 && IsSjisLeadByte(byte);
}

std::size_t CodePage::CharLength(std::string_view s, std::size_t pos) const {
  const auto byte = static_cast<unsigned char>(s[pos]);
  if (byte < 0x80) return 1;
  if (kind_ == Kind::Utf8) return Utf8Length(s, pos);
  return SjisLength(s, pos);
}

// The well-formed sequences of RFC 3629 (no overlongs, no surrogates, nothing above U+10FFFF);
// anything else leaves its first byte as a character of its own.
std::size_t CodePage::Utf8Length(std::string_view s, std::size_t pos) const {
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
  if (!InRange(s, pos + 1, lo, hi)) return 1;
  for (std::size_t i = 2; i < length; ++i) {
    if (!InRange(s, pos + i, 0x80, 0xBF)) return 1;
  }
  return length;
}

std::size_t CodePage::CharCount(std::string_view s) const {
  std::size_t count = 0;
  std::size_t pos = 0;
  while (pos < s.size()) {
    if (IsAsciiBlock(s, pos)) {
      pos += kBlock;
      count += kBlock;
    } else {
      pos += CharLength(s, pos);
      ++count;
    }
  }
  return count;
}

std::size_t CodePage::Advance(std::string_view s, std::size_t pos, std::size_t chars) const {
  while (chars > 0 && pos < s.size()) {
    if (chars >= kBlock && IsAsciiBlock(s, pos)) {
      pos += kBlock;
      chars -= kBlock;
    } else {
      pos += CharLength(s, pos);
      --chars;
    }
  }
  return pos < s.size() ? pos : s.size();
}

// In UTF-8 a boundary can be told from the few bytes before it: only a well-formed sequence
// that starts at most three bytes earlier can cover it.
bool CodePage::IsUtf8Boundary(std::string_view s, std::size_t pos) const {
  if (pos == 0 || pos >= s.size()) return true;
  if (!IsContinuation(static_cast<unsigned char>(s[pos]))) return true;
  for (std::size_t back = 1; back <= 3 && back <= pos; ++back) {
    const std::size_t start = pos - back;
    if (!IsContinuation(static_cast<unsigned char>(s[start]))) return Utf8Length(s, start) <= back;
  }
  return true;
}

std::size_t CodePage::FindUtf8(std::string_view s, std::string_view sub, std::size_t from) const {
  for (std::size_t p = s.find(sub, from); p != npos; p = s.find(sub, p + 1)) {
    if (IsUtf8Boundary(s, p) && IsUtf8Boundary(s, p + sub.size())) return p;
  }
  return npos;
}

// Code page 932 has trail bytes that are also lead or single bytes, so boundaries are only
// known by walking from a known one.
std::size_t CodePage::FindByWalk(std::string_view s, std::string_view sub, std::size_t from) const {
  const auto first = sub.front();
  for (std::size_t p = from; p < s.size() && s.size() - p >= sub.size(); p += SjisLength(s, p)) {
    if (s[p] != first || std::memcmp(s.data() + p, sub.data(), sub.size()) != 0) continue;
    const std::size_t end = p + sub.size();
    std::size_t q = p;
    while (q < end)
      q += CharLength(s, q);
    if (q == end) return p;
  }
  return npos;
}

std::size_t CodePage::Find(std::string_view s, std::string_view sub, std::size_t from) const {
  if (from > s.size()) return npos;
  if (sub.empty()) return from;
  if (kind_ == Kind::Utf8) return FindUtf8(s, sub, from);
  return FindByWalk(s, sub, from);
}

std::size_t CodePage::FindLast(std::string_view s, std::string_view sub) const {
  if (sub.empty()) return s.size();
  if (kind_ == Kind::Utf8) {
    for (std::size_t p = RfindBytes(s, sub, s.size()); p != npos;
         p = p == 0 ? npos : RfindBytes(s, sub, p - 1)) {
      if (IsUtf8Boundary(s, p) && IsUtf8Boundary(s, p + sub.size())) return p;
    }
    return npos;
  }
  std::size_t last = npos;
  for (std::size_t p = FindByWalk(s, sub, 0); p != npos; p = FindByWalk(s, sub, p + CharLength(s, p))) {
    last = p;
  }
  return last;
}

}  // namespace ombrell
