/*
 * Checks which paths a TFolderSet covers: those below a folder, compared byte for byte, but not
 * the folder itself.
 */
#include "engine/FolderSet.h"

#include <gtest/gtest.h>

namespace ombrell {
namespace {

TEST(FolderSetTest, APathLiesInAFolderOnlyByWholeComponents) {
  // The slash ending "/c/d/" makes no difference: "/c/d/e" is covered and "/c/de/e" is not.
  const TFolderSet folders({"/a/b", "/c/d/", "/x y/日本語"});
  struct Case {
    const char* path;
    bool covered;
  };
  const Case cases[] = {
      {"/a/b/file", true},       {"/a/b/c/d/file", true}, {"/a/bc/file", false}, {"/a/b", false},
      {"/a/file", false},        {"/c/d/e", true},        {"/c/de/e", false},    {"/x y/日本語/f", true},
      {"/x y/日本語x/f", false}, {"a/b/file", false},     {"/A/b/file", false},  {"", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(folders.Covers(c.path), c.covered) << c.path;
  EXPECT_EQ(folders.Count(), 3u);
}

TEST(FolderSetTest, TheRootHoldsEveryPathAndNothingHoldsNothing) {
  TFolderSet folders;
  EXPECT_FALSE(folders.Covers("/a"));
  // An empty name is dropped; kept as a prefix, it could match everything.
  folders.Add("");
  EXPECT_TRUE(folders.Empty());
  folders.Add("/");
  EXPECT_TRUE(folders.Covers("/a"));
  EXPECT_TRUE(folders.Covers("/a/b/c"));
  folders.Clear();
  EXPECT_FALSE(folders.Covers("/a"));
}

}  // namespace
}  // namespace ombrell
