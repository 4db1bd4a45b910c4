#pragma once
// What became of one file that was to be made one with a file of the same content (replaced by a
// hard link of it, or made to share its blocks), and the reason shown for a refusal.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/core/FileIdentity.h"
#include "platform/fileop/core/ContentComparison.h"

namespace ombrell::fileop {

enum class SameContentOutcome {
  Done,
  OtherFileSystem,  // the two files are on different file systems (or reached through different mounts)
  Changed,          // one of them is gone, replaced or changed since it was recorded
  BytesDiffer,
  LinkLimit,     // the kept file has as many names as its file system allows
  NotSupported,  // the file system cannot share blocks between files
  PermissionDenied,
  Failed,      // another system error; `error` tells which
  Cancelled,   // not reached: the user cancelled before
  NoKeptCopy,  // not acted on: the group kept no other copy as the search found it
  SameFile,    // both paths reach one file (a second path to it): acting would take it away
};

struct SameContentResult {
  SameContentOutcome outcome = SameContentOutcome::Failed;
  int error = 0;  // the errno behind the outcome, where one was
  // Done: the bytes freed (a replaced file whose inode kept no other name) or the bytes shared.
  int64_t bytes = 0;
  // What the act left of each file's inode (its link count or change time may differ from what
  // was recorded); empty when it could not be looked at or the inode is gone.
  std::optional<FileIdentity> keptAfter;
  std::optional<FileIdentity> otherAfter;
};

// A result with no bytes and no look after the act.
SameContentResult ResultOf(SameContentOutcome outcome, int error = 0);

// The outcome of a failed system call: link limit, permission, another file system, or Failed.
SameContentOutcome OutcomeOfError(int error);
SameContentResult ResultOfError(int error);

// Done when both files held the same bytes; else what the comparison found, as a refusal.
SameContentResult ResultOfComparison(const ContentComparison& compared);

// The reason of a refusal as the user reads it ("別のファイルシステムにあります"); empty for Done
// and Cancelled.
std::string RefusalReason(const SameContentResult& result);

}  // namespace ombrell::fileop
