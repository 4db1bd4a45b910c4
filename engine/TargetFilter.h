#pragma once
// What the target list leaves out, asked wherever files and folders come into it (the window's
// drops, folder expansions and rebuilds, ombrell-scan's PATHs), so that the list holds what a
// search will compare: folders to leave out (a walk never opens them), name and path patterns (see
// PathPattern: a pattern with "/" is matched against the whole path, any other against the name,
// of files and of the folders a walk would go into), folders whose name begins with "." (a walk
// goes into them only when asked to), the smallest and largest size, and the extensions to take
// only or to leave out (case does not count). With nothing chosen it leaves out nothing that the
// list did not always leave out.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "components/core/FindFile.h"
#include "components/core/WalkFilter.h"
#include "engine/FolderSet.h"
#include "platform/core/PathPattern.h"

namespace ombrell {

struct TFilterChoices {
  std::vector<std::string> excludedFolders;  // raw path bytes
  std::vector<std::string> patterns;         // one each, as typed
  bool hiddenFolders = false;                // a walk goes into folders whose name begins with "."
  std::optional<int64_t> minSize;            // bytes, both bounds taken
  std::optional<int64_t> maxSize;
  std::vector<std::string> onlyExtensions;  // "jpg", ".JPG" and "*.jpg" alike
  std::vector<std::string> skipExtensions;

  friend bool operator==(const TFilterChoices&, const TFilterChoices&) = default;
};

// The extensions of a list separated by commas ("," "，" or "、"), blanks around them left aside.
std::vector<std::string> ExtensionList(std::string_view text);
// The patterns of a text, one a line; blanks at either end and empty lines left aside.
std::vector<std::string> PatternLines(std::string_view text);

class TTargetFilter {
 public:
  TTargetFilter() = default;
  explicit TTargetFilter(TFilterChoices choices);

  const TFilterChoices& Choices() const { return choices_; }
  // Whether files must come with their sizes.
  bool NeedsSizes() const { return choices_.minSize || choices_.maxSize; }

  // A folder given (dropped, chosen, named on the command line): false when it is a folder left
  // out or lies in one, or a pattern matches it. Its name may begin with ".".
  bool TakesFolder(std::string_view folder) const;
  // A file given: false when it lies in a folder left out, a pattern matches it, its size (-1: not
  // known) is out of bounds or its extension is left out.
  bool TakesFile(std::string_view path, int64_t size) const;
  // The same, its size looked up where the bounds need it.
  bool TakesGivenFile(const std::string& path) const;
  // A file found by a walk in the folder base (its path with the final delimiter), which the walk
  // went into because this filter let it.
  bool TakesFoundFile(std::string_view base, std::string_view name, int64_t size) const;

  // What the walk of an expansion of folder, and the workers reading ahead for it, ask.
  std::unique_ptr<WalkFilter> WalkFilterFor(const std::string& folder) const;

 private:
  class Walk;

  bool InExcludedFolder(std::string_view pathWithDelimiter, std::string_view realPathWithDelimiter) const;
  bool MatchesAPattern(std::string_view name, std::string_view path) const;
  bool TakesSizeAndExtension(std::string_view name, int64_t size) const;

  TFilterChoices choices_;
  TFolderSet excluded_;  // as chosen and with every link resolved
  PathPatternSet namePatterns_;
  PathPatternSet pathPatterns_;
  std::unordered_set<std::string> onlyExtensions_;  // folded, without the "."
  std::unordered_set<std::string> skipExtensions_;
};

// A folder's expansion into target files (see ExpandFolder) through filter: the walk goes only
// into the folders it lets it, and onFind gets only the files it takes; those it leaves out are
// added to leftOut. Returns what ExpandFolder returns.
int32_t ExpandThroughFilter(const std::string& folder, const TTargetFilter& filter, const TFindFile& finder,
                            TOnFindEvent onFind, int64_t& leftOut, std::function<bool()> stopRequested = {},
                            TOnFindErrorEvent onError = {});

}  // namespace ombrell
