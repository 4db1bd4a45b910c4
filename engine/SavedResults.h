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

// Reads the saved list into rows, which must be empty. On anything but Read, rows stay empty;
// version is the file's own where it has one (0 otherwise).
TSavedResultsRead ReadSavedResults(std::string_view bytes, TResultRows& rows, int64_t& version);

// What is at a path now, a final symbolic link not followed; nothing when nothing is there. Asked
// from several threads at once.
using TFileAt = std::function<std::optional<FileIdentity>(const std::string& path)>;

struct TRecheckOutcome {
  std::vector<std::string> gone;  // the paths whose rows left, in list order
  std::size_t changed = 0;        // the rows marked changed
};

// Looks at the file of every row again and sorts the rows out as above.
TRecheckOutcome RecheckFiles(TResultRows& rows, const TFileAt& fileAt = CurrentIdentity);

}  // namespace ombrell
