/*
 * Reads one open folder into memory and tells its failures separately. ReadListing calls no error
 * callback: it stores failures by name, so it can run on a worker thread, and ReportProblems later
 * joins them with the folder's base into full paths. EntersFolder decides which of the entries
 * kept are walked into.
 */
#include "components/core/FolderListing.h"

#include "components/core/FindFile.h"
#include "platform/core/DirectoryReader.h"
#include "platform/core/Paths.h"
#include "platform/core/SystemError.h"

namespace ombrell {

bool ReadListing(DirectoryReader& reader, const ListingFilter& filter, FolderListing& listing,
                 const std::atomic<bool>* stop) {
  const char* name = nullptr;
  EntryHint hint = EntryHint::Skip;
  std::vector<DirectoryEntry>& entries = listing.entries;
  while (reader.Next(name, hint)) {
    // Relaxed order is enough, as nothing else is read on the strength of the flag; the caller
    // must discard what was read so far.
    if (stop != nullptr && stop->load(std::memory_order_relaxed)) return false;
    if (hint == EntryHint::Skip) continue;
    // Masks apply only where the listing already shows a regular file. An entry of open kind could
    // be a folder, which no mask may drop, so it goes to Stat.
    if (hint == EntryHint::Regular && !filter.masks.empty() && !MatchesAnyMask(name, filter.masks)) continue;
    DirectoryEntry& entry = entries.emplace_back();
    if (hint == EntryHint::Directory || (hint == EntryHint::Regular && filter.namesOnly)) {
      entry.name.assign(name);
      entry.kind = hint == EntryHint::Directory ? EntryKind::Directory : EntryKind::Regular;
      entry.hidden = name[0] == '.';
    } else if (!reader.Stat(name, entry)) {
      listing.problems.push_back({name, reader.LastError()});
      entries.pop_back();
    } else if (!IsFileOrFolder(entry)) {
      entries.pop_back();
    }
  }
  // The empty name marks the listing itself; entries read before the failure stay, and the result
  // is still true.
  if (reader.LastError() != 0) listing.problems.push_back({std::string(), reader.LastError()});
  return true;
}

void ReportProblems(const std::vector<ListingProblem>& problems, const std::string& base,
                    const ListingErrorEvent& onError) {
  if (!onError) return;
  for (const ListingProblem& problem : problems) {
    if (problem.name.empty())
      onError(FolderOfBase(base), problem.error);
    else if (!IsVanishedEntryError(problem.error))
      onError(base + problem.name, problem.error);
  }
}

bool EntersFolder(const DirectoryEntry& entry, std::string_view base, const ListingFilter& filter) {
  if (entry.kind != EntryKind::Directory) return false;
  return filter.folders ? filter.folders->EntersFolder(base, entry.name) : entry.name[0] != '.';
}

bool MatchesAnyMask(const std::string& name, const std::vector<std::string>& masks) {
  for (const std::string& mask : masks)
    if (MatchesMask(name, mask)) return true;
  return false;
}

std::string BaseOf(const std::string& folder) {
  std::string base = folder;
  // An empty folder gives "/", the same base as the root.
  if (!base.empty() && base.back() == kPathDelimiterChar) base.pop_back();
  base += kPathDelimiterChar;
  return base;
}

std::string FolderOfBase(const std::string& base) {
  return base.size() > 1 ? base.substr(0, base.size() - 1) : base;
}

}  // namespace ombrell
