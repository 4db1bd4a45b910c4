// The character-aware text functions over UTF-8 and code page 932.
// Input: a flags byte (bit 0: code page 932; bits 1-2: the StringCut mode; bit 3: the last
// occurrence), a start and a count (signed bytes), then the text, a NUL, and the searched text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tests/fuzz/FuzzCheck.h"
#include "text/VB.h"
#include "text/modStringCut.h"

namespace {

using ombrell::CodePage;

bool isPartOf(std::string_view part, std::string_view whole) {
  return whole.find(part) != std::string_view::npos;
}

// The character boundaries of s, walked the slow way.
std::vector<std::size_t> boundaries(std::string_view s, CodePage cp) {
  std::vector<std::size_t> at = {0};
  for (std::size_t pos = 0; pos < s.size();) {
    const std::size_t length = cp.CharLength(s, pos);
    FUZZ_CHECK(length >= 1 && pos + length <= s.size());
    pos += length;
    at.push_back(pos);
  }
  return at;
}

// VBInStr by its definition: the first occurrence that begins and ends on character boundaries.
int32_t naiveInStr(std::string_view s, std::string_view sub, CodePage cp) {
  if (s.empty()) return 0;
  const std::vector<std::size_t> at = boundaries(s, cp);
  for (std::size_t i = 0; i < at.size(); ++i) {
    if (s.substr(at[i]).substr(0, sub.size()) != sub) continue;
    for (std::size_t j = i; j < at.size(); ++j)
      if (at[j] == at[i] + sub.size()) return static_cast<int32_t>(i + 1);
  }
  return 0;
}

void checkMid(std::string_view s, int32_t start, int32_t count, CodePage cp) {
  const std::string mid = ombrell::VBMid(s, start, count, cp);
  const std::string rest = ombrell::VBMidRest(s, start, cp);
  FUZZ_CHECK(isPartOf(mid, s));  // only bytes of its input, in their order
  FUZZ_CHECK(rest.size() <= s.size() && s.substr(s.size() - rest.size()) == rest);
  FUZZ_CHECK(std::string_view(rest).substr(0, mid.size()) == mid);
  FUZZ_CHECK(ombrell::VBLen(mid, cp) <= (count > 0 ? count : 0));
  FUZZ_CHECK(ombrell::VBLen(s, cp) == static_cast<int32_t>(boundaries(s, cp).size() - 1));
  // Cutting at a character boundary splits the text into two whole pieces.
  if (count >= 0) {
    const int32_t first = start < 1 ? 1 : start;
    FUZZ_CHECK(mid + ombrell::VBMidRest(s, first + count, cp) == rest);
  }
}

void checkInStr(std::string_view s, std::string_view sub, CodePage cp) {
  const int32_t at = ombrell::VBInStr(s, sub, cp);
  FUZZ_CHECK(at == naiveInStr(s, sub, cp));
  if (at > 0) FUZZ_CHECK(ombrell::VBMid(s, at, ombrell::VBLen(sub, cp), cp) == sub || sub.empty());
}

void checkCut(std::string_view s, std::string_view delimiter, uint8_t selector, CodePage cp) {
  const std::string before = ombrell::StringCut(s, delimiter, 0, selector, cp);
  const std::string withIt = ombrell::StringCut(s, delimiter, 1, selector, cp);
  const std::string after = ombrell::StringCut(s, delimiter, 2, selector, cp);
  const std::string fromIt = ombrell::StringCut(s, delimiter, 3, selector, cp);
  for (const std::string& part : {before, withIt, after, fromIt})
    FUZZ_CHECK(isPartOf(part, s));
  if (!s.empty() && !delimiter.empty() && ombrell::VBInStr(s, delimiter, cp) > 0) {
    FUZZ_CHECK(before + std::string(delimiter) + after == s);
    FUZZ_CHECK(withIt == before + std::string(delimiter));
    FUZZ_CHECK(fromIt == std::string(delimiter) + after);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const uint8_t flags = data[0];
  const int32_t start = static_cast<int8_t>(data[1]);
  const int32_t count = static_cast<int8_t>(data[2]);
  const std::string_view rest(reinterpret_cast<const char*>(data + 3), size - 3);
  const std::size_t nul = rest.find('\0');
  const std::string_view s = rest.substr(0, nul);
  const std::string_view sub = nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);
  const CodePage cp = (flags & 1) ? CodePage::Cp932() : CodePage::Utf8();
  checkMid(s, start, count, cp);
  checkInStr(s, sub, cp);
  checkCut(s, sub, (flags & 8) ? 2 : 1, cp);
  FUZZ_CHECK(isPartOf(ombrell::StringCut(s, sub, (flags >> 1) & 3, static_cast<uint8_t>(flags >> 4), cp), s));
  return 0;
}
