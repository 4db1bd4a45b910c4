#include "platform/core/PathPattern.h"

#include <gtest/gtest.h>

namespace ombrell {
namespace {

// "表示.txt" in code page 932: the trail byte of 表 is the byte of "\", and neither half is UTF-8.
constexpr const char* kCp932Name = "\x95\x5c\x8e\xa6.txt";

struct MatchCase {
  const char* pattern;
  const char* text;
  bool matches;
};

TEST(PathPattern, NamePatternsInTheShellsSyntax) {
  const MatchCase cases[] = {
      {"*.tmp", "a.tmp", true},
      {"*.tmp", "a.tmp.bak", false},
      {"*.tmp", "a.TMP", false},  // case counts
      {"a*b*c", "axxbyyc", true},
      {"a*b*c", "axxcyyb", false},
      {"*a*a*b", "aaaaaaaaab", true},
      {"?", "日", true},  // one character, not one byte
      {"??", "日", false},
      {"", "", true},
      {"", "x", false},
      // A dot name is a name like any other: "*" and "?" stand for its dot too.
      {"*", ".DS_Store", true},
      {"?DS_Store", ".DS_Store", true},
      {".*", ".git", true},
      {".*", "git", false},
      // Sets.
      {"[abc].txt", "b.txt", true},
      {"[abc].txt", "d.txt", false},
      {"[a-c]x", "bx", true},
      {"[a-c]x", "dx", false},
      {"[!a-c]x", "dx", true},
      {"[!a-c]x", "ax", false},
      {"[^a]", "b", true},
      {"[]]", "]", true},
      {"[!]]", "]", false},
      {"[!]]", "a", true},
      {"[あ-お]", "う", true},  // ranges by code point
      {"[あ-お]", "か", false},
      {"[a-", "[a-", true},  // never closed: the bracket is itself
      {"a[b", "a[b", true},
      {"[ab", "a", false},
      // Escapes.
      {"\\*", "*", true},
      {"\\*", "a", false},
      {"\\[a]", "[a]", true},
      {"[\\]]", "]", true},
      {"a\\", "a\\", true},
      // A name in code page 932 is matched as shown: two characters and ".txt".
      {"??.txt", kCp932Name, true},
      {"???.txt", kCp932Name, false},
      {"表*", kCp932Name, true},
      {"[表]示.txt", kCp932Name, true},
      {"*\\\\*", kCp932Name, false},  // the trail byte is no backslash of the name as shown
  };
  for (const MatchCase& c : cases) {
    const PathPattern pattern(c.pattern);
    EXPECT_FALSE(pattern.HoldsDelimiter()) << c.pattern;
    EXPECT_EQ(pattern.MatchesName(c.text), c.matches) << c.pattern << " / " << c.text;
  }
}

TEST(PathPattern, PathPatternsGoFolderByFolder) {
  const std::string cp932Path = std::string("/x/") + kCp932Name;
  const MatchCase cases[] = {
      {"/home/*/tmp", "/home/u/tmp", true},
      {"/home/*/tmp", "/home/u/v/tmp", false},  // "*" never stands for the delimiter
      {"/home/u/tmp", "/home/u/tmp", true},
      {"/home/u/tmp", "/home/u/tmp2", false},
      {"/a?b", "/a/b", false},
      {"/a/b?", "/a/b/", false},
      {"/home/**/tmp", "/home/tmp", true},  // "**": any number of folders, none included
      {"/home/**/tmp", "/home/u/v/w/tmp", true},
      {"/home/**/tmp", "/home/u/tmpx", false},
      {"**/build", "/a/b/build", true},
      {"**/build", "/a/b/build/x", false},
      {"/data/**", "/data/a/b", true},
      {"*/build", "/build", true},  // "*" stands for the empty part before the first delimiter
      {"*/build", "/a/build", false},
      {"/home/u/*.log", "/home/u/a.log", true},
      {"/home/u/*.log", "/home/u/sub/a.log", false},
      {"/写真/[0-9]*/*.jpg", "/写真/2024/a.jpg", true},
      {"/写真/[0-9]*/*.jpg", "/写真/旅行/a.jpg", false},
      {"/x/??.txt", cp932Path.c_str(), true},
  };
  for (const MatchCase& c : cases) {
    const PathPattern pattern(c.pattern);
    EXPECT_TRUE(pattern.HoldsDelimiter()) << c.pattern;
    EXPECT_EQ(pattern.MatchesPath(c.text), c.matches) << c.pattern << " / " << c.text;
  }
}

TEST(PathPattern, TheSearchersSyntaxGoesByBytesWithoutSetsOrEscapes) {
  const MatchCase cases[] = {
      {"*.*", ".profile", true},   {"*.*", "readme", true},      {"?", "日", false},
      {"???", "日", true},         {"[a]", "a", false},          {"[a]", "[a]", true},
      {"a\\*", "a\\xyz", true},    {"a?c", "a/c", true},         {"*.txt", "\xff\xfe.txt", true},
      {"\xff?", "\xff\x01", true}, {"\xff?", "\xfe\x01", false},
  };
  for (const MatchCase& c : cases) {
    EXPECT_EQ(PathPattern(c.pattern, PathPattern::Syntax::Wildcards).MatchesName(c.text), c.matches)
        << c.pattern << " / " << c.text;
    EXPECT_EQ(MatchesPattern(c.text, c.pattern), c.matches) << c.pattern << " / " << c.text;
  }
}

TEST(PathPattern, ASetOfPatternsMatchesWhatAnyOfThemMatches) {
  PathPatternSet set;
  for (const char* pattern : {"*.tmp", "~*", "*.log.[0-9]", "a*b", "[xy]*", "Thumbs.db", "??"})
    set.Add(PathPattern(pattern));
  const std::pair<const char*, bool> names[] = {
      {"a.tmp", true}, {"~a", true},  {"a.log.3", true},   {"a.log.x", false},    {"axxb", true},
      {"axxc", false}, {"yzz", true}, {"Thumbs.db", true}, {"Thumbs.dbx", false}, {"zz", true},
      {"zzz", false},  {"", false},   {"b.tmpx", false},
  };
  for (const auto& [name, matches] : names)
    EXPECT_EQ(set.MatchesShownName(name), matches) << name;
  PathPatternSet paths;
  paths.Add(PathPattern("/home/*/cache/**"));
  EXPECT_TRUE(paths.MatchesShownPath("/home/u/cache/x"));
  EXPECT_TRUE(paths.MayMatchPath("/home/u/", "x"));
  EXPECT_TRUE(paths.MayMatchPath("/ho", "me"));
  EXPECT_FALSE(paths.MayMatchPath("/data/home/", "x")) << "it begins otherwise";
  EXPECT_TRUE(paths.MayMatchPath("\x95\x5c/", "x")) << "not ASCII: not ruled out by its bytes";
}

TEST(PathPattern, APatternNotInUtf8IsReadAsShown) {
  // "表*" typed in code page 932 on the command line matches the same names as in UTF-8.
  const PathPattern pattern("\x95\x5c*");
  EXPECT_EQ(pattern.Text(), "表*");
  EXPECT_TRUE(pattern.MatchesName(kCp932Name));
  EXPECT_TRUE(pattern.MatchesName("表.txt"));
}

}  // namespace
}  // namespace ombrell
