/*
 * Turns errno values and comparison results into one outcome with its error, and that outcome into
 * the text the user reads. Errno values are sorted by OutcomeOfError, whether they come from a
 * failed read or straight from a caller. The errno stays beside the outcome because RefusalReason
 * words a Failed result from it.
 */
#include "platform/fileop/core/SameContentOutcome.h"

#include <cerrno>

#include "platform/fileop/core/FileOperationPosix.h"

namespace ombrell::fileop {

SameContentResult ResultOf(SameContentOutcome outcome, int error) {
  SameContentResult result;
  result.outcome = outcome;
  result.error = error;
  return result;
}

SameContentOutcome OutcomeOfError(int error) {
  switch (error) {
    case EMLINK:
      return SameContentOutcome::LinkLimit;
    case EACCES:
    case EPERM:
      return SameContentOutcome::PermissionDenied;
    case EXDEV:
      return SameContentOutcome::OtherFileSystem;
    // An errno with no outcome of its own, such as ENOSPC, becomes Failed.
    default:
      return SameContentOutcome::Failed;
  }
}

SameContentResult ResultOfError(int error) {
  return ResultOf(OutcomeOfError(error), error);
}

SameContentResult ResultOfComparison(const ContentComparison& compared) {
  switch (compared.match) {
    case ContentMatch::Same:
      return ResultOf(SameContentOutcome::Done);
    case ContentMatch::Differ:
      return ResultOf(SameContentOutcome::BytesDiffer);
    case ContentMatch::SizeChanged:
      return ResultOf(SameContentOutcome::Changed);
    case ContentMatch::ReadFailed:
      break;
  }
  // Reached for ReadFailed: the errno of the read is sorted like any other, so EACCES gives
  // PermissionDenied and EIO gives Failed.
  return ResultOfError(compared.error);
}

std::string RefusalReason(const SameContentResult& result) {
  switch (result.outcome) {
    case SameContentOutcome::Done:
    case SameContentOutcome::Cancelled:
      return {};
    case SameContentOutcome::OtherFileSystem:
      return "別のファイルシステムにあります";
    case SameContentOutcome::Changed:
      return "検索の後に変更されています";
    case SameContentOutcome::BytesDiffer:
      return "内容が一致しません";
    case SameContentOutcome::LinkLimit:
      return "ハードリンクの数が上限に達しています";
    case SameContentOutcome::NotSupported:
      return "このファイルシステムは共有コピーに対応していません";
    case SameContentOutcome::PermissionDenied:
      return "アクセスが拒否されました";
    case SameContentOutcome::SameFile:
      return "残すファイルそのものを別のパスから見ています";
    case SameContentOutcome::NoKeptCopy:
      return "残すはずのファイルが変更されたか見つかりません";
    case SameContentOutcome::Failed:
      // Failed alone goes on to the errno's phrase; the outcomes above return the same text
      // whatever error they carry.
      break;
  }
  return ErrorPhrase(result.error);
}

}  // namespace ombrell::fileop
