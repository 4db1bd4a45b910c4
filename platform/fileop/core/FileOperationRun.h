#pragma once
// One run of our file operation: the items of an order worked through in order, with
// the dialogs of the run, and the outcome (first error, cancel, skips).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/FileIdentity.h"
#include "platform/core/OwnChanges.h"
#include "platform/fileop/core/FileOperationDialogs.h"
#include "platform/fileop/core/FileOperationPosix.h"
#include "platform/fileop/core/FileOperationService.h"

namespace ombrell::fileop {

class FileOperationRun {
 public:
  FileOperationRun(FileOperationOrder order, FileOperationDialogs& dialogs);

  // 0 when every item succeeded; the errno of the first failure; or kFileOperationCancelled.
  int32_t Execute();
  // The user cancelled, answered No, stopped at a failure, or skipped an item that was in the way.
  bool Aborted() const { return cancelled_ || skipped_; }

 private:
  enum class Outcome { Done, Failed, Skipped, Cancelled };
  // Where an item goes once a collision is settled.
  struct Destination {
    std::string path;
    bool merge = false;    // both are folders: fill the existing one
    bool replace = false;  // the existing entry is to be replaced
  };
  using Node = NodeInfo;

  const FileOperationOptions& options() const { return order_.options; }
  bool ToTrash() const { return order_.operation == FileOperation::Delete && options().toTrash; }
  bool ConfirmDelete();
  void OpenProgress();
  bool StepAndGoOn(const std::string& path);
  Outcome Fail(const std::string& path, int error);
  Outcome FailWith(const std::string& path, int error, const std::string& reason);
  // The box of one failure, unless the user has asked to skip them all or to stop.
  void AskAboutFailure(const std::string& path, const std::string& reason);
  // The items left for failures, in one box at the end, unless each was shown in its own box.
  void ShowFailures();
  Outcome CheckSource(const std::string& path, Node& info);

  void RunDelete();
  Outcome DeleteItem(std::size_t index);
  Outcome RemoveTree(const std::string& path, const Node& info);

  void RunTransfer();
  std::optional<std::string> DestinationFolder();
  bool EnsureFolder(const std::string& folder, const std::string& forItem);
  std::optional<std::string> TargetFor(std::size_t index, const std::string& source,
                                       const std::optional<std::string>& folder);
  Outcome SettleCollision(const Node& info, const std::string& target, Destination& out);
  std::string FreeNameFor(const std::string& target) const;
  Outcome TransferItem(const std::string& source, const Node& info, const std::string& target);
  Outcome CopyTree(const std::string& from, const Node& info, const Destination& to);
  Outcome MoveTree(const std::string& from, const Node& info, const Destination& to);
  Outcome ForEachChild(const std::string& from, const std::string& to, bool move);
  bool InsideItself(const std::string& from, const std::string& to) const;

  FileOperationOrder order_;
  FileOperationDialogs& dialogs_;
  std::unique_ptr<FileOperationProgress> progress_;
  OwnChanges ownChanges_;  // of the files given with an expected identity
  int done_ = 0;
  int firstError_ = 0;
  bool cancelled_ = false;
  bool skipped_ = false;
  bool skipAllFailures_ = false;
  std::vector<FailedItem> failed_;
  std::size_t failuresUnshown_ = 0;  // of failed_, those that had no box of their own
};

}  // namespace ombrell::fileop
