#pragma once
// ombrell-scan: one search run over the files named on the command line, rows on standard output.
#include <iosfwd>
#include <string>
#include <vector>

namespace ombrell {

// What a run that ran out of memory writes on standard error, with exit status 1.
inline constexpr const char* kScanOutOfMemory = "ombrell-scan: out of memory\n";

// args without the program name. Returns the exit code: 0 done, 1 something could not be read
// (each reported on err, the rest searched), the run's error or a write error, 2 bad usage.
// With showProgress, the run's progress is written to err as one self-overwriting line.
int RunScanCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                   bool showProgress = false);

}  // namespace ombrell
