/*
 * Checks on seeded random texts that comparing two sort keys as numbers gives the same order as
 * CompareText gives for the texts behind them, and that a text no key can hold is refused with
 * false.
 */
#include "engine/SortKey.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "engine/TextCompare.h"

namespace ombrell {
namespace {

// Reduces a comparison result to -1, 0 or 1, so that results of different magnitude can be
// compared for equality.
int sign(int v) {
  return (v > 0) - (v < 0);
}
int keyOrder(TSortKey a, TSortKey b) {
  return (a > b) - (a < b);
}

std::string randomText(std::mt19937& rng, std::string_view alphabet, std::size_t maxLength) {
  std::string text(rng() % (maxLength + 1), ' ');
  for (char& c : text)
    c = alphabet[rng() % alphabet.size()];
  return text;
}

TEST(SortKeyTest, TextKeysOrderAsTheCaseFoldingComparison) {
  std::mt19937 rng(7);
  const std::string alphabet = std::string("aAzZ_./09") + "\xE3\x83\x88\x7F\x01";
  for (int i = 0; i < 20000; ++i) {
    const std::string a = randomText(rng, alphabet, 16);
    // Every third pair sets a text against its own first half, since random pairs seldom share a
    // long prefix.
    const std::string b = i % 3 == 0 ? a.substr(0, a.size() / 2) : randomText(rng, alphabet, 16);
    TSortKey ka = 0, kb = 0;
    ASSERT_TRUE(TextSortKey(a, ka));
    ASSERT_TRUE(TextSortKey(b, kb));
    ASSERT_EQ(keyOrder(ka, kb), sign(CompareText(a, b))) << a << " / " << b;
  }
  TSortKey key = 0;
  EXPECT_FALSE(TextSortKey(std::string(17, 'a'), key));
  EXPECT_FALSE(TextSortKey(std::string("a\0b", 3), key));
}

TEST(SortKeyTest, NumberKeysOrderAsTheirTexts) {
  std::mt19937 rng(11);
  for (bool withSuffix : {false, true}) {
    for (int i = 0; i < 20000; ++i) {
      const std::string a = randomText(rng, " 0123456789", 20);
      const std::string b = i % 3 == 0 ? a.substr(0, a.size() / 2) : randomText(rng, " 0123456789", 20);
      const auto text = [withSuffix](const std::string& s) {
        // An empty text gets no suffix, so it stays empty and sorts first.
        return s.empty() || !withSuffix ? s : s + "バイト";
      };
      TSortKey ka = 0, kb = 0;
      ASSERT_TRUE(NumberSortKey(a, withSuffix, ka));
      ASSERT_TRUE(NumberSortKey(b, withSuffix, kb));
      ASSERT_EQ(keyOrder(ka, kb), sign(CompareText(text(a), text(b)))) << "'" << a << "' / '" << b << "'";
    }
  }
  TSortKey key = 0;
  EXPECT_FALSE(NumberSortKey("-1", false, key));
  // With the suffix flag set, 31 digits still fit and 32 do not.
  EXPECT_TRUE(NumberSortKey(std::string(31, '9'), true, key));
  EXPECT_FALSE(NumberSortKey(std::string(32, '9'), true, key));
}

}  // namespace
}  // namespace ombrell
