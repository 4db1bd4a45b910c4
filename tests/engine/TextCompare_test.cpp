#include "engine/TextCompare.h"

#include <gtest/gtest.h>

namespace ombrell {
namespace {

int sign(int v) {
  return (v > 0) - (v < 0);
}

struct CompareCase {
  std::string_view a;
  std::string_view b;
  int expected;  // sign
};

TEST(CompareTextTest, FoldsOnlyAsciiLettersAndOrdersPrefixesFirst) {
  const CompareCase cases[] = {
      {"/A.txt", "/a.txt", 0},
      {"abc", "ABD", -1},
      {"", "a", -1},
      {"", "", 0},
      {"ab", "abc", -1},
      {"100バイト", "20バイト", -1},
      {"  500バイト", "12345バイト", -1},
      {"_", "a", 1},                        // folding makes 'a' 0x41, below '_' 0x5F
      {"\x83\x41", "\x83\x61", 0},          // each byte by itself: the trail bytes fold too
      {"\xEF\xBD\x81", "\xEF\xBC\xA1", 1},  // full-width letters keep their byte order
      {"\xFF", "\x01", 1},                  // bytes are unsigned
  };
  for (const CompareCase& c : cases) {
    EXPECT_EQ(sign(CompareText(c.a, c.b)), c.expected) << c.a << " vs " << c.b;
    EXPECT_EQ(sign(CompareText(c.b, c.a)), -c.expected) << c.b << " vs " << c.a;
  }
}

TEST(CompareTextTest, ResultIsTheDifferenceOfTheFirstDifferingFoldedBytes) {
  EXPECT_EQ(CompareText("aC", "Aa"), 'C' - 'A');
}

}  // namespace
}  // namespace ombrell
