/*
 * Decides group by group which result rows stay after a search and takes the others out.
 * KeepChosenGroups groups the rows, has RowsOfGroupsLeftOut mark those of failing groups, and
 * removes the marked ones in one call at the end, so the row numbers held by the groups stay valid
 * while they are read. With neither choice set, or in a mode without groups, nothing is marked.
 */
#include "engine/GroupFilter.h"

#include <algorithm>
#include <unordered_map>

#include "platform/core/Paths.h"

namespace ombrell {

namespace {

// The roots by their text, a folder's with its final delimiter; looked up at the cuts a path has,
// deepest first.
class Roots {
 public:
  explicit Roots(const std::vector<std::string>& roots) {
    for (const std::string& root : roots) {
      if (root.empty()) continue;
      const std::string folder = root.back() == kPathDelimiterChar ? root : root + kPathDelimiterChar;
      // The number only tells roots apart, so gaps do no harm: "/a" and "/b" get 0 and 2, because
      // each adds two texts. A root given twice keeps its first number.
      const int index = static_cast<int>(byText_.size());
      byText_.try_emplace(folder, index);
      byText_.try_emplace(root, index);  // a file added as it is
    }
  }
  // The deepest root holding path; -1 for none.
  int Of(std::string_view path) const {
    if (const auto exact = byText_.find(std::string(path)); exact != byText_.end()) return exact->second;
    // The cuts run from the end, so the first hit is the deepest root: for "/a/b/x" they are
    // "/a/b/", "/a/" and "/".
    for (std::size_t cut = path.size(); cut-- > 0;) {
      if (path[cut] != kPathDelimiterChar) continue;
      if (const auto found = byText_.find(std::string(path.substr(0, cut + 1))); found != byText_.end())
        return found->second;
    }
    return -1;
  }

 private:
  std::unordered_map<std::string, int> byText_;
};

}  // namespace

std::vector<bool> RowsOfGroupsLeftOut(const TResultRows& rows, const TRowGroups& groups,
                                      const TGroupChoices& choices, const std::vector<std::string>& roots) {
  std::vector<bool> leftOut(rows.Count(), false);
  if ((!choices.acrossRoots && !choices.withProtected) || !HasGroups(rows.RunMode)) return leftOut;
  const Roots known(roots);
  const TGroupMembers members = MembersOf(groups);
  for (uint32_t g = 1; g <= groups.count; ++g) {
    bool passes = true;
    const std::span<const uint32_t> group = members.RowsOf(g);
    if (choices.withProtected)
      passes = std::any_of(group.begin(), group.end(), [&rows](uint32_t row) { return rows.Protected(row); });
    // Comparing with the first row is enough: when no row differs from it, the group has one root.
    // Files under no root share -1, which counts here as one more root.
    if (passes && choices.acrossRoots) {
      const int first = known.Of(rows.Caption(group.front()));
      passes = std::any_of(group.begin(), group.end(),
                           [&](uint32_t row) { return known.Of(rows.Caption(row)) != first; });
    }
    if (!passes)
      for (const uint32_t row : group)
        leftOut[row] = true;
  }
  for (std::size_t row = 0; row < rows.Count() && row < groups.groupOf.size(); ++row)
    if (groups.groupOf[row] == 0) leftOut[row] = true;  // a row of no group is no duplicate of anything
  return leftOut;
}

std::size_t KeepChosenGroups(TResultRows& rows, const TGroupChoices& choices,
                             const std::vector<std::string>& roots) {
  if ((!choices.acrossRoots && !choices.withProtected) || !HasGroups(rows.RunMode)) return 0;
  const std::optional<TRowGroups> groups = GroupRows(rows);
  if (!groups) return 0;
  const std::vector<bool> leftOut = RowsOfGroupsLeftOut(rows, *groups, choices, roots);
  const std::size_t count = static_cast<std::size_t>(std::count(leftOut.begin(), leftOut.end(), true));
  if (count > 0) rows.RemoveIf([&leftOut](std::size_t row) { return leftOut[row]; });
  return count;
}

}  // namespace ombrell
