#pragma once
// One search run (the start button's work): look up the targets, fill the file table, compare the
// files in the run's mode and hand the marked ones to the result rows, sorted by the mode's column.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/ContentSignature.h"
#include "engine/FileOpenError.h"
#include "engine/FileTables.h"
#include "engine/ResultRows.h"
#include "engine/SearchHost.h"
#include "engine/SearchInputs.h"
#include "engine/SearchMode.h"
#include "engine/VerdictCache.h"
#include "platform/core/DateTime.h"

namespace ombrell {

// The groups the last run found but left out of the rows.
struct TLeftOutCounts {
  uint32_t ignoredGroups = 0;  // covered by the ignore list
  uint32_t sharedGroups = 0;   // wholly on shared blocks, where the settings hide those
};

class TSearchRun {
 public:
  // "Go on" for this run only: Execute sets it to true, the stop button sets it to false.
  std::atomic<bool> ScanFlag{false};

  // The files of the last run, kept until the next one starts.
  std::vector<FileData> FileTable;
  int64_t FileCount() const { return static_cast<int64_t>(FileTable.size()); }
  // What the last run left out, as it left it.
  TLeftOutCounts LeftOut;

  // Runs the whole search on its own copy of the inputs. The finishing steps (progress 0, sort by the mode's
  // column, buttons and cursor back) always run; an error that ended the run (EFOpenError) is rethrown after
  // them.
  void Execute(TSearchInputs inputs, TSearchHost& host, TProgressDisplay& progress, TResultRows& rows);

  // True while Execute is running (a nested call returns at once).
  bool Running() const { return running_; }

  // The verdict cache of the content mode's runs that ask for it, kept open from run to run, and
  // how they use it (the folder comes from the run's inputs).
  TVerdictCache VerdictCache;
  TCacheOptions CacheOptions;

 private:
  bool running_ = false;
};

}  // namespace ombrell
