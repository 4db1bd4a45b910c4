#include "engine/GroupFilter.h"

#include <gtest/gtest.h>

namespace ombrell {
namespace {

// Every folder path is a folder of its own, as if the rows' files were on disk.
class EveryFolderThere final : public TFolderLookup {
 public:
  std::optional<FolderIdentity> FolderOf(const std::string& folder) override {
    return FolderIdentity{7, std::hash<std::string>{}(folder)};
  }
};

struct GivenRow {
  const char* path;
  int32_t group;
};

// The group number reaches the row only in content mode. In the given-name mode each row gets the
// same NameNo, and the number in the table is ignored.
TResultRows rowsOf(const std::vector<GivenRow>& given, TSearchMode mode = smContentMatch) {
  TResultRows rows;
  rows.UseFolderLookups([] { return std::make_unique<EveryFolderThere>(); });
  rows.RunMode = mode;
  for (const GivenRow& g : given) {
    TResultRow row;
    row.FilePath = g.path;
    if (mode == smContentMatch) row.DataNo = g.group;
    if (mode == smNameGiven) row.NameNo = 1;
    rows.Add(row);
  }
  return rows;
}

std::vector<std::string> captions(const TResultRows& rows) {
  std::vector<std::string> texts;
  for (std::size_t row = 0; row < rows.Count(); ++row)
    texts.emplace_back(rows.Caption(row));
  return texts;
}

TEST(GroupFilter, OnlyGroupsAcrossTwoRootsOrWithAProtectedFile) {
  const std::vector<GivenRow> given = {
      {"/a/1", 1},   {"/a/sub/1", 1},  // one root
      {"/a/2", 2},   {"/b/2", 2},      // two roots
      {"/a/x/3", 3}, {"/a/3", 3},      // a/x was added too: the deepest root holds it
      {"/b/p/4", 4}, {"/b/4", 4},      // p is protected
      {"/c.txt", 5}, {"/a/5", 5},      // a file added alone is a root of its own
  };
  // Each file belongs to the deepest root above it: /a/x/3 falls to /a/x and /a/3 to /a, so group
  // 3 spans two roots although both lie under /a.
  const std::vector<std::string> roots = {"/a", "/b/", "/a/x", "/c.txt"};
  struct Case {
    const char* name;
    TGroupChoices choices;
    std::vector<std::string> kept;
  };
  // The choices add up as conditions. Group 4 has a protected file but lies wholly under /b, while
  // groups 2, 3 and 5 span two roots without one, so asking for both keeps nothing.
  const Case cases[] = {
      {"nothing chosen",
       {},
       {"/a/1", "/a/sub/1", "/a/2", "/b/2", "/a/x/3", "/a/3", "/b/p/4", "/b/4", "/c.txt", "/a/5"}},
      {"across roots", {true, false}, {"/a/2", "/b/2", "/a/x/3", "/a/3", "/c.txt", "/a/5"}},
      {"with a protected file", {false, true}, {"/b/p/4", "/b/4"}},
      {"both", {true, true}, {}},
  };
  for (const Case& c : cases) {
    TResultRows rows = rowsOf(given);
    rows.ProtectFolders({"/b/p"});
    // Counted before the call, which removes rows and returns how many: across roots, 10 rows
    // become 6 and the result is 4.
    const std::size_t before = rows.Count();
    EXPECT_EQ(KeepChosenGroups(rows, c.choices, roots), before - c.kept.size()) << c.name;
    EXPECT_EQ(captions(rows), c.kept) << c.name;
  }
}

TEST(GroupFilter, TheModesWithoutGroupsKeepTheirRows) {
  TResultRows rows = rowsOf({{"/a/1", 0}, {"/a/2", 0}}, smNameGiven);
  EXPECT_EQ(KeepChosenGroups(rows, {true, true}, {"/a"}), 0u);
  EXPECT_EQ(rows.Count(), 2u);
}

}  // namespace
}  // namespace ombrell
