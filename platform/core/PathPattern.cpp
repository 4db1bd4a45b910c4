/*
 * Walks name and pattern with two cursors and keeps only the place of the latest "*", to return
 * there when a later byte does not fit.
 */
#include "platform/core/PathPattern.h"

namespace ombrell {

bool HasWildcard(std::string_view pattern) {
  return pattern.find_first_of("*?") != std::string_view::npos;
}

bool MatchesPattern(std::string_view name, std::string_view pattern) {
  if (pattern == "*.*") return true;
  // Greedy matching that backtracks only to the last "*": linear in practice, no recursion.
  std::size_t n = 0, p = 0;
  std::size_t starPattern = std::string_view::npos, starName = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starPattern = p++;
      starName = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++n;
      ++p;
    } else if (starPattern != std::string_view::npos) {
      // The last "*" takes one more byte: "a*bc" on "abbc" fails at the second "b", then matches
      // with "*" standing for the first.
      p = starPattern + 1;
      n = ++starName;
    } else {
      return false;
    }
  }
  // Stars left over match an empty run.
  while (p < pattern.size() && pattern[p] == '*')
    ++p;
  return p == pattern.size();
}

}  // namespace ombrell
