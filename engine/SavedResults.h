#pragma once
// A result list saved as JSON (ExportRows with TExportFormat::Json; ombrell-scan --format json)
// opened again: the mode, the columns, the rows with their groups, checks and protections. Every
// file is then looked at again: the rows of files that are gone leave the list, and those whose
// file changed (other bytes or times, another file at the path) are marked changed, so that no
// keep rule keeps them and nothing acts on them until a new search.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ResultRows.h"
#include "platform/core/FileIdentity.h"

namespace ombrell {

enum class TSavedResultsRead {
  Read,
  NotOurs,  // no result list of this program
  Newer,    // saved by a newer version of the program, in a form this one does not know
  Unknown   // a result list of this program that this version cannot open: one saved before the
            // lists recorded their files, or a broken one
};

// The most a saved list is read of: some nine million rows.
constexpr std::size_t kMostSavedListBytes = std::size_t{4} << 30;

// Reads the saved list into rows, which must be empty. On anything but Read, rows stay empty;
// version is the file's own where it has one (0 otherwise).
TSavedResultsRead ReadSavedResults(std::string_view bytes, TResultRows& rows, int64_t& version);

// What is at a path now, a final symbolic link not followed; nothing when nothing is there. Asked
// from several threads at once.
using TFileAt = std::function<std::optional<FileIdentity>(const std::string& path)>;

struct TRecheckOutcome {
  std::vector<std::string> gone;  // the paths whose rows left, in list order
  std::size_t changed = 0;        // the rows marked changed
  bool stopped = false;           // the caller stopped it: the rows are as they were
};

// What the caller's thread does while worker threads look at the files: a file on a share that
// has gone away can take long to answer, and the window must stay alive and able to stop.
class TRecheckHost {
 public:
  virtual ~TRecheckHost() = default;
  // Lets the caller's events run; it must leave the rows alone meanwhile.
  virtual void Pump() {}
  // How many of the rows' files have been looked at so far.
  virtual void Progress(std::size_t /*done*/, std::size_t /*total*/) {}
  // False once the caller wants it to stop.
  virtual bool GoOn() { return true; }
};

// Looks at the file of every row again on worker threads, the caller's thread waiting with the
// host's pump, and sorts the rows out as above. Stopped, or when a worker fails (its error, such
// as running out of memory, is thrown here), the rows are left as they were; it returns only once
// no worker looks at a file any more.
TRecheckOutcome RecheckFiles(TResultRows& rows, const TFileAt& fileAt, TRecheckHost& host);
// The same, waiting without pumping.
TRecheckOutcome RecheckFiles(TResultRows& rows, const TFileAt& fileAt = CurrentIdentity);

}  // namespace ombrell
