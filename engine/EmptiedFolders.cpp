/*
 * Works out which folders hold nothing any more after files were taken from them. The parents of
 * each taken file, up to but not including its root, become candidates, which are then listed from
 * the deepest up. A folder counts as emptied when every name left in it is a folder already found
 * empty, so the result has subfolders ahead of their parents.
 */
#include "engine/EmptiedFolders.h"

#include <algorithm>
#include <unordered_set>

#include "platform/core/DirectoryReader.h"
#include "platform/core/PathInfo.h"
#include "platform/core/Paths.h"

namespace ombrell {
namespace {

// How deep a path lies: its delimiters.
std::size_t DepthOf(std::string_view path) {
  return static_cast<std::size_t>(std::count(path.begin(), path.end(), kPathDelimiterChar));
}

// Whether folder lies strictly below root.
bool StrictlyBelow(std::string_view folder, std::string_view root) {
  // The delimiter test keeps siblings apart: "/a/b" lies below "/a", but "/ab/c" does not, though
  // it starts with the same text.
  return folder.size() > root.size() + 1 && folder.substr(0, root.size()) == root &&
         folder[root.size()] == kPathDelimiterChar;
}

}  // namespace

std::optional<std::vector<std::string>> TDiskFolderListing::NamesIn(const std::string& folder,
                                                                    FolderIdentity& identity) {
  DirectoryReader reader;
  if (!reader.Open(folder, false)) return std::nullopt;
  FolderStamp stamp;
  if (!reader.Stamp(stamp)) return std::nullopt;
  identity = FolderIdentity{stamp.device, stamp.inode};
  std::vector<std::string> names;
  const char* name = nullptr;
  EntryHint hint{};
  while (reader.Next(name, hint))
    names.emplace_back(name);
  // A listing cut short by an error could make a folder look empty, so it counts as no listing at
  // all.
  if (reader.LastError() != 0) return std::nullopt;
  return names;
}

std::vector<TEmptiedFolder> EmptiedFolders(const std::vector<TTakenFile>& taken,
                                           const std::function<bool(const std::string& folder)>& isProtected,
                                           TFolderListing& listing) {
  // Every folder on the way from a taken file up to its root, each once.
  std::unordered_set<std::string> candidates;
  for (const TTakenFile& file : taken) {
    if (file.root.empty()) continue;
    const std::string root(WithoutTrailingDelimiters(file.root));
    // With root "/r", the file "/r/a/b/f" yields "/r/a/b" and "/r/a".
    for (std::string folder = ParentPath(file.path); StrictlyBelow(folder, root); folder = ParentPath(folder))
      candidates.insert(folder);
  }
  std::vector<std::string> order(candidates.begin(), candidates.end());
  // The deepest first, so that a folder is judged once those in it are; then by path, for one order.
  std::sort(order.begin(), order.end(), [](const std::string& a, const std::string& b) {
    const std::size_t da = DepthOf(a), db = DepthOf(b);
    return da != db ? da > db : a < b;
  });
  std::unordered_set<std::string> empty;
  std::vector<TEmptiedFolder> result;
  for (const std::string& folder : order) {
    // A folder skipped here, or below for want of a listing, never enters empty, so its parents
    // are kept too as long as they list it.
    if (isProtected && isProtected(folder)) continue;
    FolderIdentity identity;
    const std::optional<std::vector<std::string>> names = listing.NamesIn(folder, identity);
    if (!names) continue;
    // True for no names at all; a file still listed is never in empty and so keeps its folder.
    const bool emptied = std::all_of(names->begin(), names->end(), [&](const std::string& name) {
      return empty.contains(JoinPath(folder, name));
    });
    if (!emptied) continue;
    empty.insert(folder);
    result.push_back({folder, identity});
  }
  return result;
}

}  // namespace ombrell
