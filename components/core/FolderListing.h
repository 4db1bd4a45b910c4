#pragma once
// One folder of a walk, read at once so that no listing stays open while its subfolders are walked:
// its entries and what could not be read in it, told to the walk's caller when the walk gets there.
#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "components/core/WalkFilter.h"
#include "platform/core/DirectoryEntry.h"

namespace ombrell {

class DirectoryReader;

// Something in a folder that could not be read: one entry's lookup or opening (not told when the
// entry only went meanwhile), or, with an empty name, the folder's listing itself.
struct ListingProblem {
  std::string name;
  int error = 0;
};

// Which entries a listing keeps: masks let regular files through (none: all); with namesOnly a file
// the listing shows as regular is not looked up. folders, when set, says which subfolders the walk
// goes into.
struct ListingFilter {
  std::vector<std::string> masks;
  bool namesOnly = false;
  const WalkFilter* folders = nullptr;
};

// The entries of one folder. It does not hold its own path: a deep walk would hold every folder's
// path above it, the whole walk over.
struct FolderListing {
  std::vector<DirectoryEntry> entries;
  std::vector<ListingProblem> problems;
};

// Reads the entries of an open folder into listing. Folders are taken from the listing alone, and
// so are files when only names are wanted; other files are looked up only when a mask could let
// them through. Links and special files are left out. False when stop was raised before the end
// (the listing is then incomplete).
bool ReadListing(DirectoryReader& reader, const ListingFilter& filter, FolderListing& listing,
                 const std::atomic<bool>* stop = nullptr);

// A path that could not be read and the system's error number.
using ListingErrorEvent = std::function<void(const std::string& Path, int Error)>;

// Tells onError (when set) what ReadListing met in the folder of base, in the order it met it.
void ReportProblems(const std::vector<ListingProblem>& problems, const std::string& base,
                    const ListingErrorEvent& onError);

// A folder the walk goes into, in the folder whose path with its final delimiter is base: what
// the filter's folders say, and without one every folder whose name does not begin with ".".
bool EntersFolder(const DirectoryEntry& entry, std::string_view base, const ListingFilter& filter);

bool MatchesAnyMask(const std::string& name, const std::vector<std::string>& masks);

// "dir", "dir/" both give "dir/"; "/" stays "/". Only one trailing delimiter is taken off.
std::string BaseOf(const std::string& folder);

// The folder a base stands for: base without its trailing delimiter, "/" kept.
std::string FolderOfBase(const std::string& base);

}  // namespace ombrell
