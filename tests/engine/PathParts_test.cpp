/*
 * Checks how FileNameOf and ExtensionOf cut a path at its last slash and last dot.
 */
#include "engine/PathParts.h"

#include <gtest/gtest.h>

namespace ombrell {
namespace {

TEST(PathPartsTest, FileNameIsTheTextAfterTheLastDelimiter) {
  EXPECT_EQ(FileNameOf("/a/b/c.txt"), "c.txt");
  EXPECT_EQ(FileNameOf("/a/b/"), "");
  EXPECT_EQ(FileNameOf("plain"), "plain");
}

TEST(PathPartsTest, ExtensionNeverSpansADelimiter) {
  // The dot in "/a.d/readme" belongs to a folder, so there is no extension; in ".profile" the
  // leading dot starts one.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/a/b.txt", ".txt"},
      {"/a/archive.tar.gz", ".gz"},
      {"/a.d/readme", ""},
      {"/a/.profile", ".profile"},
      {"/a/name.", "."},
      {"/a/b.TXT", ".TXT"},
      {"/a/x.tar:gz", ".tar:gz"},  // ":" is an ordinary name character here
      {"/a/\xE6\x97\xA5\xE6\x9C\xAC.\xE8\xAA\x9E", ".\xE8\xAA\x9E"},
      {"", ""},
  };
  for (const auto& [path, extension] : cases)
    EXPECT_EQ(ExtensionOf(path), extension) << path;
}

}  // namespace
}  // namespace ombrell
