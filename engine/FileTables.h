#pragma once
// The rows of the run's file table and comparison table.
#include <cstdint>
#include <string>

#include "platform/core/DateTime.h"
#include "platform/core/FileIdentity.h"

namespace ombrell {

// One file of the table: what the later phases need of the searcher's report, and no more.
struct FileData {
  std::string FilePath;        // full path as the searcher reported it (raw bytes)
  TDateTime CreationTime = 0;  // on the searcher's 2-second grid
  // The file as the run looked it up (the table holds regular files only).
  FileIdentity Identity{};
  uint32_t Root = 0;  // the target's folder (TSearchInputs::TargetRoots)

  int64_t Size() const { return Identity.size; }
};

// One row of the comparison table; row k belongs to file row k (whose FilePath it shares).
struct tSearchFiles {
  int32_t NameNo = 0;
  int64_t FileSize = 0;
  int32_t DataNo = 0;
  bool FileDate = false;  // the date text of the file's CreationTime is set
  bool FileExt = false;   // the extension of the file's path is set

  friend bool operator==(const tSearchFiles&, const tSearchFiles&) = default;
};

// The run values: next name group number, largest group size, next content group number, next
// similar-picture group number.
struct TRunValues {
  int32_t NameCount = 1;
  int64_t SizeMax = 1;
  int32_t DataCount = 1;
  int32_t SimilarCount = 1;

  friend bool operator==(const TRunValues&, const TRunValues&) = default;
};

}  // namespace ombrell
