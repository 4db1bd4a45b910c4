/*
 * Checks the parts StringCut gives around a delimiter, mostly by comparing all four at once:
 * cutAll collects modes 0 to 3 into one array, and the expected Parts list them in that order. The
 * parameterized tests run in both code pages and so keep to ASCII strings; the tests at the end
 * use one code page and bytes whose boundaries depend on it. Where the delimiter is found, mode 0
 * with mode 3, and mode 1 with mode 2, join to give s again.
 */
#include "text/modStringCut.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "tests/text/CodePagePrint.h"

namespace ombrell {
namespace {

using Parts = std::array<std::string, 4>;  // modes 0 to 3

Parts cutAll(std::string_view s, std::string_view delimiter, uint8_t selector, CodePage cp) {
  Parts parts;
  for (uint8_t mode = 0; mode < 4; ++mode)
    parts[mode] = StringCut(s, delimiter, mode, selector, cp);
  return parts;
}

// Any selector but 1 means the last occurrence; the check with 7 below relies on it.
constexpr uint8_t kLast = 0;
constexpr uint8_t kFirst = 1;

class StringCutTest : public testing::TestWithParam<CodePage> {};

TEST_P(StringCutTest, PathAtLastAndFirstDelimiter) {
  const CodePage cp = GetParam();
  EXPECT_EQ(cutAll("C:\\dir\\file.txt", "\\", kLast, cp),
            (Parts{"C:\\dir", "C:\\dir\\", "file.txt", "\\file.txt"}));
  EXPECT_EQ(cutAll("C:\\dir\\file.txt", "\\", 7, cp), cutAll("C:\\dir\\file.txt", "\\", kLast, cp));
  EXPECT_EQ(cutAll("C:\\dir\\file.txt", "\\", kFirst, cp),
            (Parts{"C:", "C:\\", "dir\\file.txt", "\\dir\\file.txt"}));
  EXPECT_EQ(cutAll("/home/u/a.txt", "/", kLast, cp), (Parts{"/home/u", "/home/u/", "a.txt", "/a.txt"}));
  // Found at the first character: mode 0 is empty as for an absent delimiter, but mode 1 still
  // gives "/".
  EXPECT_EQ(cutAll("/a.txt", "/", kLast, cp), (Parts{"", "/", "a.txt", "/a.txt"}));
  EXPECT_EQ(cutAll("dir/", "/", kLast, cp), (Parts{"dir", "dir/", "", "/"}));
}

TEST_P(StringCutTest, AbsentDelimiter) {
  const CodePage cp = GetParam();
  for (uint8_t selector : {kLast, kFirst}) {
    // Here L = 1, so mode 1 takes 0 characters and mode 2 starts at the 1st.
    EXPECT_EQ(cutAll("abc", "\\", selector, cp), (Parts{"", "", "abc", "abc"}));
    // A longer absent delimiter still goes through the formulas: L - 1 characters, from the L-th.
    EXPECT_EQ(cutAll("abcd", "xyz", selector, cp), (Parts{"", "ab", "cd", "abcd"}));
  }
}

TEST_P(StringCutTest, LastOccurrenceScansWithoutOverlap) {
  const CodePage cp = GetParam();
  EXPECT_EQ(cutAll("a--b--c", "--", kLast, cp), (Parts{"a--b", "a--b--", "c", "--c"}));
  // "a---b": the scan from the left takes "--" at 2 and finds nothing in "-b".
  EXPECT_EQ(cutAll("a---b", "--", kLast, cp), (Parts{"a", "a--", "-b", "---b"}));
  // Matches at characters 2 and 4; the pair at 3 overlaps the first match and is skipped.
  EXPECT_EQ(cutAll("a----b", "--", kLast, cp), (Parts{"a--", "a----", "b", "--b"}));
}

TEST_P(StringCutTest, EmptyStringAndEmptyDelimiter) {
  const CodePage cp = GetParam();
  for (uint8_t selector : {kLast, kFirst}) {
    EXPECT_EQ(cutAll("", "\\", selector, cp), (Parts{"", "", "", ""}));
    EXPECT_EQ(cutAll("", "", selector, cp), (Parts{"", "", "", ""}));
    EXPECT_EQ(cutAll("", "xyz", selector, cp), (Parts{"", "", "", ""}));
  }
  EXPECT_EQ(cutAll("abc", "", kFirst, cp), (Parts{"", "", "abc", "abc"}));
  // The last empty delimiter is found behind c, the first one before a, which turns the parts
  // round.
  EXPECT_EQ(cutAll("abc", "", kLast, cp), (Parts{"abc", "abc", "", ""}));
}

TEST_P(StringCutTest, OtherModesGiveEmpty) {
  EXPECT_EQ(StringCut("a/b", "/", 4, kLast, GetParam()), "");
  // No "/" here: absent and found delimiters are cut by separate functions, each with its own
  // default case.
  EXPECT_EQ(StringCut("ab", "/", 255, kFirst, GetParam()), "");
}

INSTANTIATE_TEST_SUITE_P(BothCodePages, StringCutTest, testing::Values(CodePage::Cp932(), CodePage::Utf8()),
                         [](const auto& info) { return std::string(codePageName(info.param)); });

// ソ = 0x83 0x5C: the 0x5C is a trail byte, never a delimiter.
TEST(StringCutCp932Test, TrailByteBackslashIsNotADelimiter) {
  const CodePage cp = CodePage::Cp932();
  const std::string so = "\x83\x5C";
  EXPECT_EQ(cutAll(so + "abc", "\\", kLast, cp), (Parts{"", "", so + "abc", so + "abc"}));
  EXPECT_EQ(cutAll(so + "abc", "\\", kFirst, cp), (Parts{"", "", so + "abc", so + "abc"}));
  const std::string path = "C:\\dir\\" + so + ".txt";
  EXPECT_EQ(cutAll(path, "\\", kLast, cp), (Parts{"C:\\dir", "C:\\dir\\", so + ".txt", "\\" + so + ".txt"}));
  const std::string folder = "C:\\" + so + "\\a";
  // The bytes after "C:\" are 0x83 0x5C 0x5C 0x61; the first 0x5C belongs to ソ, so the cut is at
  // the second.
  EXPECT_EQ(StringCut(folder, "\\", 0, kLast, cp), "C:\\" + so);
  EXPECT_EQ(StringCut(folder, "\\", 2, kLast, cp), "a");
  EXPECT_EQ(StringCut(folder, "\\", 2, kFirst, cp), so + "\\a");
}

TEST(StringCutCp932Test, LeadByteAtTheEndBeforeNothing) {
  const CodePage cp = CodePage::Cp932();
  // 0x82 has no byte after it and stays a character of its own behind the delimiter.
  EXPECT_EQ(cutAll("a\\\x82", "\\", kLast, cp), (Parts{"a", "a\\", "\x82", "\\\x82"}));
  // Absent two-character delimiter: the first L - 1 = 1 characters keep the double-byte one whole.
  EXPECT_EQ(cutAll("\x82\xA0z", "\\\\", kLast, cp), (Parts{"", "\x82\xA0", "z", "\x82\xA0z"}));
}

TEST(StringCutUtf8Test, MultiByteNamesAndMalformedBytes) {
  const CodePage cp = CodePage::Utf8();
  const std::string a = "\xE3\x81\x82";  // あ
  EXPECT_EQ(cutAll("/" + a + "/" + a + ".txt", "/", kLast, cp),
            (Parts{"/" + a, "/" + a + "/", a + ".txt", "/" + a + ".txt"}));
  // An overlong "/" (0xC0 0xAF) is two malformed bytes, not a delimiter.
  EXPECT_EQ(cutAll("d/\xC0\xAF", "/", kLast, cp), (Parts{"d", "d/", "\xC0\xAF", "/\xC0\xAF"}));
  // The continuation byte 0x81 of あ is no delimiter; the stray one after it is.
  EXPECT_EQ(cutAll(a + "\x81x", "\x81", kLast, cp), (Parts{a, a + "\x81", "x", "\x81x"}));
  // The only 0x81 lies inside あ, so the delimiter is absent, though a plain byte search would find
  // it.
  EXPECT_EQ(cutAll("x" + a, "\x81", kFirst, cp), (Parts{"", "", "x" + a, "x" + a}));
}

}  // namespace
}  // namespace ombrell
