#pragma once
// Outcomes of the same-content acts by name in test failures.
#include <ostream>

#include "platform/fileop/core/SameContentOutcome.h"

namespace ombrell::fileop {

inline void PrintTo(SameContentOutcome outcome, std::ostream* out) {
  static const char* const kNames[] = {"Done",      "OtherFileSystem", "Changed",          "BytesDiffer",
                                       "LinkLimit", "NotSupported",    "PermissionDenied", "Failed",
                                       "Cancelled", "NoKeptCopy",      "SameFile"};
  *out << kNames[static_cast<int>(outcome)];
}

}  // namespace ombrell::fileop
