// Which paths show one file: one entry of one inode, or one file seen through a mirror of another
// device, told by scripted identities.
#include "engine/SameEntry.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/ResultGroups.h"
#include "engine/ResultRows.h"

namespace ombrell {
namespace {

constexpr int64_t kT = 1'700'000'000'000'000'000;

// Every folder is a folder of its own on device 7, unless it is named in sameFolderAs.
class ScriptedFolders : public TFolderLookup {
 public:
  std::optional<FolderIdentity> FolderOf(const std::string& folder) override {
    const auto alias = sameFolderAs.find(folder);
    return FolderIdentity{7, std::hash<std::string>{}(alias == sameFolderAs.end() ? folder : alias->second)};
  }
  std::map<std::string, std::string> sameFolderAs;
};

// A regular file on device 1 as a search records it.
FileIdentity original() {
  FileIdentity file;
  file.inode = 4711;
  file.size = 100;
  file.modified = kT;
  file.changed = kT + 5;
  file.created = kT - 5;
  file.hasBirthTime = true;
  file.device = 1;
  file.links = 1;
  file.regular = true;
  return file;
}

// The same file as a FUSE mirror shows it: another device, no birth time (the modification time
// stands for it).
FileIdentity mirrored() {
  FileIdentity file = original();
  file.device = 44;
  file.hasBirthTime = false;
  file.created = file.modified;
  return file;
}

struct Case {
  const char* name;
  std::string secondPath;
  std::function<void(FileIdentity&)> second;  // changes the mirror's identity
  bool oneFile;
  bool oneInode;
};

TEST(SameEntryTest, TwoPathsShowOneFileByTheirEntryOrByEveryTimeOfAMirror) {
  const std::string first = "/orig/a";
  const auto same = [](FileIdentity&) {};
  const Case cases[] = {
      {"a mirror: other device, same inode, size and times", "/mirror/a", same, true, true},
      {"a mirror under another name (a hard link seen through it)", "/mirror/b", same, true, true},
      {"a mirror with the same birth time", "/mirror/a",
       [](FileIdentity& f) {
         f.hasBirthTime = true;
         f.created = kT - 5;
       },
       true, true},
      {"another birth time where both record one", "/mirror/a",
       [](FileIdentity& f) {
         f.hasBirthTime = true;
         f.created = kT - 4;
       },
       false, false},
      {"a change time one nanosecond apart", "/mirror/a", [](FileIdentity& f) { ++f.changed; }, false, false},
      {"another modification time", "/mirror/a", [](FileIdentity& f) { f.modified -= 1000; }, false, false},
      {"another size", "/mirror/a", [](FileIdentity& f) { ++f.size; }, false, false},
      {"another inode number", "/mirror/a", [](FileIdentity& f) { ++f.inode; }, false, false},
      {"not a regular file", "/mirror/a", [](FileIdentity& f) { f.regular = false; }, false, false},
      {"the same device: the same entry through a linked folder", "/link/a",
       [](FileIdentity& f) { f = original(); }, true, true},
      {"the same device: a hard link is another entry", "/orig/b", [](FileIdentity& f) { f = original(); },
       false, true},
      {"the same device, another inode of equal times", "/orig/b",
       [](FileIdentity& f) {
         f = original();
         ++f.inode;
       },
       false, false},
  };
  ScriptedFolders folders;
  folders.sameFolderAs["/link"] = "/orig";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FileIdentity second = mirrored();
    c.second(second);
    const std::vector<std::string> paths = {first, c.secondPath};
    const std::vector<FileIdentity> files = {original(), second};
    EXPECT_EQ(OneFile(first, files[0], c.secondPath, files[1], folders), c.oneFile);
    EXPECT_EQ(OneFile(c.secondPath, files[1], first, files[0], folders), c.oneFile);
    EXPECT_EQ(OneInode(files[0], files[1]), c.oneInode);
    // The search keeps the first path of a file, whichever comes first.
    for (const bool reversed : {false, true}) {
      const std::size_t a = reversed ? 1 : 0;
      const std::size_t b = 1 - a;
      const std::vector<std::size_t> later = LaterPathsOfOneEntry(
          2, [&](std::size_t k) -> std::string_view { return paths[k == 0 ? a : b]; },
          [&](std::size_t k) -> const FileIdentity& { return files[k == 0 ? a : b]; }, folders);
      EXPECT_EQ(later, c.oneFile ? std::vector<std::size_t>{1} : std::vector<std::size_t>{});
      const std::vector<std::size_t> firsts =
          FirstOfEachInode(2, [&](std::size_t k) { return files[k == 0 ? a : b]; });
      EXPECT_EQ(firsts, (std::vector<std::size_t>{0, c.oneInode ? 0u : 1u}));
    }
  }
}

TEST(SameEntryTest, AMirrorOfHardLinksLeavesTheNamesOfTheFirstPathsAndNothingElse) {
  // orig/a and orig/b are two names of one inode; mirror/ shows both; other/ holds a file of the
  // same inode number on a third device, which is another file.
  FileIdentity other = original();
  other.device = 3;
  other.changed += 1;
  FileIdentity linked = original();
  linked.links = 2;
  FileIdentity linkedMirror = mirrored();
  linkedMirror.links = 2;
  struct Order {
    std::vector<std::string> paths;
    std::vector<FileIdentity> files;
    std::vector<std::size_t> later;
    std::vector<std::size_t> firstOf;  // the path that stays for each
  };
  const Order orders[] = {
      {{"/orig/a", "/mirror/a", "/other/a", "/orig/b", "/mirror/b"},
       {linked, linkedMirror, other, linked, linkedMirror},
       {1, 4},
       {0, 0}},
      {{"/mirror/b", "/orig/a", "/mirror/a", "/orig/b", "/other/a"},
       {linkedMirror, linked, linkedMirror, linked, other},
       {1, 3},
       {0, 0}},
      {{"/orig/a", "/other/a", "/link/a", "/orig/a"},
       {original(), other, original(), original()},
       {2, 3},
       {0, 0}},
  };
  ScriptedFolders folders;
  folders.sameFolderAs["/link"] = "/orig";
  for (const Order& o : orders) {
    std::vector<std::size_t> firstOf;
    const std::vector<std::size_t> later = LaterPathsOfOneEntry(
        o.paths.size(), [&](std::size_t k) -> std::string_view { return o.paths[k]; },
        [&](std::size_t k) -> const FileIdentity& { return o.files[k]; }, folders, &firstOf);
    EXPECT_EQ(later, o.later) << o.paths[0];
    EXPECT_EQ(firstOf, o.firstOf) << o.paths[0];
  }
}

// A content group's rows with these identities.
TResultRows contentRows(const std::vector<std::pair<std::string, FileIdentity>>& files) {
  TResultRows rows;
  rows.RunMode = smContentMatch;
  for (const auto& [path, identity] : files) {
    TResultRow row;
    row.FilePath = path;
    row.DataNo = 1;
    row.Identity = identity;
    rows.Add(row);
  }
  return rows;
}

TEST(SameEntryTest, AFileAndItsMirrorHoldTheirBytesOnceInTheTotalsAndFreeNothing) {
  FileIdentity copy = original();
  copy.inode = 99;
  copy.size = 30;
  TResultRows rows = contentRows({{"/orig/a", original()}, {"/mirror/a", mirrored()}, {"/copy/a", copy}});
  for (std::size_t row = 0; row < rows.Count(); ++row)
    rows.SetChecked(row, true);
  EXPECT_EQ(rows.CheckedBytes(), 130) << "the mirror's row adds no bytes";
  rows.SetChecked(0, false);
  EXPECT_EQ(rows.CheckedBytes(), 130) << "the mirror's row still holds them";
  rows.SetChecked(1, false);
  EXPECT_EQ(rows.CheckedBytes(), 30);
  EXPECT_EQ(BytesFreedByKeepingOne(rows, *GroupRows(rows)), 30) << "keeping the file frees the copy's bytes";
}

}  // namespace
}  // namespace ombrell
