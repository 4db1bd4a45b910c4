/*
 * Checks the four VB text functions with fixed strings and hand-worked results. The parameterized
 * tests build their multi-byte strings from a(), so the same character positions must come out
 * whether あ takes two bytes or three. The tests after them stay with a single code page, mostly
 * for bytes that only matter there: trail bytes equal to "\", a lead byte at the end, malformed
 * UTF-8.
 */
#include "text/VB.h"

#include <gtest/gtest.h>

#include <string>

namespace ombrell {
namespace {

// The same cases in both code pages, with "あ" in each one's bytes.
struct Encoding {
  // Becomes the last part of the test's name, through the lambda given to
  // INSTANTIATE_TEST_SUITE_P.
  const char* name;
  CodePage cp;
  std::string a;  // あ
};

class VBTest : public testing::TestWithParam<Encoding> {
 protected:
  CodePage cp() const { return GetParam().cp; }
  std::string a() const { return GetParam().a; }
  std::string aab() const { return "a" + a() + "b"; }
};

TEST_P(VBTest, LenCountsCharacters) {
  EXPECT_EQ(VBLen("", cp()), 0);
  EXPECT_EQ(VBLen(aab(), cp()), 3);
  EXPECT_EQ(VBLen(a() + a() + a(), cp()), 3);
  // The length is given because a string built from the bare literal would end at the NUL.
  EXPECT_EQ(VBLen(std::string("a\0b", 3), cp()), 3);
}

TEST_P(VBTest, MidRest) {
  const std::string s = aab();
  EXPECT_EQ(VBMidRest(s, 0, cp()), s);
  EXPECT_EQ(VBMidRest(s, 1, cp()), s);
  EXPECT_EQ(VBMidRest(s, -5, cp()), s);
  EXPECT_EQ(VBMidRest(s, 2, cp()), a() + "b");
  EXPECT_EQ(VBMidRest(s, 3, cp()), "b");
  EXPECT_EQ(VBMidRest(s, 4, cp()), "");
  EXPECT_EQ(VBMidRest(s, INT32_MAX, cp()), "");
  EXPECT_EQ(VBMidRest("", 1, cp()), "");
}

TEST_P(VBTest, Mid) {
  const std::string s = aab();
  EXPECT_EQ(VBMid(s, 1, 0, cp()), "");
  EXPECT_EQ(VBMid(s, 1, -1, cp()), "");
  EXPECT_EQ(VBMid(s, 2, 1, cp()), a());
  EXPECT_EQ(VBMid(s, 3, 5, cp()), "b");
  // Start 0 counts as 1, and the count is not shortened for it.
  EXPECT_EQ(VBMid(s, 0, 2, cp()), "a" + a());
  EXPECT_EQ(VBMid(s, 1, INT32_MAX, cp()), s);
  EXPECT_EQ(VBMid(s, 4, 1, cp()), "");
  EXPECT_EQ(VBMid("", 1, 1, cp()), "");
}

TEST_P(VBTest, InStr) {
  EXPECT_EQ(VBInStr("ABC", "b", cp()), 0);
  EXPECT_EQ(VBInStr("ABC", "C", cp()), 3);
  EXPECT_EQ(VBInStr("ABC", "", cp()), 1);
  EXPECT_EQ(VBInStr("", "x", cp()), 0);
  // An empty s gives 0 even for the empty sub, which a non-empty s has at 1.
  EXPECT_EQ(VBInStr("", "", cp()), 0);
  EXPECT_EQ(VBInStr("ABC", "ABCD", cp()), 0);
  EXPECT_EQ(VBInStr(aab(), "b", cp()), 3);
  EXPECT_EQ(VBInStr(aab() + aab(), a() + "b", cp()), 2);
  EXPECT_EQ(VBInStr(aab(), a() + "c", cp()), 0);
  EXPECT_EQ(VBInStr(std::string("a\0b", 3), std::string("\0", 1), cp()), 2);
}

TEST_P(VBTest, InStrNeverMatchesPartOfACharacter) {
  const std::string s = "x" + a() + "y";
  EXPECT_EQ(VBInStr(s, a().substr(0, 1), cp()), 0);
  EXPECT_EQ(VBInStr(s, a().substr(1), cp()), 0);
  // Begins on a boundary but ends inside あ, so the end of a match has to be checked as well.
  EXPECT_EQ(VBInStr(s, "x" + a().substr(0, 1), cp()), 0);
}

INSTANTIATE_TEST_SUITE_P(BothCodePages, VBTest,
                         testing::Values(Encoding{"cp932", CodePage::Cp932(), "\x82\xA0"},
                                         Encoding{"utf8", CodePage::Utf8(), "\xE3\x81\x82"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(VBTest, DefaultsToUtf8) {
  EXPECT_EQ(VBLen("a\xE3\x81\x82"), 2);
  EXPECT_EQ(VBMid("a\xE3\x81\x82", 2, 1), "\xE3\x81\x82");
}

// ソ is 0x83 0x5C: its second byte is the code of "\".
TEST(VBCp932Test, BackslashInsideADoubleByteCharacterIsNotFound) {
  const CodePage cp = CodePage::Cp932();
  // The literal is split because \x5C would otherwise take in the hex digits a, b and c.
  EXPECT_EQ(VBInStr("\x83\x5C"
                    "abc",
                    "\\", cp),
            0);
  EXPECT_EQ(VBInStr("\x83\x5C\\", "\\", cp), 2);
  // 0x5C 0x5C does occur at byte offset 1, but that is inside ソ.
  EXPECT_EQ(VBInStr("\x83\x5C\\", "\x5C\x5C", cp), 0);
  EXPECT_EQ(VBMid("\x83\x5C\\", 1, 1, cp), "\x83\x5C");
}

TEST(VBCp932Test, LeadByteAtTheEndStandsAlone) {
  const CodePage cp = CodePage::Cp932();
  const std::string s = "a\x82";
  EXPECT_EQ(VBLen(s, cp), 2);
  EXPECT_EQ(VBMidRest(s, 2, cp), "\x82");
  EXPECT_EQ(VBMid(s, 2, 5, cp), "\x82");
  EXPECT_EQ(VBInStr(s, "\x82", cp), 2);
  // The same byte with a trail byte after it is the start of a character, not a match.
  EXPECT_EQ(VBInStr("a\x82\xA0", "\x82", cp), 0);
}

TEST(VBUtf8Test, MalformedBytesAreCharactersOfTheirOwn) {
  const CodePage cp = CodePage::Utf8();
  const std::string truncated = "a\xE3\x81";
  EXPECT_EQ(VBLen(truncated, cp), 3);
  EXPECT_EQ(VBMid(truncated, 2, 1, cp), "\xE3");
  EXPECT_EQ(VBInStr(truncated, "\x81", cp), 3);
  const std::string overlongSlash =
      "a\xC0\xAF"
      "b";
  // 0xC0 and 0xAF count one each, beside a and b.
  EXPECT_EQ(VBLen(overlongSlash, cp), 4);
  EXPECT_EQ(VBInStr(overlongSlash, "\xAF", cp), 3);
  EXPECT_EQ(VBInStr("\x80\x80\x80", "\x80\x80", cp), 1);
  // A stray continuation byte after a whole character is its own character.
  EXPECT_EQ(VBInStr("\xE3\x81\x82\x81", "\x81", cp), 2);
  // The match ends at byte offset 3, where a continuation byte follows; that is still a boundary,
  // as the sequence begun at offset 0 is exactly 3 bytes long.
  EXPECT_EQ(VBInStr("\xE3\x81\x82\x81", "\xE3\x81\x82", cp), 1);
}

}  // namespace
}  // namespace ombrell
