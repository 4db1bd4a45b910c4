// Random byte strings in both code pages against a literal character-walk reference.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/text/CodePagePrint.h"
#include "text/VB.h"
#include "text/modStringCut.h"

namespace ombrell {
namespace {

// Decodes instead of using byte ranges, so it checks the code page's table independently.
std::size_t utf8Step(const std::string& s, std::size_t pos) {
  const auto lead = static_cast<unsigned char>(s[pos]);
  std::size_t n = 0;
  uint32_t cp = 0;
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0)
    n = 2, cp = lead & 0x1F;
  else if ((lead & 0xF0) == 0xE0)
    n = 3, cp = lead & 0x0F;
  else if ((lead & 0xF8) == 0xF0)
    n = 4, cp = lead & 0x07;
  else
    return 1;
  // A sequence that runs past the end leaves its lead byte as a character of its own; this also
  // keeps the reads in the loop inside s.
  if (pos + n > s.size()) return 1;
  for (std::size_t i = 1; i < n; ++i) {
    const auto c = static_cast<unsigned char>(s[pos + i]);
    if ((c & 0xC0) != 0x80) return 1;
    cp = (cp << 6) | (c & 0x3F);
  }
  // Smallest code point that needs n bytes, indexed by n. 0xE0 0x80 0xAF decodes to 0x2F, below
  // 0x800, so it is overlong and only its first byte is stepped over.
  const uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  // 0xED 0xA0 0x80 gives 0xD800, a surrogate, and 0xF4 0x90 0x80 0x80 gives 0x110000, above the
  // last code point; both are refused here although their bit patterns passed the checks above.
  if (cp < smallest[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 1;
  return n;
}

std::size_t sjisStep(const std::string& s, std::size_t pos) {
  const auto b = static_cast<unsigned char>(s[pos]);
  const bool lead = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
  // The second byte is not examined: after a lead byte, whatever follows belongs to the character.
  // A lead byte at the end has nothing to take and counts as one.
  return lead && pos + 1 < s.size() ? 2 : 1;
}

// Plain model of the VB functions and StringCut, built on step() alone. It works in character
// numbers and uses none of CodePage's own walking or searching, so a mistake in the fast paths
// there is not repeated here.
struct Reference {
  CodePage cp;

  std::size_t step(const std::string& s, std::size_t pos) const {
    return cp == CodePage::Utf8() ? utf8Step(s, pos) : sjisStep(s, pos);
  }

  int32_t len(const std::string& s) const {
    int32_t n = 0;
    for (std::size_t pos = 0; pos < s.size(); pos += step(s, pos))
      ++n;
    return n;
  }

  std::string midRest(const std::string& s, int32_t start) const {
    int32_t number = 1;
    for (std::size_t pos = 0; pos < s.size(); pos += step(s, pos), ++number) {
      if (number >= start) return s.substr(pos);
    }
    return "";
  }

  std::string mid(const std::string& s, int32_t start, int32_t count) const {
    std::string result;
    int32_t number = 1;
    int64_t taken = 0;
    std::size_t first = std::string::npos;
    for (std::size_t pos = 0; pos < s.size(); ++number) {
      const std::size_t next = pos + step(s, pos);
      if (number >= start) {
        if (first == std::string::npos) first = pos;
        // Checked before result grows: with a count of 0 or less the first character already gives
        // 1 > count, and the result stays empty.
        if (++taken > count) return result;
        result = s.substr(first, next - first);
      }
      pos = next;
    }
    return result;
  }

  // Compares whole windows of m characters, so a match cannot begin or end inside a character. An
  // empty sub equals the empty window at 1, while an empty s has no window and gives 0.
  int32_t inStr(const std::string& s, const std::string& sub) const {
    const int32_t n = len(s), m = len(sub);
    for (int32_t i = 1; i <= n; ++i) {
      if (mid(s, i, m) == sub) return i;
    }
    return 0;
  }

  // p is the delimiter's character position, 0 when absent, and l its length in characters. An
  // absent delimiter goes through the same formulas: "xyz" in "abcd" has p = 0 and l = 3, so mode
  // 1 takes 2 characters and mode 2 starts at the 3rd.
  std::string stringCut(const std::string& s, const std::string& d, uint8_t mode, uint8_t selector) const {
    const int32_t l = len(d);
    int32_t p = 0;
    if (selector == 1) {
      p = inStr(s, d);
    } else if (d.empty()) {
      // The empty delimiter counts as standing behind the last character. It cannot go through the
      // loop below, where l = 0 would find it at the same place forever.
      p = s.empty() ? 0 : len(s) + 1;
    } else {
      int32_t before = 0;  // characters of s in front of the part searched
      // Searches on behind each match. "a--b--c" with "--": k = 2 gives p = 2 and before = 3; the
      // rest "b--c" gives k = 2, so p = 5; the rest "c" ends the loop.
      for (int32_t k = inStr(s, d); k > 0; k = inStr(midRest(s, p + l), d)) {
        p = before + k;
        before = p + l - 1;
      }
    }
    switch (mode) {
      case 0:
        return mid(s, 1, p - 1);
      case 1:
        return mid(s, 1, p + l - 1);
      case 2:
        return midRest(s, p + l);
      default:
        return midRest(s, p);
    }
  }
};

// Pieces that make the interesting cases likely: delimiters, whole characters of both code
// pages, lone lead bytes, trail bytes equal to "\", stray, truncated and overlong sequences.
const std::vector<std::string> kPieces = {"a",
                                          "b",
                                          "/",
                                          "\\",
                                          "-",
                                          "--",
                                          std::string("\0", 1),
                                          "\x82\xA0",
                                          "\x83\x5C",
                                          "\x82",
                                          "\x5C",
                                          "\xA0",
                                          "\xB1",
                                          "\xE3\x81\x82",
                                          "\xE3\x81",
                                          "\x81",
                                          "\x80",
                                          "\xBF",
                                          "\xC0\xAF",
                                          "\xE0\x80\xAF",
                                          "\xED\xA0\x80",
                                          "\xF0\x9F\x98\x80",
                                          "\xF4\x90\x80\x80",
                                          "\xF4\x8F\xBF\xBF",
                                          "\xFC",
                                          "\xFF",
                                          "\xE0"};

class TextReferenceTest : public testing::TestWithParam<CodePage> {
 protected:
  // Fixed seed, and a new fixture for each test, so a failing string comes up again on the next
  // run.
  std::mt19937 rng{12345};

  std::string randomString(int maxPieces) {
    std::string s;
    const int pieces = std::uniform_int_distribution<int>(0, maxPieces)(rng);
    for (int i = 0; i < pieces; ++i) {
      if (rng() % 8 == 0) {
        s += static_cast<char>(rng() % 256);
      } else {
        s += kPieces[rng() % kPieces.size()];
      }
    }
    return s;
  }

  // Mostly byte slices of s (often misaligned), sometimes unrelated strings.
  std::string randomSub(const std::string& s) {
    // Empty s is tested first, since rng() % s.size() would divide by zero.
    if (s.empty() || rng() % 3 == 0) return randomString(2);
    const std::size_t from = rng() % s.size();
    return s.substr(from, rng() % 4);
  }
};

TEST_P(TextReferenceTest, MidAndMidRestNeverCutACharacter) {
  const CodePage cp = GetParam();
  const Reference ref{cp};
  for (int round = 0; round < 2000; ++round) {
    const std::string s = randomString(12);
    const int32_t n = VBLen(s, cp);
    ASSERT_EQ(n, ref.len(s)) << testing::PrintToString(s);
    std::string joined;
    std::size_t pos = 0;
    for (int32_t i = 1; i <= n; ++i) {
      const std::string c = VBMid(s, i, 1, cp);
      ASSERT_EQ(c, s.substr(pos, ref.step(s, pos))) << testing::PrintToString(s) << " char " << i;
      ASSERT_EQ(VBMidRest(s, i, cp), s.substr(pos)) << testing::PrintToString(s) << " from " << i;
      // c has just been shown to equal the reference's character, so its size leads to the next
      // boundary.
      pos += c.size();
      joined += c;
    }
    EXPECT_EQ(joined, s);
  }
}

TEST_P(TextReferenceTest, AgreesWithTheReference) {
  const CodePage cp = GetParam();
  const Reference ref{cp};
  for (int round = 0; round < 3000; ++round) {
    const std::string s = randomString(10);
    const int32_t n = ref.len(s);
    // Starts from -1 to n + 2 cover those below the first character and beyond the last.
    for (int32_t start = -1; start <= n + 2; ++start) {
      ASSERT_EQ(VBMidRest(s, start, cp), ref.midRest(s, start)) << testing::PrintToString(s) << " " << start;
      for (int32_t count : {-1, 0, 1, 2, 3, n, n + 4}) {
        ASSERT_EQ(VBMid(s, start, count, cp), ref.mid(s, start, count))
            << testing::PrintToString(s) << " " << start << " " << count;
      }
    }
    for (int k = 0; k < 6; ++k) {
      const std::string sub = randomSub(s);
      ASSERT_EQ(VBInStr(s, sub, cp), ref.inStr(s, sub))
          << testing::PrintToString(s) << " in " << testing::PrintToString(sub);
    }
    for (const std::string& d : {std::string("/"), std::string("\\"), std::string("--"), std::string(),
                                 std::string("\x83\x5C"), std::string("\x81"), randomSub(s), randomSub(s)}) {
      for (uint8_t selector : {0, 1}) {
        // Modes stop at 3: a higher one gives midRest in the reference but an empty string in
        // StringCut.
        for (uint8_t mode = 0; mode < 4; ++mode) {
          ASSERT_EQ(StringCut(s, d, mode, selector, cp), ref.stringCut(s, d, mode, selector))
              << testing::PrintToString(s) << " at " << testing::PrintToString(d) << " mode " << int{mode}
              << " selector " << int{selector};
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(BothCodePages, TextReferenceTest,
                         testing::Values(CodePage::Cp932(), CodePage::Utf8()),
                         [](const auto& info) { return std::string(codePageName(info.param)); });

}  // namespace
}  // namespace ombrell
