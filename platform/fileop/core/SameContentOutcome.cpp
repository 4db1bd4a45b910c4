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
    default:
      return SameContentOutcome::Failed;
  }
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
      break;
  }
  // The reasons are phrases for a list, without the full stop of a message.
  std::string text = ErrorText(result.error);
  const std::string fullStop = "。";
  if (text.size() >= fullStop.size() &&
      text.compare(text.size() - fullStop.size(), fullStop.size(), fullStop) == 0)
    text.resize(text.size() - fullStop.size());
  return text;
}

}  // namespace ombrell::fileop
