// The folders a cleanup left empty: only those on the way up from a file it took to the folder the
// file came from, never that folder, never a protected one, only where nothing else is left.
#include "engine/EmptiedFolders.h"

#include <gtest/gtest.h>

#include "engine/FolderSet.h"
#include "platform/core/PathInfo.h"
#include "tests/support/TempDir.h"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace ombrell {
namespace {

// The folders as a script: each folder's names now; a folder not in the script cannot be read.
class ScriptedListing : public TFolderListing {
 public:
  // A folder outside the script gives nullopt and leaves the identity untouched. For the others
  // the identity comes from a hash of the path, so asking twice about one folder gives the same
  // answer.
  std::optional<std::vector<std::string>> NamesIn(const std::string& folder,
                                                  FolderIdentity& identity) override {
    const auto found = names.find(folder);
    if (found == names.end()) return std::nullopt;
    identity = FolderIdentity{9, std::hash<std::string>{}(folder)};
    return found->second;
  }
  std::map<std::string, std::vector<std::string>> names;
};

TEST(EmptiedFolders, OnlyFoldersTheActLeftWithNothingButSuchFoldersBelowTheirRoot) {
  // The names are what is left after the files were taken, so a taken file is not among them: /d/a
  // is scripted as empty although f came from it.
  struct Case {
    const char* name;
    std::vector<TTakenFile> taken;
    std::map<std::string, std::vector<std::string>> names;
    std::vector<std::string> expected;
  };
  // In the chain, /d/a/b/c has no names left, so /d/a/b, which lists only c, counts as emptied
  // too, and then /d/a does. The climb ends below the root /d. Where /d/a also lists c, a folder
  // no file was taken from, the climb ends at /d/a/b.
  const Case cases[] = {
      {"the file's folder", {{"/d/a/f", "/d"}}, {{"/d/a", {}}, {"/d", {"a"}}}, {"/d/a"}},
      {"a chain of folders, the deepest first",
       {{"/d/a/b/c/f", "/d"}},
       {{"/d/a/b/c", {}}, {"/d/a/b", {"c"}}, {"/d/a", {"b"}}},
       {"/d/a/b/c", "/d/a/b", "/d/a"}},
      {"a folder with a file left", {{"/d/a/f", "/d"}}, {{"/d/a", {"g"}}}, {}},
      {"a folder beside that keeps its own",
       {{"/d/a/b/f", "/d"}},
       {{"/d/a/b", {}}, {"/d/a", {"b", "c"}}, {"/d/a/c", {}}},
       {"/d/a/b"}},
      {"two files of one folder, the root given with its delimiter",
       {{"/d/a/f", "/d/"}, {"/d/a/g", "/d/"}},
       {{"/d/a", {}}},
       {"/d/a"}},
      {"the folder the files came from never", {{"/d/f", "/d"}}, {{"/d", {}}}, {}},
      {"a file given by its own name takes no folder", {{"/x/y/f", ""}}, {{"/x/y", {}}, {"/x", {"y"}}}, {}},
      {"a folder that cannot be read is left, and so is the one above",
       {{"/d/a/b/f", "/d"}},
       {{"/d/a", {"b"}}},
       {}},
      {"a name alike in part is another folder", {{"/d/abc/f", "/d/a"}}, {{"/d/abc", {}}}, {}},
      {"files of folders one inside the other, each up to its own",
       {{"/d/a/b/f", "/d/a"}, {"/d/a/b/g", "/d"}},
       {{"/d/a/b", {}}, {"/d/a", {"b"}}},
       {"/d/a/b", "/d/a"}},
      {"folders of two roots side by side",
       {{"/d/a/f", "/d"}, {"/e/b/f", "/e"}},
       {{"/d/a", {}}, {"/e/b", {}}},
       {"/d/a", "/e/b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedListing listing;
    listing.names = c.names;
    std::vector<std::string> found;
    for (const TEmptiedFolder& folder : EmptiedFolders(c.taken, {}, listing))
      found.push_back(folder.path);
    // Vectors are compared, so the order counts as well: a folder must come before the one that
    // holds it.
    EXPECT_EQ(found, c.expected);
  }
}

TEST(EmptiedFolders, AProtectedFolderAndEveryFolderInItStay) {
  ScriptedListing listing;
  // Both q and p would count as emptied without the protection. The folder p2 only begins with the
  // same letters as p, so it must still be reported.
  listing.names = {{"/d/p/q", {}}, {"/d/p", {"q"}}, {"/d/a", {}}, {"/d/p2", {}}};
  const TFolderSet protectedFolders({"/d/p"});
  const auto isProtected = [&](const std::string& folder) {
    return protectedFolders.Covers(WithTrailingDelimiter(folder));
  };
  std::vector<std::string> found;
  for (const TEmptiedFolder& folder :
       EmptiedFolders({{"/d/p/q/f", "/d"}, {"/d/a/f", "/d"}, {"/d/p2/f", "/d"}}, isProtected, listing))
    found.push_back(folder.path);
  EXPECT_EQ(found, (std::vector<std::string>{"/d/a", "/d/p2"}));
}

// The listing gives bare names, not paths. A link is refused even though its target can be listed,
// so a climb never takes a link for the folder behind it; a plain file is refused too.
TEST(EmptiedFolders, TheDiskListingTellsAFolderFromALinkToOne) {
  test::TempDir dir;
  dir.writeFile("a/x");
  std::filesystem::create_directory_symlink(dir / "a", dir / "link");
  TDiskFolderListing disk;
  FolderIdentity identity;
  EXPECT_EQ(disk.NamesIn(dir / "a", identity), std::vector<std::string>{"x"});
  // This has to be checked before the next call, because the calls below are handed the same
  // identity variable.
  EXPECT_EQ(identity, CurrentFolderIdentity(dir / "a"));
  EXPECT_FALSE(disk.NamesIn(dir / "link", identity));
  EXPECT_FALSE(disk.NamesIn(dir / "a/x", identity));
}

}  // namespace
}  // namespace ombrell
