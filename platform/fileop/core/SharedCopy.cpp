#include "platform/fileop/core/SharedCopy.h"

#include <linux/fs.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <utility>

namespace ombrell::fileop {

namespace {

// File systems share at most this much per call (Btrfs: 16 MiB) and say how much they did.
constexpr uint64_t kPiece = 16u << 20;

// Where the file system has no sharing, the call is refused as unknown or invalid.
SameContentOutcome OutcomeOfShareError(int error) {
  if (error == EOPNOTSUPP || error == ENOTTY || error == EINVAL) return SameContentOutcome::NotSupported;
  return OutcomeOfError(error);
}

// One call for one destination, laid out as the kernel reads it: the range, then its one entry.
class DedupeRequest {
 public:
  DedupeRequest() : storage_{} {}
  file_dedupe_range& range() { return *reinterpret_cast<file_dedupe_range*>(storage_); }
  file_dedupe_range_info& info() { return range().info[0]; }

 private:
  alignas(
      file_dedupe_range) unsigned char storage_[sizeof(file_dedupe_range) + sizeof(file_dedupe_range_info)];
};

struct PieceResult {
  int error = 0;  // of the call, or the destination's negative status
  bool differs = false;
  uint64_t shared = 0;
};

SharedPieceHook& PieceHook() {
  static SharedPieceHook hook;
  return hook;
}

PieceResult SharePiece(int from, int to, uint64_t offset, uint64_t length) {
  DedupeRequest request;
  file_dedupe_range& range = request.range();
  file_dedupe_range_info& info = request.info();
  range.src_offset = offset;
  range.src_length = length;
  range.dest_count = 1;
  info.dest_fd = to;
  info.dest_offset = offset;
  PieceResult piece;
  if (::ioctl(from, FIDEDUPERANGE, &range) != 0) {
    piece.error = errno;
    return piece;
  }
  if (info.status < 0) {
    piece.error = -info.status;
  } else if (info.status == FILE_DEDUPE_RANGE_DIFFERS) {
    piece.differs = true;
  } else {
    piece.shared = info.bytes_deduped;
    if (PieceHook()) PieceHook()(offset, length, piece.shared);
  }
  return piece;
}

}  // namespace

void SetSharedPieceHook(SharedPieceHook hook) {
  PieceHook() = std::move(hook);
}

SameContentResult ShareContent(const RecordedFile& kept, const RecordedFile& other) {
  OpenedRecordedFile keptFile, otherFile;
  bool sameFile = false;
  if (SameContentResult checked = OpenRecordedPair(kept, other, keptFile, otherFile, sameFile);
      checked.outcome != SameContentOutcome::Done)
    return checked;
  if (sameFile || kept.identity.size == 0) return ResultOf(SameContentOutcome::Done);
  ScopedBeforeActHook::Run(other.path);

  const auto size = static_cast<uint64_t>(kept.identity.size);
  SameContentResult result = ResultOf(SameContentOutcome::Done);
  for (uint64_t offset = 0; offset < size;) {
    const PieceResult piece =
        SharePiece(keptFile.fd(), otherFile.fd(), offset, std::min(kPiece, size - offset));
    if (piece.error != 0) {
      // A file cut short meanwhile is refused as invalid too.
      const bool unchanged = keptFile.StillAsRecorded() && otherFile.StillAsRecorded();
      result.outcome = unchanged ? OutcomeOfShareError(piece.error) : SameContentOutcome::Changed;
      result.error = piece.error;
      return result;
    }
    if (piece.differs) {
      result.outcome = SameContentOutcome::BytesDiffer;
      return result;
    }
    // Nothing shared and no reason given: the file has ended earlier than recorded.
    if (piece.shared == 0) {
      result.outcome = SameContentOutcome::Changed;
      return result;
    }
    offset += piece.shared;
    result.bytes += static_cast<int64_t>(piece.shared);
  }
  result.keptAfter = keptFile.IdentityNow();
  result.otherAfter = otherFile.IdentityNow();
  return result;
}

}  // namespace ombrell::fileop
