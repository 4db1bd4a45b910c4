#pragma once
// Everything a search run reads from its caller, fixed when the run starts.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/ImageDigest.h"
#include "engine/ResultSettings.h"
#include "engine/SearchMode.h"
#include "platform/core/DateTime.h"

namespace ombrell {

class TIgnoreList;

struct TSearchInputs {
  std::vector<std::string> Targets;  // the target list, in order; raw path bytes
  // The folders the targets came from (a folder added or dropped whole), and for each target k
  // TargetRoots[k]: its folder's number in Roots from 1, or 0 for a file given by its own name.
  // TargetRoots may be empty: every target was given by name.
  std::vector<std::string> Roots;
  std::vector<uint32_t> TargetRoots;
  TSearchMode Mode = smNameMatch;
  int32_t BlockSize = kDefaultBlockSize;  // content mode: the first BlockSize + 1 bytes are compared
  bool WholeFile = false;                 // content mode: whole files are compared instead (BlockSize unused)
  std::string NameFragment;               // smNameGiven
  TDateTime GivenDate = 0;                // smDateGiven: only the calendar day counts
  // smSimilarImage: the most bits in which the digests of pictures that look alike differ.
  int32_t ImageDistance = DistanceOf(kDefaultSimilarity);
  bool SizeColumn = false;  // each extra column: its check box is enabled and checked
  bool DateColumn = false;
  bool ExtColumn = false;
  // Content mode: what earlier runs proved is taken from the verdict cache, and what this one
  // proves is kept there.
  bool UseCache = false;
  std::string CacheFolder;                     // empty: the user's cache folder
  TResultSettings Results;                     // which files make groups, which groups are shown
  std::shared_ptr<const TIgnoreList> Ignored;  // the groups to leave out; none: no group is
};

}  // namespace ombrell
