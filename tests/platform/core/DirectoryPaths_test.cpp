/*
 * Checks how paths are made absolute, split, joined, looked up and matched against wildcards. The
 * functions that work on text alone run through tables of cases, and a failure prints the case.
 * Look-ups use real files and links in a temporary folder. Tests of relative paths change the
 * current folder of the whole process, so they collect their results, restore the folder and only
 * then compare.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/core/PathInfo.h"
#include "platform/core/PathPattern.h"
#include "tests/support/TempDir.h"

namespace ombrell {
namespace {

namespace fs = std::filesystem;

struct AbsoluteCase {
  const char* path;
  const char* absolute;
};

TEST(DirectoryPaths, AbsolutePathIsLexicalAndKeepsATrailingDelimiter) {
  // A delimiter at the end survives, but a final "." or ".." goes together with the delimiter
  // before it: "/a/b/" stays, while "/a/./b/." becomes "/a/b". Going up from the root stays at the
  // root, and an empty path stays empty instead of becoming the current folder.
  const AbsoluteCase cases[] = {
      {"/", "/"},           {"/a/b", "/a/b"},
      {"/a/b/", "/a/b/"},   {"//a///b", "/a/b"},
      {"/a/./b/.", "/a/b"}, {"/a/b/../c", "/a/c"},
      {"/a/b/..", "/a"},    {"/../..", "/"},
      {"/a/../", "/"},      {"", ""},
  };
  for (const AbsoluteCase& c : cases)
    EXPECT_EQ(AbsolutePath(c.path), c.absolute) << c.path;
}

// A long path is told apart from its absolute form eight bytes at a time: a doubled delimiter or a
// "." or ".." part is found wherever it falls against those words, and a clean path is kept as is.
TEST(DirectoryPaths, LongPathsAreMadeAbsoluteWhereverTheOddPartFalls) {
  // Forty parts of two bytes make 80 bytes, which is ten whole words.
  std::string clean;
  for (int i = 0; i < 40; ++i)
    clean += "/d";
  EXPECT_EQ(AbsolutePath(clean), clean);
  EXPECT_EQ(AbsolutePath(clean + "/"), clean + "/");
  // These parts merely begin with or contain dots; they are ordinary names and must not be taken
  // for "." or "..".
  EXPECT_EQ(AbsolutePath(clean + "/.x/a.b/..c"), clean + "/.x/a.b/..c");
  // A first part of 1 to 16 bytes puts what follows it at every place within a word.
  for (std::size_t first = 1; first <= 16; ++first) {
    // The head is 2 to 17 bytes long. With six x's it has 7, so the doubled delimiter falls on
    // bytes 7 and 8, across the border of two words.
    const std::string head = "/" + std::string(first, 'x');
    const std::string expected = head + clean;
    EXPECT_EQ(AbsolutePath(head + "/" + clean), expected) << "doubled after " << first;
    EXPECT_EQ(AbsolutePath(head + "/." + clean), expected) << "\".\" after " << first;
    // The added "d" is cancelled by the ".." after it, so the result is the same as for the other
    // two forms.
    EXPECT_EQ(AbsolutePath(head + "/d/.." + clean), expected) << "\"..\" after " << first;
  }
  EXPECT_EQ(AbsolutePath(clean + "/."), clean);
  EXPECT_EQ(AbsolutePath(clean + "//"), clean + "/");
}

TEST(DirectoryPaths, RelativePathsAreMadeAgainstTheCurrentFolderWithoutResolvingLinks) {
  test::TempDir dir;
  dir.makeDir("real/sub");
  fs::create_symlink(dir / "real", dir / "alias");
  const fs::path cwd = fs::current_path();
  // The folder is entered through the link, but the system reports the resolved path, so the
  // results are expected under "real". This also needs dir.path() itself to be free of links.
  fs::current_path(dir / "alias");
  const std::string sub = AbsolutePath("sub");
  // "sub" and the first ".." cancel out, and the second ".." removes "real", which leaves the
  // temporary folder.
  const std::string up = AbsolutePath("sub/../..");
  fs::current_path(cwd);
  // The current folder as the system reports it; the relative parts are added lexically.
  EXPECT_EQ(sub, (fs::path(dir / "real") / "sub").string());
  EXPECT_EQ(up, dir.path());
}

TEST(DirectoryPaths, TrailingDelimiterAndLastPart) {
  EXPECT_EQ(WithTrailingDelimiter("/"), "/");
  EXPECT_EQ(WithTrailingDelimiter("/a"), "/a/");
  EXPECT_EQ(WithTrailingDelimiter("/a/"), "/a/");
  EXPECT_EQ(LastPathPart("/a/b.txt"), "b.txt");
  EXPECT_EQ(LastPathPart("/a/b/"), "b");
  EXPECT_EQ(LastPathPart("name"), "name");
  EXPECT_EQ(LastPathPart("/"), "/");
}

struct PartsCase {
  const char* path;
  const char* parent;
  const char* last;
};

// The two halves of a path, as the file operations, the trash and the window split it.
TEST(DirectoryPaths, ParentAndLastPart) {
  // A trailing delimiter does not make an empty last part: "/usr/bin/" splits into "/usr" and
  // "bin". The root is its own parent and its own last part, and a bare name has "." as its
  // parent.
  const PartsCase cases[] = {
      {"/usr/bin/ls", "/usr/bin", "ls"},
      {"/usr/bin/", "/usr", "bin"},
      {"/usr", "/", "usr"},
      {"/", "/", "/"},
      {"//", "/", "/"},
      {"ls", ".", "ls"},
      {"a/b", "a", "b"},
      {"a//b", "a", "b"},
      {"//x", "/", "x"},
      {"", ".", ""},
  };
  for (const PartsCase& c : cases) {
    EXPECT_EQ(ParentPath(c.path), c.parent) << c.path;
    EXPECT_EQ(LastPathPart(c.path), c.last) << c.path;
  }
}

struct JoinCase {
  const char* folder;
  const char* name;
  const char* joined;
};

TEST(DirectoryPaths, JoinPutsOneDelimiterBetween) {
  // An empty folder adds no delimiter, otherwise the relative "bin" would turn into "/bin". An
  // empty name still gets one, so "/usr" becomes "/usr/".
  const JoinCase cases[] = {
      {"/usr", "bin", "/usr/bin"}, {"/usr/", "bin", "/usr/bin"}, {"/", "bin", "/bin"},
      {"", "bin", "bin"},          {"/usr", "", "/usr/"},        {".", "a b", "./a b"},
  };
  for (const JoinCase& c : cases)
    EXPECT_EQ(JoinPath(c.folder, c.name), c.joined) << c.folder << " + " << c.name;
}

TEST(DirectoryPaths, PathFromTheCurrentFolderLeavesDotsToTheSystem) {
  test::TempDir dir;
  dir.makeDir("real/sub");
  const fs::path cwd = fs::current_path();
  fs::current_path(dir / "real");
  // Unlike AbsolutePath, this keeps "sub/..": if "sub" were a link, ".." would lead to the parent
  // of its target, and cutting both parts from the text would name another place.
  const std::string relative = PathFromCurrentFolder("sub/../x");
  fs::current_path(cwd);
  EXPECT_EQ(relative, dir.path() + "/real/sub/../x");
  EXPECT_EQ(PathFromCurrentFolder("/a/../b"), "/a/../b");
  EXPECT_EQ(PathFromCurrentFolder(""), "");
}

TEST(DirectoryPaths, LookupDoesNotFollowALinkUnlessAsked) {
  test::TempDir dir;
  dir.writeFile("target.txt", "12");
  fs::create_symlink(dir / "target.txt", dir / "link");
  DirectoryEntry entry;
  ASSERT_TRUE(LookupPath(dir / "link", entry));
  EXPECT_EQ(entry.kind, EntryKind::SymbolicLink);
  EXPECT_EQ(entry.name, "link");
  ASSERT_TRUE(LookupPath(dir / "link", entry, true));
  EXPECT_EQ(entry.kind, EntryKind::Regular);
  // Two bytes is the size of the target's content "12", which shows that the link was followed.
  EXPECT_EQ(entry.size, 2);
  EXPECT_FALSE(LookupPath(dir / "missing", entry));
  EXPECT_TRUE(PathExists(dir.path()));
  EXPECT_FALSE(PathExists(dir / "missing"));
}

TEST(DirectoryPaths, ATrailingDelimiterIsJudgedByTheEntryItself) {
  test::TempDir dir;
  dir.makeDir("real");
  fs::create_symlink(dir / "real", dir / "link");
  DirectoryEntry entry;
  // By POSIX rules a delimiter after a link's name makes even lstat follow it. The look-up must
  // therefore set the delimiters aside to report the link itself, and still report the folder when
  // asked to follow.
  for (const std::string& given : {dir / "link/", dir / "link//"}) {
    ASSERT_TRUE(LookupPath(given, entry)) << given;
    EXPECT_EQ(entry.kind, EntryKind::SymbolicLink) << given;
    EXPECT_EQ(entry.name, "link");
    ASSERT_TRUE(LookupPath(given, entry, true));
    EXPECT_EQ(entry.kind, EntryKind::Directory) << given;
  }
  ASSERT_TRUE(LookupPath(dir / "real/", entry));
  EXPECT_EQ(entry.kind, EntryKind::Directory);
  // The root consists of nothing but a delimiter, so dropping trailing ones must not leave an
  // empty path here.
  ASSERT_TRUE(LookupPath("/", entry));
  EXPECT_EQ(entry.kind, EntryKind::Directory);
  // A file named as a folder is still no folder.
  dir.writeFile("file", "x");
  EXPECT_FALSE(LookupPath(dir / "file/", entry));
}

struct PatternCase {
  const char* name;
  const char* pattern;
  bool matches;
};

TEST(DirectoryPaths, WildcardPatterns) {
  // Matching is case-sensitive and covers the whole name, and "*.*" also takes names without a
  // dot. For "abcbc" against "a*bc" the star must not settle for the first "bc": it has to take
  // "bc" so that the pattern's own "bc" meets the end. "abcb" has no such ending and fails. Bytes
  // that are not UTF-8 and line breaks are matched like others.
  const PatternCase cases[] = {
      {"readme", "*.*", true},
      {".profile", "*.*", true},
      {"a.txt", "*.txt", true},
      {"a.TXT", "*.txt", false},
      {"a.txt", "?.txt", true},
      {"ab.txt", "?.txt", false},
      {"abc", "a*c", true},
      {"ac", "a*c", true},
      {"abcbc", "a*bc", true},
      {"abcb", "a*bc", false},
      {"a*b", "a*b", true},
      {"", "*", true},
      {"", "?", false},
      {"x", "", false},
      {"aaaaaaaaab", "*a*a*a*b", true},
      {"\xff\xfe.txt", "*.txt", true},
      {"two\nlines", "two?lines", true},
  };
  for (const PatternCase& c : cases)
    EXPECT_EQ(MatchesPattern(c.name, c.pattern), c.matches) << c.name << " / " << c.pattern;
  EXPECT_TRUE(HasWildcard("a*"));
  EXPECT_TRUE(HasWildcard("?"));
  EXPECT_FALSE(HasWildcard("plain.txt"));
}

}  // namespace
}  // namespace ombrell
