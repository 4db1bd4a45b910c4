/*
 * Decides which files and folders come into the target list. The constructor turns the user's
 * choices into folder, pattern and extension sets, which the const methods then only read. Paths
 * given directly go through TakesFolder, TakesFile or TakesGivenFile, which check excluded folders
 * themselves. In an expansion, a Walk first decides which folders are entered, and TakesFoundFile
 * then judges the files found there without checking excluded folders again. Cheap tests on names
 * and sizes come before those that build or resolve a path.
 */
#include "engine/TargetFilter.h"

#include <QString>
#include <algorithm>

#include "engine/PathParts.h"
#include "platform/core/PathInfo.h"
#include "platform/core/Paths.h"

namespace ombrell {

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The result is a view into text, so callers copy what they keep; a text of ASCII blanks alone
// comes back empty.
std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsBlank(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back()))
    text.remove_suffix(1);
  // The ideographic space too, which a Japanese keyboard types for a blank.
  constexpr std::string_view kWideSpace = "\u3000";
  while (text.starts_with(kWideSpace))
    text.remove_prefix(kWideSpace.size());
  while (text.ends_with(kWideSpace))
    text.remove_suffix(kWideSpace.size());
  return text;
}

// An extension as the lists compare it: without "*" and "." before it, case folded.
std::string Folded(std::string_view extension) {
  while (!extension.empty() && (extension.front() == '*' || extension.front() == '.'))
    extension.remove_prefix(1);
  std::string buffer;
  const std::string_view shown = PathPattern::ShownText(extension, buffer);
  // Pure ASCII text, the empty one included, is folded in place without a round trip through
  // QString.
  if (std::all_of(shown.begin(), shown.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    std::string folded(shown);
    for (char& c : folded)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return folded;
  }
  return QString::fromUtf8(shown.data(), static_cast<qsizetype>(shown.size())).toCaseFolded().toStdString();
}

std::unordered_set<std::string> FoldedSet(const std::vector<std::string>& extensions) {
  std::unordered_set<std::string> set;
  for (const std::string& extension : extensions) {
    std::string folded = Folded(extension);
    // An entry such as "*." folds to nothing. Kept, it would make the set non-empty and so switch
    // on a restriction nobody chose.
    if (!folded.empty()) set.insert(std::move(folded));
  }
  return set;
}

}  // namespace

std::vector<std::string> ExtensionList(std::string_view text) {
  std::vector<std::string> list;
  const auto add = [&list](std::string_view item) {
    item = Trimmed(item);
    // Only exact repeats are dropped here: "jpg" and ".JPG" both stay as typed, and become one
    // entry later in FoldedSet.
    if (!item.empty() && std::find(list.begin(), list.end(), item) == list.end()) list.emplace_back(item);
  };
  std::size_t begin = 0;
  for (std::size_t at = 0; at < text.size();) {
    // Holds the byte length of the separator found at this place, 0 for none: 1 for ",", 3 for
    // either wide one in UTF-8. The scan steps over that many bytes, so "jpg、png" gives "jpg" and
    // "png".
    std::size_t comma = 0;
    for (const std::string_view separator : {",", "，", "、"})
      if (text.substr(at).starts_with(separator)) comma = separator.size();
    if (comma == 0) {
      ++at;
      continue;
    }
    add(text.substr(begin, at - begin));
    at += comma;
    begin = at;
  }
  add(text.substr(begin));
  return list;
}

std::vector<std::string> PatternLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t begin = 0;
  while (begin <= text.size()) {
    // Without a further newline, end is text.size() and begin then passes it, which ends the loop.
    // The "\r" of a CRLF line goes with the trimming.
    const std::size_t end = std::min(text.find('\n', begin), text.size());
    const std::string_view line = Trimmed(text.substr(begin, end - begin));
    if (!line.empty()) lines.emplace_back(line);
    begin = end + 1;
  }
  return lines;
}

// The rule of one walk: it knows where the walk began, as given and with its links resolved, so
// that a folder left out is known by either path.
class TTargetFilter::Walk final : public WalkFilter {
 public:
  Walk(const TTargetFilter& filter, const std::string& folder)
      : filter_(filter), base_(WithTrailingDelimiter(folder)) {
    const std::string real = RealPath(folder);
    if (!real.empty()) realBase_ = WithTrailingDelimiter(real);
  }

  bool EntersFolder(std::string_view base, std::string_view name) const override {
    if (name.front() == '.' && !filter_.choices_.hiddenFolders) return false;
    // Without excluded folders or path patterns base is not looked at, and the empty path is never
    // matched.
    if (!NeedsBase()) return !filter_.MatchesAPattern(name, {});
    std::string path(base);
    path += name;
    // Patterns see the path without a final delimiter; it is added below, for the excluded folders
    // only.
    if (filter_.MatchesAPattern(name, path)) return false;
    if (filter_.excluded_.Empty()) return true;
    path += kPathDelimiterChar;
    std::string real;
    // Swaps the start of the path for its resolved form without asking the disk at each folder.
    // With base_ "/l/" and realBase_ "/d/x/", the path "/l/a/b/" becomes "/d/x/a/b/".
    if (!realBase_.empty() && base.starts_with(base_)) {
      real = realBase_;
      real.append(path, base_.size());
    }
    return !filter_.InExcludedFolder(path, real);
  }

  bool NeedsBase() const override { return !filter_.excluded_.Empty() || !filter_.pathPatterns_.Empty(); }

 private:
  const TTargetFilter& filter_;
  const std::string base_;
  std::string realBase_;
};

TTargetFilter::TTargetFilter(TFilterChoices choices) : choices_(std::move(choices)) {
  for (const std::string& folder : choices_.excludedFolders) {
    // The loops read choices_, since the parameter has already been moved from.
    if (folder.empty()) continue;
    excluded_.Add(folder);
    const std::string real = RealPath(folder);
    if (!real.empty()) excluded_.Add(real);
  }
  for (const std::string& text : choices_.patterns) {
    // Kept in two sets so that the whole path need not be built when only names are matched.
    PathPattern pattern(text);
    (pattern.HoldsDelimiter() ? pathPatterns_ : namePatterns_).Add(std::move(pattern));
  }
  onlyExtensions_ = FoldedSet(choices_.onlyExtensions);
  skipExtensions_ = FoldedSet(choices_.skipExtensions);
}

// An empty realPath means that no resolved path is known; the path as given then decides alone.
bool TTargetFilter::InExcludedFolder(std::string_view path, std::string_view realPath) const {
  return excluded_.Covers(path) || (!realPath.empty() && excluded_.Covers(realPath));
}

bool TTargetFilter::MatchesAPattern(std::string_view name, std::string_view path) const {
  if (!namePatterns_.Empty()) {
    std::string buffer;
    if (namePatterns_.MatchesShownName(PathPattern::ShownText(name, buffer))) return true;
  }
  if (!pathPatterns_.Empty()) {
    std::string buffer;
    if (pathPatterns_.MatchesShownPath(PathPattern::ShownText(path, buffer))) return true;
  }
  return false;
}

bool TTargetFilter::TakesSizeAndExtension(std::string_view name, int64_t size) const {
  // A negative size means unknown and passes both bounds. The bounds themselves are allowed: with
  // minSize 100, a file of 100 bytes stays and one of 99 goes.
  if (size >= 0 &&
      ((choices_.minSize && size < *choices_.minSize) || (choices_.maxSize && size > *choices_.maxSize)))
    return false;
  if (onlyExtensions_.empty() && skipExtensions_.empty()) return true;
  const std::string extension = Folded(ExtensionOf(name));
  if (!onlyExtensions_.empty() && !onlyExtensions_.contains(extension)) return false;
  // An extension in both lists is left out.
  return !skipExtensions_.contains(extension);
}

bool TTargetFilter::TakesFolder(std::string_view folder) const {
  const std::string_view path = WithoutTrailingDelimiters(folder);
  if (MatchesAPattern(LastPathPart(path), path)) return false;
  if (excluded_.Empty()) return true;
  // Resolving links asks the file system, so it comes last, and only when there are excluded
  // folders.
  const std::string real = RealPath(std::string(path));
  return !InExcludedFolder(WithTrailingDelimiter(path), real.empty() ? real : WithTrailingDelimiter(real));
}

bool TTargetFilter::TakesFile(std::string_view path, int64_t size) const {
  const std::string_view name = LastPathPart(path);
  if (MatchesAPattern(name, path) || !TakesSizeAndExtension(name, size)) return false;
  if (excluded_.Empty()) return true;
  // Only the parent folder is resolved, so a file that is itself a link is judged by where it
  // lies, not by where it points.
  const std::string realFolder = RealPath(ParentPath(path));
  return !InExcludedFolder(path, realFolder.empty() ? realFolder : JoinPath(realFolder, name));
}

bool TTargetFilter::TakesGivenFile(const std::string& path) const {
  int64_t size = -1;
  DirectoryEntry entry;
  // If the lookup fails, size stays -1 and the bounds do not apply.
  if (NeedsSizes() && LookupPath(path, entry, false)) size = entry.size;
  return TakesFile(path, size);
}

bool TTargetFilter::TakesFoundFile(std::string_view base, std::string_view name, int64_t size) const {
  if (!TakesSizeAndExtension(name, size)) return false;
  if (!namePatterns_.Empty()) {
    std::string buffer;
    if (namePatterns_.MatchesShownName(PathPattern::ShownText(name, buffer))) return false;
  }
  // The whole path is made only where a path pattern may match what it begins with.
  if (pathPatterns_.Empty() || !pathPatterns_.MayMatchPath(base, name)) return true;
  std::string buffer;
  return !pathPatterns_.MatchesShownPath(PathPattern::ShownText(std::string(base).append(name), buffer));
}

std::unique_ptr<WalkFilter> TTargetFilter::WalkFilterFor(const std::string& folder) const {
  // The Walk keeps a reference to this filter, which must therefore outlive it.
  return std::make_unique<Walk>(*this, folder);
}

int32_t ExpandThroughFilter(const std::string& folder, const TTargetFilter& filter, const TFindFile& finder,
                            TOnFindEvent onFind, int64_t& leftOut, std::function<bool()> stopRequested,
                            TOnFindErrorEvent onError) {
  const std::unique_ptr<WalkFilter> folders = filter.WalkFilterFor(folder);
  const bool sizes = filter.NeedsSizes();
  // The callback and the call share stopRequested, so it is passed as a copy and not moved;
  // folders must live until the expansion returns.
  return ExpandFolder(
      folder, finder,
      [&](const std::string& FileName, const std::string& Path, TSearchRec Search, bool& Cancel) {
        if (filter.TakesFoundFile(Path, FileName, sizes ? Search.FindData.size : -1)) {
          onFind(FileName, Path, std::move(Search), Cancel);
          return;
        }
        // Counts files only; a folder the walk does not enter adds nothing.
        ++leftOut;
        // A folder of files all left out still hears the stop request at every file.
        if (stopRequested && stopRequested()) Cancel = true;
      },
      stopRequested, std::move(onError), {folders.get(), sizes});
}

}  // namespace ombrell
