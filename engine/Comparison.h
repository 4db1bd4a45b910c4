#pragma once
// The comparison phase: marks, in the comparison table, every file that matches another one in the
// run's mode, with group numbers, sizes or texts exactly as comparing every pair would, in linear time.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/ContentSignature.h"
#include "engine/FileTables.h"
#include "engine/SearchMode.h"
#include "platform/core/DateTime.h"

namespace ombrell {

struct TComparisonRule {
  TSearchMode Mode = smNameMatch;
  std::string NameFragment;  // smNameGiven
  TDateTime GivenDate = 0;   // smDateGiven
  // smContentMatch over whole files: per file, the class of the files with its size and bytes
  // (kNoGroup: none shares them), in place of the leading-block digests.
  const std::vector<uint32_t>* ContentClasses = nullptr;
  // smContentMatch over a leading block: per file, the digest of its first N + 1 bytes. Kept apart
  // from the file table, so that the other modes carry no digest per file.
  const std::vector<TContentDigest>* LeadingDigests = nullptr;
  // smContentMatch: the names of one file (the same device and inode) count as one member, so
  // that a group whose members are all one file is no group.
  bool OneFilePerInode = false;
};

// Called with a progress position (0 .. files - 2) at every check point; false stops the phase.
using TCheckPoint = std::function<bool(int64_t position)>;

// table must hold files.size() rows, all unmarked; values start at 1. False when stopped.
bool CompareFiles(const std::vector<FileData>& files, const TComparisonRule& rule,
                  std::vector<tSearchFiles>& table, TRunValues& values, const TCheckPoint& checkPoint);

}  // namespace ombrell
