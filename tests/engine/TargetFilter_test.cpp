// What the target list leaves out: the files and folders given, and those an expansion finds,
// where a folder left out is never opened.
#include "engine/TargetFilter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

#include "platform/core/DirectoryReader.h"
#include "tests/support/TempDir.h"

namespace ombrell {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

TEST(TargetFilter, ListsAsTyped) {
  // The ASCII, ideographic and full-width commas all separate. Blanks around an entry and empty
  // entries go, a repeated entry is kept only at its first place, and dots and stars stay as
  // typed.
  EXPECT_THAT(ExtensionList(" jpg, .PNG ,,*.gif、ｊｐｅｇ，jpg "),
              ElementsAre("jpg", ".PNG", "*.gif", "ｊｐｅｇ"));
  EXPECT_THAT(ExtensionList(""), IsEmpty());
  // Both line endings are taken; blank lines and the blanks around a pattern are dropped.
  EXPECT_THAT(PatternLines("*.tmp\r\n\n  Thumbs.db \n/home/u/cache/**\n"),
              ElementsAre("*.tmp", "Thumbs.db", "/home/u/cache/**"));
}

struct FileCase {
  const char* path;
  int64_t size;
  bool taken;
};

TEST(TargetFilter, FilesByPatternSizeAndExtension) {
  TFilterChoices choices;
  choices.patterns = {"*.tmp", "~*", "/data/old/*.jpg"};
  choices.minSize = 10;
  choices.maxSize = 1000;
  // The three ways of writing an extension: bare, with its dot, and as a pattern. Each has to
  // match the same kind of name.
  choices.onlyExtensions = {"jpg", ".PNG", "*.写真"};
  choices.skipExtensions = {"png"};  // leaving out wins over taking only
  const TTargetFilter filter(choices);
  // A pattern without a slash is held against the name, so "~*" refuses /data/~a.jpg; one with a
  // slash is held against the whole path.
  const FileCase cases[] = {
      {"/data/a.jpg", 100, true},         {"/data/a.JPG", 100, true},  // case does not count
      {"/data/a.jpg", 9, false},          {"/data/a.jpg", 10, true},   // both bounds taken
      {"/data/a.jpg", 1000, true},        {"/data/a.jpg", 1001, false},
      {"/data/a.jpg", -1, true},  // size not known: not held against it
      {"/data/a.gif", 100, false},        {"/data/a.png", 100, false},
      {"/data/README", 100, false},  // no extension: not among those taken
      {"/data/b.写真", 100, true},        {"/data/~a.jpg", 100, false},
      {"/data/a.jpg.tmp", 100, false},    {"/data/old/a.jpg", 100, false},
      {"/data/old/sub/a.jpg", 100, true},  // "*" stays within its folder
  };
  for (const FileCase& c : cases)
    EXPECT_EQ(filter.TakesFile(c.path, c.size), c.taken) << c.path << " " << c.size;
  // The fields are filled by position, so adding or moving one in TFilterChoices changes what this
  // line sets.
  const TTargetFilter full = TTargetFilter(TFilterChoices{{}, {}, false, {}, {}, {"ｊｐｅｇ"}, {}});
  EXPECT_TRUE(full.TakesFile("/x/a.ＪＰＥＧ", 1)) << "full-width letters fold too";
  EXPECT_TRUE(TTargetFilter().TakesFile("/x/.profile", 0)) << "nothing chosen: every file";
}

// lib/, with lib/cache left out, also reached through the link alias/ -> lib/.
class FilteredTree : public ::testing::Test {
 protected:
  // The cache folder is left out by its path and node_modules by a pattern on its name; .git is
  // listed in neither. Tests may change the choices before they build a filter from them.
  void SetUp() override {
    for (const char* file : {"lib/a.txt", "lib/cache/c.txt", "lib/cache/deep/d.txt", "lib/keep/k.txt",
                             "lib/node_modules/m.txt", "lib/.git/g.txt", "lib/x.tmp"})
      dir.writeFile(file);
    fs::create_directory_symlink(dir / "lib", dir / "alias");
    choices.excludedFolders = {dir / "lib/cache"};
    choices.patterns = {"node_modules", "*.tmp"};
  }

  std::vector<std::string> expand(const std::string& folder, const TTargetFilter& filter, int64_t& leftOut) {
    std::vector<std::string> found;
    ExpandThroughFilter(
        folder, filter, TFindFile(),
        [&found, this](const std::string& FileName, const std::string& Path, TSearchRec, bool&) {
          // Path already ends in a slash. The scratch folder and the slash after it are cut off,
          // so "/tmp/x/lib/a.txt" under "/tmp/x" becomes "lib/a.txt".
          found.push_back((Path + FileName).substr(dir.path().size() + 1));
        },
        leftOut);
    // A folder's entries come in no fixed order, and ElementsAre compares in order.
    std::sort(found.begin(), found.end());
    return found;
  }

  test::TempDir dir;
  TFilterChoices choices;
};

TEST_F(FilteredTree, AnExpansionLeavesOutFoldersAndFilesAndCountsTheFiles) {
  std::mutex mutex;
  std::vector<std::string> opened;
  SetFolderOpenHook([&](std::string_view pathOrName) {
    // The lock lets the hook be called from more than one thread.
    std::lock_guard lock(mutex);
    opened.emplace_back(pathOrName);
  });
  int64_t leftOut = 0;
  const TTargetFilter filter(choices);
  EXPECT_THAT(expand(dir / "lib", filter, leftOut), ElementsAre("lib/a.txt", "lib/keep/k.txt"));
  EXPECT_EQ(leftOut, 1) << "x.tmp; the files of folders not gone into are not known";
  // The same folder left out by the path through the link, whichever path it was chosen by.
  EXPECT_THAT(expand(dir / "alias", filter, leftOut), ElementsAre("alias/a.txt", "alias/keep/k.txt"));
  // Chosen through the link and expanded through the real path: the reverse of the expansion
  // before.
  choices.excludedFolders = {dir / "alias/cache"};
  EXPECT_THAT(expand(dir / "lib", TTargetFilter(choices), leftOut),
              ElementsAre("lib/a.txt", "lib/keep/k.txt"));
  // The hook refers to locals of this test and must be gone before they are. The checks above are
  // EXPECTs, so a failure there does not skip this line.
  SetFolderOpenHook({});
  for (const std::string& name : opened) {
    EXPECT_EQ(name.find("cache"), std::string::npos) << name;
    EXPECT_EQ(name.find("node_modules"), std::string::npos) << name;
    EXPECT_EQ(name.find(".git"), std::string::npos) << name;
  }

  // Hidden folders are now entered, and without patterns node_modules and x.tmp come back. The
  // cache folder is still excluded, so its files stay away.
  choices.hiddenFolders = true;
  choices.patterns.clear();
  EXPECT_THAT(
      expand(dir / "lib", TTargetFilter(choices), leftOut),
      ElementsAre("lib/.git/g.txt", "lib/a.txt", "lib/keep/k.txt", "lib/node_modules/m.txt", "lib/x.tmp"));
  EXPECT_THAT(expand(dir / "lib", TTargetFilter(), leftOut),
              ElementsAre("lib/a.txt", "lib/cache/c.txt", "lib/cache/deep/d.txt", "lib/keep/k.txt",
                          "lib/node_modules/m.txt", "lib/x.tmp"))
      << "nothing chosen: as the list always was, without hidden folders";
}

TEST_F(FilteredTree, FoldersAndFilesGivenInAFolderLeftOut) {
  const TTargetFilter filter(choices);
  struct Case {
    std::string path;
    bool folder;
    bool taken;
  };
  // A path inside a folder left out is refused at any depth, with or without a trailing slash.
  // c.txt matches no pattern itself: it is refused for the folder it lies in.
  const Case cases[] = {
      {dir / "lib", true, true},
      {dir / "lib/cache", true, false},
      {dir / "lib/cache/", true, false},
      {dir / "lib/cache/deep", true, false},
      {dir / "alias/cache/deep", true, false},  // through the link
      {dir / "lib/node_modules", true, false},
      {dir / "lib/.git", true, true},  // a hidden folder given is taken as it always was
      {dir / "lib/cache/c.txt", false, false},
      {dir / "alias/cache/c.txt", false, false},
      {dir / "lib/keep/k.txt", false, true},
      {dir / "lib/x.tmp", false, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.folder ? filter.TakesFolder(c.path) : filter.TakesGivenFile(c.path), c.taken) << c.path;
}

TEST_F(FilteredTree, SizesAreLookedUpOnlyWhereTheBoundsNeedThem) {
  dir.writeFile("lib/big.txt", std::string(2000, 'x'));
  // Drops the folder and the patterns set up by the fixture, so that the size bound alone decides.
  choices = {};
  choices.maxSize = 1000;
  int64_t leftOut = 0;
  EXPECT_THAT(expand(dir / "lib", TTargetFilter(choices), leftOut),
              UnorderedElementsAre("lib/a.txt", "lib/cache/c.txt", "lib/cache/deep/d.txt", "lib/keep/k.txt",
                                   "lib/node_modules/m.txt", "lib/x.tmp"));
  // Only big.txt, at 2000 bytes, is over the bound of 1000.
  EXPECT_EQ(leftOut, 1);
  // No size is passed in, so the filter has to look it up on disk.
  EXPECT_FALSE(TTargetFilter(choices).TakesGivenFile(dir / "lib/big.txt"));
  EXPECT_TRUE(TTargetFilter(choices).TakesGivenFile(dir / "lib/a.txt"));
}

}  // namespace
}  // namespace ombrell
