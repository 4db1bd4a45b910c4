#include "text/CodePage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ombrell {
namespace {

TEST(CodePageTest, ActiveIsUtf8) {
  EXPECT_EQ(CodePage::Active(), CodePage::Utf8());
}

TEST(CodePageTest, Cp932LeadBytesAreExactlyTheTwoRanges) {
  const CodePage cp = CodePage::Cp932();
  for (int b = 0; b < 256; ++b) {
    const bool lead = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    EXPECT_EQ(cp.IsLeadByte(static_cast<unsigned char>(b)), lead) << "byte " << b;
    EXPECT_FALSE(CodePage::Utf8().IsLeadByte(static_cast<unsigned char>(b))) << "byte " << b;
  }
}

struct Split {
  CodePage cp;
  std::string bytes;
  std::vector<std::size_t> lengths;  // the characters, in bytes, as the walk finds them
};

class CharLengthTest : public testing::TestWithParam<Split> {};

TEST_P(CharLengthTest, WalkFindsTheExpectedCharacters) {
  const Split& c = GetParam();
  std::vector<std::size_t> lengths;
  for (std::size_t pos = 0; pos < c.bytes.size(); pos += lengths.back()) {
    lengths.push_back(c.cp.CharLength(c.bytes, pos));
  }
  EXPECT_EQ(lengths, c.lengths);
  EXPECT_EQ(c.cp.CharCount(c.bytes), c.lengths.size());
}

const CodePage kSjis = CodePage::Cp932();
const CodePage kUtf8 = CodePage::Utf8();

INSTANTIATE_TEST_SUITE_P(
    Cases, CharLengthTest,
    testing::Values(
        // code page 932
        Split{kSjis,
              "a\x82\xA0"
              "b",
              {1, 2, 1}},                                              // aあb
        Split{kSjis, "\x83\x5C\\", {2, 1}},                            // ソ then a real "\"
        Split{kSjis, "\xB1\xB2\x80\xA0\xFD\xFF", {1, 1, 1, 1, 1, 1}},  // half-width kana, singles
        Split{kSjis, "\xE0\x40\xFC\xFC", {2, 2}},                      // edges of the lead-byte ranges
        Split{kSjis, "a\x82", {1, 1}},                                 // lead byte at the end stands alone
        Split{kSjis, std::string("\x82\0", 2), {2}},  // a zero byte is an ordinary trail byte
        // UTF-8
        Split{kUtf8,
              "a\xE3\x81\x82"
              "b",
              {1, 3, 1}},  // aあb
        Split{kUtf8, "\xC2\x80\xDF\xBF", {2, 2}},
        Split{kUtf8, "\xF0\x9F\x98\x80", {4}},  // a 4-byte character is one
        Split{kUtf8, "\xF4\x8F\xBF\xBF", {4}},  // U+10FFFF
        Split{kUtf8, "\xEF\xBF\xBF\xEE\x80\x80", {3, 3}}, Split{kUtf8, "\xE3\x81", {1, 1}},  // truncated
        Split{kUtf8,
              "\xE3\x81"
              "a",
              {1, 1, 1}},                                        // cut short by an ASCII byte
        Split{kUtf8, "\x80\xBF", {1, 1}},                        // stray continuation bytes
        Split{kUtf8, "\xC0\xAF\xC1\xBF", {1, 1, 1, 1}},          // overlong 2-byte
        Split{kUtf8, "\xE0\x80\xAF", {1, 1, 1}},                 // overlong 3-byte
        Split{kUtf8, "\xF0\x8F\xBF\xBF", {1, 1, 1, 1}},          // overlong 4-byte
        Split{kUtf8, "\xED\xA0\x80\xED\x9F\xBF", {1, 1, 1, 3}},  // surrogate, then U+D7FF
        Split{kUtf8, "\xF4\x90\x80\x80", {1, 1, 1, 1}},          // above U+10FFFF
        Split{kUtf8, "\xF5\x80\xF8\xFF", {1, 1, 1, 1}},
        Split{kUtf8, "\xE3\x81\x82\x81", {3, 1}}));  // a character, then a stray byte

}  // namespace
}  // namespace ombrell
