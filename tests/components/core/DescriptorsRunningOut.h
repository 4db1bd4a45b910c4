#pragma once
// A folder walk that runs out of descriptors, for the test that makes folders fail to open as
// without descriptors and the one under a real limit of twenty.
#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "components/core/FindFile.h"
#include "tests/support/TempDir.h"

namespace ombrell::test {

constexpr int kFilesInTheDeepTree = 120;

// Deeper than twenty descriptors reach: the top levels of a walk keep theirs. Two more folders
// beside each, each of which would fail alike.
inline void makeTreeDeeperThanTwentyDescriptors(const TempDir& dir) {
  std::string folder;
  for (int level = 0; level < 40; ++level) {
    folder += "d" + std::to_string(level) + "/";
    dir.writeFile(folder + "f", "x");
    dir.writeFile(folder + "s1/f", "x");
    dir.writeFile(folder + "s2/f", "x");
  }
}

// While what shortage() makes lives, the walk of the tree says that descriptors ran out, where,
// once, and stops.
template <class MakeShortage>
void expectTheWalkStopsAndSaysWhere(const std::string& top, MakeShortage shortage) {
  TFindFile find;
  find.FolderName = top;
  find.IsFindSub = true;
  std::vector<std::string> paths;
  find.OnFind = [&paths](const std::string& FileName, const std::string& Path, TSearchRec, bool&) {
    paths.push_back(Path + FileName);
  };
  std::vector<std::pair<std::string, int>> errors;
  find.OnError = [&errors](const std::string& Path, int Error) { errors.emplace_back(Path, Error); };
  std::optional<ETooManyOpenFiles> stopped;
  {
    const auto lacking = shortage();
    try {
      find.Execute();
    } catch (const ETooManyOpenFiles& error) {
      stopped.emplace(error);
    }
  }
  ASSERT_TRUE(stopped) << "the walk says so";
  EXPECT_EQ(stopped->Error(), EMFILE);
  ASSERT_EQ(errors.size(), 1u) << "and stops: the folders after it are not each reported";
  EXPECT_EQ(errors[0], std::make_pair(stopped->Path(), EMFILE));
  EXPECT_LT(paths.size(), static_cast<std::size_t>(kFilesInTheDeepTree));
}

}  // namespace ombrell::test
