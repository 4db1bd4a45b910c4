/*
 * Checks that PadNumber fills a number on the left, with zeros or spaces, to the digit count of a
 * reference.
 */
#include "engine/PadNumber.h"

#include <gtest/gtest.h>

namespace ombrell {
namespace {

struct PadCase {
  int64_t number;
  int64_t reference;
  bool zeros;
  const char* expected;
};

TEST(PadNumberTest, FillsToTheWidthOfTheReferenceAndNeverCuts) {
  // 12345 has five digits, so 500 gets two spaces; 5368709120 needs more than 32 bits.
  const PadCase cases[] = {
      {1, 9, true, "1"},
      {1, 10, true, "01"},
      {9, 10, true, "09"},
      {12, 13, true, "12"},
      {1, 100, true, "001"},
      {500, 12345, false, "  500"},
      {12345, 12345, false, "12345"},
      {100, 1, false, "100"},
      {123456, 12, true, "123456"},
      {5368709120LL, 1, false, "5368709120"},
      {7, 5368709120LL, true, "0000000007"},
  };
  for (const PadCase& c : cases) {
    EXPECT_EQ(PadNumber(c.number, c.reference, c.zeros), c.expected) << c.number << " / " << c.reference;
  }
}

}  // namespace
}  // namespace ombrell
