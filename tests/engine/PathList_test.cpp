/*
 * Checks that TPathList drops repeated paths, keeps the order of first additions and is emptied by
 * Take.
 */
#include "engine/PathList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ombrell {
namespace {

TEST(PathListTest, KeepsFirstOccurrencesInOrder) {
  TPathList list;
  EXPECT_TRUE(list.Add("/b"));
  EXPECT_TRUE(list.Add("/a"));
  EXPECT_FALSE(list.Add("/b"));
  EXPECT_TRUE(list.Add("/B"));  // byte equality: letter case counts
  // The explicit length keeps the zero byte, so this four-byte path differs from "/a".
  EXPECT_TRUE(list.Add(std::string("/a\0x", 4)));
  EXPECT_TRUE(list.Contains("/a"));
  EXPECT_FALSE(list.Contains("/c"));
  EXPECT_EQ(list.Take(), (std::vector<std::string>{"/b", "/a", "/B", std::string("/a\0x", 4)}));
  EXPECT_EQ(list.Count(), 0u);
  EXPECT_TRUE(list.Add("/b"));  // usable again after Take
}

TEST(PathListTest, StaysExactWhileGrowing) {
  TPathList list;
  // The second round repeats the same 20000 paths, so each Add must now return false.
  for (int round = 0; round < 2; ++round) {
    for (int k = 0; k < 20000; ++k) {
      EXPECT_EQ(list.Add("/folder/file" + std::to_string(k)), round == 0) << k;
    }
  }
  const std::vector<std::string> paths = list.Take();
  ASSERT_EQ(paths.size(), 20000u);
  EXPECT_EQ(paths.back(), "/folder/file19999");
}

}  // namespace
}  // namespace ombrell
