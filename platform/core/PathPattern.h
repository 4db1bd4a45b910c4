#pragma once
// The one wildcard matcher of the program.
//
// In a pattern "*" stands for any run of characters and "?" for exactly one. In the shell's syntax
// also "[...]" stands for one character of a set ("[abc]", "[a-z]"; "[!a-z]" or "[^a-z]" for one
// outside it; a "]" first in the set is itself) and "\" makes the character after it stand for
// itself. There a character is one of the name as shown on screen: UTF-8, or code page 932 for a
// name that is not UTF-8 but reads as code page 932 (see DisplayText); in the searcher's syntax it
// is one byte. Case counts, as it does for names on Linux.
//
// Matched against a whole path, a pattern goes folder by folder: "*", "?" and a set never stand
// for the delimiter, and a part "**" alone between delimiters stands for any number of folders,
// none included.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ombrell {

class PathPattern {
 public:
  enum class Syntax : uint8_t {
    Wildcards,  // "*" and "?" over bytes, every other byte itself, "*.*" every name: the searcher's
    Shell,      // also sets and "\", over the characters as shown
  };

  explicit PathPattern(std::string_view pattern, Syntax syntax = Syntax::Shell);

  const std::string& Text() const { return text_; }
  // Whether the pattern holds the delimiter, and so names paths rather than names.
  bool HoldsDelimiter() const { return parts_.size() > 1; }

  // The whole of name matches.
  bool MatchesName(std::string_view name) const;
  // The whole of path matches, part by part.
  bool MatchesPath(std::string_view path) const;

  // The same for a text already as shown (ShownText): what to use when one name is matched
  // against many patterns. With the searcher's syntax, the raw bytes.
  bool MatchesShownName(std::string_view shown) const;
  bool MatchesShownPath(std::string_view shown) const;

  // The text the shell's syntax matches for raw bytes: the bytes themselves when they are UTF-8,
  // else their text as shown, in UTF-8, kept in buffer.
  static std::string_view ShownText(std::string_view raw, std::string& buffer);

  // The bytes every text it matches begins with, and those it ends with (of a name pattern; a path
  // pattern's end is that of its last part).
  std::string_view LiteralPrefix() const { return prefix_; }
  std::string_view LiteralSuffix() const { return parts_.back().suffix; }

 private:
  struct Token {
    enum class Kind : uint8_t { Literal, One, Run, Set };
    explicit Token(Kind k) : kind(k) {}
    Kind kind;
    std::string literal;                                // its bytes
    std::vector<std::pair<char32_t, char32_t>> ranges;  // a set's, first and last code point
    bool negated = false;
  };
  struct Part {
    std::vector<Token> tokens;
    bool anyFolders = false;  // "**": any number of folders
    std::string suffix;       // the literal bytes every match ends with
    std::string required;     // the longest literal bytes every match holds
  };

  Part Compile(std::string_view part) const;
  void FindPrefix();
  std::size_t ReadSet(std::string_view part, std::size_t open, Token& set) const;
  bool MatchesPart(const Part& part, std::string_view text) const;
  bool MatchesParts(const std::vector<std::string_view>& texts) const;
  std::size_t StepOne(std::string_view text, std::size_t at) const;
  bool InSet(const Token& set, std::string_view text, std::size_t at, std::size_t& length) const;

  std::string text_;
  Syntax syntax_;
  std::vector<Part> parts_;  // split at the delimiter; one part for a name pattern
  bool anyFolders_ = false;  // some part is "**"
  std::string prefix_;
};

// Many patterns matched against one text at a time: only those that can match its first or its
// last byte are tried, so that twenty patterns cost a name about what two do.
class PathPatternSet {
 public:
  void Add(PathPattern pattern);
  bool Empty() const { return patterns_.empty(); }
  // Whether some pattern matches the name, given as shown (see ShownText); path patterns as
  // MatchesShownPath.
  bool MatchesShownName(std::string_view shown) const;
  bool MatchesShownPath(std::string_view shown) const;
  // Whether some pattern may match the path base + name (raw bytes): false only when none can,
  // by what the path begins with.
  bool MayMatchPath(std::string_view base, std::string_view name) const;

 private:
  std::vector<PathPattern> patterns_;
  std::vector<uint32_t> byLast_[256];   // the patterns whose matches end with that byte
  std::vector<uint32_t> byFirst_[256];  // those with no such end that begin with that byte
  std::vector<uint32_t> always_;        // the others
};

// Whether a searcher's name holds "*" or "?".
bool HasWildcard(std::string_view pattern);
// The searcher's matching of an entry name, in its syntax.
bool MatchesPattern(std::string_view name, std::string_view pattern);

}  // namespace ombrell
