/*
 * Compiles a pattern once, in the constructor, into one token list per part, and then matches
 * texts against those lists. In the shell's syntax pattern and text are compared in the form
 * ShownText gives; the searcher's syntax keeps raw bytes and a single part. One part is matched by
 * going back to its latest run, a path pattern with "**" by a table over parts and folders. The
 * set files each pattern under one byte its matches must have, so that a name is tried against few
 * of them, and can rule out a path by its beginning alone.
 */
#include "platform/core/PathPattern.h"

#include <QByteArrayView>

#include "platform/core/DisplayText.h"
#include "platform/core/Paths.h"

namespace ombrell {

namespace {

// The length of the UTF-8 character that begins with lead (the text is valid UTF-8).
std::size_t Utf8Length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

// Joins the low bits of the lead byte with six from each byte after it: C3 A9 gives 3 << 6 | 0x29,
// which is 0xE9.
char32_t DecodeUtf8(std::string_view text, std::size_t at, std::size_t& length) {
  const auto byte = [&text, at](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  // A character cut short by the end of the text is read from the bytes left, so nothing past the
  // end is touched.
  length = std::min(Utf8Length(byte(0)), text.size() - at);
  switch (length) {
    case 1:
      return byte(0);
    case 2:
      return (char32_t{byte(0)} & 0x1F) << 6 | (byte(1) & 0x3F);
    case 3:
      return (char32_t{byte(0)} & 0x0F) << 12 | (char32_t{byte(1)} & 0x3F) << 6 | (byte(2) & 0x3F);
    default:
      return (char32_t{byte(0)} & 0x07) << 18 | (char32_t{byte(1)} & 0x3F) << 12 |
             (char32_t{byte(2)} & 0x3F) << 6 | (byte(3) & 0x3F);
  }
}

bool IsAscii(std::string_view text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// Gives one part more than there are delimiters: "/a" becomes "" and "a", and an empty text one
// empty part, so parts_ always has a front and a back. The parts are views into text.
std::vector<std::string_view> SplitAtDelimiter(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t begin = 0;
  for (;;) {
    const std::size_t end = text.find(kPathDelimiterChar, begin);
    parts.push_back(text.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin));
    if (end == std::string_view::npos) return parts;
    begin = end + 1;
  }
}

}  // namespace

PathPattern::PathPattern(std::string_view pattern, Syntax syntax) : syntax_(syntax) {
  if (syntax == Syntax::Wildcards) {
    text_ = pattern;
    // Only the matching takes "*.*" as "*", so that a name without a dot matches too; Text() still
    // gives "*.*".
    parts_.push_back(Compile(pattern == "*.*" ? std::string_view("*") : text_));
    FindPrefix();
    return;
  }
  std::string shown;
  text_ = ShownText(pattern, shown);
  for (const std::string_view part : SplitAtDelimiter(text_)) {
    parts_.push_back(Compile(part));
    anyFolders_ = anyFolders_ || parts_.back().anyFolders;
  }
  FindPrefix();
}

PathPattern::Part PathPattern::Compile(std::string_view text) const {
  Part part;
  const bool shell = syntax_ == Syntax::Shell;
  // Only a part that is "**" as a whole stands for folders; in "a**" the two stars become one run.
  if (shell && text == "**") {
    part.anyFolders = true;
    return part;
  }
  std::vector<Token>& tokens = part.tokens;
  // Neighbouring literal bytes are joined in one token, so that suffix and required come out as
  // long as they can.
  const auto literal = [&tokens](std::string_view bytes) {
    if (tokens.empty() || tokens.back().kind != Token::Kind::Literal)
      tokens.emplace_back(Token::Kind::Literal);
    tokens.back().literal.append(bytes);
  };
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '*') {
      if (tokens.empty() || tokens.back().kind != Token::Kind::Run) tokens.emplace_back(Token::Kind::Run);
      ++i;
    } else if (c == '?') {
      tokens.emplace_back(Token::Kind::One);
      ++i;
    } else if (shell && c == '[') {
      Token set(Token::Kind::Set);
      if (const std::size_t end = ReadSet(text, i, set)) {
        tokens.push_back(std::move(set));
        i = end;
      } else {
        literal("[");  // never closed: the bracket itself
        ++i;
      }
    } else if (shell && c == '\\' && i + 1 < text.size()) {
      // The whole character is taken, so that none of its later bytes is left over. A backslash
      // that ends the part is itself, also one just before a delimiter, as the pattern was split
      // first.
      const std::size_t length =
          std::min(Utf8Length(static_cast<unsigned char>(text[i + 1])), text.size() - i - 1);
      literal(text.substr(i + 1, length));
      i += 1 + length;
    } else {
      literal(text.substr(i, 1));
      ++i;
    }
  }
  // For "ab*c?def*.h" the suffix is ".h" and the longest literal "def"; both let MatchesPart
  // refuse a text without walking the tokens.
  if (!tokens.empty() && tokens.back().kind == Token::Kind::Literal) part.suffix = tokens.back().literal;
  for (const Token& token : tokens)
    if (token.kind == Token::Kind::Literal && token.literal.size() > part.required.size())
      part.required = token.literal;
  return part;
}

// Reads the set that opens at text[open] into set; returns where it ends (past its "]"), or 0 when
// it is never closed.
std::size_t PathPattern::ReadSet(std::string_view text, std::size_t open, Token& set) const {
  std::size_t i = open + 1;
  if (i < text.size() && (text[i] == '!' || text[i] == '^')) {
    set.negated = true;
    ++i;
  }
  const auto member = [&text, &i](char32_t& point) {
    if (text[i] == '\\' && i + 1 < text.size()) ++i;
    std::size_t length = 0;
    point = DecodeUtf8(text, i, length);
    i += length;
  };
  bool first = true;
  while (i < text.size()) {
    if (text[i] == ']' && !first) return i + 1;
    first = false;
    char32_t low = 0;
    member(low);
    char32_t high = low;
    // A "-" just before the closing bracket is itself: "[a-]" holds "a" and "-". A range written
    // backwards, such as "[z-a]", holds nothing.
    if (i + 1 < text.size() && text[i] == '-' && text[i + 1] != ']') {
      ++i;
      member(high);
    }
    set.ranges.emplace_back(low, high);
  }
  // A set that closes ends past open, so 0 cannot be mistaken for an end; Compile then drops the
  // half-read set.
  return 0;
}

// One "?" takes both bytes of C3 A9 in the shell's syntax, but only the first in the searcher's.
// The callers make sure that at lies inside the text.
std::size_t PathPattern::StepOne(std::string_view text, std::size_t at) const {
  if (syntax_ == Syntax::Wildcards) return 1;
  return std::min(Utf8Length(static_cast<unsigned char>(text[at])), text.size() - at);
}

bool PathPattern::InSet(const Token& set, std::string_view text, std::size_t at, std::size_t& length) const {
  const char32_t point = DecodeUtf8(text, at, length);
  bool in = false;
  for (const auto& [low, high] : set.ranges)
    in = in || (low <= point && point <= high);
  return in != set.negated;
}

// Non-run tokens each take a fixed number of characters, so going back to the latest run and
// letting it take one character more is enough: no match is missed.
bool PathPattern::MatchesPart(const Part& part, std::string_view text) const {
  if (text.size() < part.suffix.size() || !text.ends_with(part.suffix)) return false;
  if (part.required.size() > part.suffix.size() && text.find(part.required) == std::string_view::npos)
    return false;
  const std::vector<Token>& tokens = part.tokens;
  std::size_t t = 0;
  std::size_t at = 0;
  std::size_t runToken = std::string_view::npos;
  std::size_t runEnd = 0;
  // Matching "a*bc" with "abxbc": the run starts empty at 1, "bc" fails there and at 2, and is
  // found at 3, which ends the text.
  for (;;) {
    if (t < tokens.size()) {
      const Token& token = tokens[t];
      bool taken = false;
      switch (token.kind) {
        case Token::Kind::Run:
          runToken = t++;
          runEnd = at;
          continue;
        case Token::Kind::Literal:
          taken = text.substr(at).starts_with(token.literal);
          if (taken) at += token.literal.size();
          break;
        case Token::Kind::One:
          taken = at < text.size();
          if (taken) at += StepOne(text, at);
          break;
        case Token::Kind::Set: {
          std::size_t length = 0;
          taken = at < text.size() && InSet(token, text, at, length);
          if (taken) at += length;
          break;
        }
      }
      if (taken) {
        ++t;
        continue;
      }
    } else if (at == text.size()) {
      return true;
    }
    // Reached when a token fails, and also when the tokens are used up with text left over: "*b"
    // takes the first "b" of "bb", then the run grows by one and the last "b" fits. Without a run,
    // or with one already at the end, nothing else can be tried.
    if (runToken == std::string_view::npos || runEnd >= text.size()) return false;
    runEnd += StepOne(text, runEnd);
    at = runEnd;
    t = runToken + 1;
  }
}

bool PathPattern::MatchesParts(const std::vector<std::string_view>& texts) const {
  const std::size_t parts = parts_.size();
  const std::size_t count = texts.size();
  // Without "**" each part stands for exactly one folder or name, so the counts must agree.
  if (!anyFolders_) {
    if (parts != count) return false;
    for (std::size_t i = 0; i < parts; ++i)
      if (!MatchesPart(parts_[i], texts[i])) return false;
    return true;
  }
  // matched[i * (count + 1) + j]: the parts from i on match the texts from j on.
  std::vector<uint8_t> matched((parts + 1) * (count + 1), 0);
  const auto at = [count, &matched](std::size_t i, std::size_t j) -> uint8_t& {
    return matched[i * (count + 1) + j];
  };
  at(parts, count) = 1;
  for (std::size_t i = parts; i-- > 0;) {
    for (std::size_t j = count + 1; j-- > 0;) {
      if (parts_[i].anyFolders)
        at(i, j) = at(i + 1, j) || (j < count && at(i, j + 1));
      else
        at(i, j) = j < count && at(i + 1, j + 1) && MatchesPart(parts_[i], texts[j]);
    }
  }
  return at(0, 0) != 0;
}

bool PathPattern::MatchesName(std::string_view name) const {
  if (syntax_ == Syntax::Wildcards) return MatchesPart(parts_.front(), name);
  std::string buffer;
  // The view may point into buffer, which therefore has to outlive the match.
  return MatchesShownName(ShownText(name, buffer));
}

bool PathPattern::MatchesPath(std::string_view path) const {
  std::string buffer;
  return MatchesShownPath(syntax_ == Syntax::Wildcards ? path : ShownText(path, buffer));
}

bool PathPattern::MatchesShownName(std::string_view shown) const {
  if (parts_.size() == 1) return MatchesPart(parts_.front(), shown);
  return MatchesParts({shown});
}

bool PathPattern::MatchesShownPath(std::string_view shown) const {
  return MatchesParts(SplitAtDelimiter(shown));
}

// The result is a view into raw or into buffer, so both must stay unchanged while it is used.
std::string_view PathPattern::ShownText(std::string_view raw, std::string& buffer) {
  // Most names are ASCII, which every reading shows as it is.
  if (IsAscii(raw) || QByteArrayView(raw.data(), static_cast<qsizetype>(raw.size())).isValidUtf8())
    return raw;
  buffer = DisplayText(raw).toStdString();
  return buffer;
}

void PathPattern::FindPrefix() {
  const Part& first = parts_.front();
  if (parts_.size() > 1) {
    // A path pattern: its text up to the first character that is not itself.
    prefix_ = text_.substr(0, text_.find_first_of(syntax_ == Syntax::Shell ? "*?[\\" : "*?"));
  } else if (!first.tokens.empty() && first.tokens.front().kind == Token::Kind::Literal) {
    // Here escapes are already resolved, so "\*a*" gives "*a"; the path case above reads the
    // pattern's text, where a backslash still stands, and stops at it.
    prefix_ = first.tokens.front().literal;
  }
}

void PathPatternSet::Add(PathPattern pattern) {
  const auto index = static_cast<uint32_t>(patterns_.size());
  // Both are views into the pattern's own strings, so they are used before it is moved into
  // patterns_ below.
  const std::string_view suffix = pattern.LiteralSuffix();
  const std::string_view prefix = pattern.LiteralPrefix();
  // Each pattern goes into exactly one list, so none is tried twice for a name: "*.cpp" is filed
  // under its last byte "p", "core*" under its first byte "c", and "*a*" in always_.
  if (!suffix.empty() && !pattern.HoldsDelimiter()) {
    byLast_[static_cast<unsigned char>(suffix.back())].push_back(index);
  } else if (!prefix.empty()) {
    byFirst_[static_cast<unsigned char>(prefix.front())].push_back(index);
  } else {
    always_.push_back(index);
  }
  patterns_.push_back(std::move(pattern));
}

bool PathPatternSet::MatchesShownName(std::string_view shown) const {
  if (patterns_.empty()) return false;
  const auto tried = [this, shown](const std::vector<uint32_t>& indexes) {
    for (const uint32_t i : indexes)
      if (patterns_[i].MatchesShownName(shown)) return true;
    return false;
  };
  // An empty name has no byte to look up; only always_ is tried for it.
  if (!shown.empty() && (tried(byLast_[static_cast<unsigned char>(shown.back())]) ||
                         tried(byFirst_[static_cast<unsigned char>(shown.front())])))
    return true;
  return tried(always_);
}

bool PathPatternSet::MatchesShownPath(std::string_view shown) const {
  for (const PathPattern& pattern : patterns_)
    if (pattern.MatchesShownPath(shown)) return true;
  return false;
}

// Where the raw bytes compared are ASCII, the text as shown begins with them too (no lead byte of
// code page 932 among them), so that a difference there is one of the text as shown.
bool PathPatternSet::MayMatchPath(std::string_view base, std::string_view name) const {
  for (const PathPattern& pattern : patterns_) {
    const std::string_view prefix = pattern.LiteralPrefix();
    const std::string_view inBase = base.substr(0, prefix.size());
    if (!IsAscii(inBase) || !prefix.starts_with(inBase)) {
      // Raw bytes that are not ASCII may be shown as other text, so a difference among them proves
      // nothing and the answer stays "may match".
      if (!IsAscii(inBase)) return true;
      continue;
    }
    const std::string_view rest = prefix.substr(inBase.size());
    const std::string_view inName = name.substr(0, rest.size());
    if (!IsAscii(inName) || rest.starts_with(inName)) return true;
  }
  return false;
}

bool HasWildcard(std::string_view pattern) {
  return pattern.find_first_of("*?") != std::string_view::npos;
}

// Compiles the pattern at each call; for many names, one PathPattern kept by the caller saves that
// work.
bool MatchesPattern(std::string_view name, std::string_view pattern) {
  return PathPattern(pattern, PathPattern::Syntax::Wildcards).MatchesName(name);
}

}  // namespace ombrell
