/*
 * Execute checks the request, copies the public fields into a local order, stores that order and
 * passes it to FCall. The checks and the copying come before the call, so a request that is
 * refused starts no file operation. The outcome then supplies both the return value and the abort
 * flag.
 */
#include "components/widgets/ShfOperation.h"

#include <new>
#include <utility>

#include "platform/fileop/widgets/FileOperationWidgetDialogs.h"

namespace ombrell {

TShfOperation::TShfOperation(TComponent* Owner)
    : TComponent(Owner), FCall([](const fileop::FileOperationOrder& order) {
        // The dialogs are looked up on each call, not when the component is constructed, so a run
        // uses those current at that moment.
        return fileop::RunFileOperation(order, fileop::CurrentFileOperationDialogs());
      }) {}

TShfOperation::~TShfOperation() = default;

// An empty call makes Execute throw std::bad_function_call.
void TShfOperation::SetFileOperationCall(TFileOperationCall call) {
  FCall = std::move(call);
}

fileop::FileOperationOptions TShfOperation::OrderOptions() const {
  fileop::FileOperationOptions options;
  options.toTrash = Options.ALLOWUNDO;
  options.filesOnly = Options.FILESONLY;
  options.targetPerSource = Options.MUILIDESTFILES;
  options.noConfirmation = Options.NOCONFIRMATION;
  options.noConfirmMkdir = Options.NOCONFIRMMKDIR;
  options.renameOnCollision = Options.RENAMEONCOLLISION;
  options.silent = Options.SILENT;
  options.simpleProgress = Options.SIMPLEPROGRESS;
  options.noFolders = Options.NOFOLDERS;
  return options;
}

fileop::FileOperation TShfOperation::OrderOperation(TwFunc operation) {
  switch (operation) {
    case foMOVE:
      break;
    case foCOPY:
      return fileop::FileOperation::Copy;
    case foDELETE:
      return fileop::FileOperation::Delete;
    case foRENAME:
      return fileop::FileOperation::Rename;
  }
  // Reached by foMOVE and by any value outside the enumerators, such as 7 cast to TwFunc.
  return fileop::FileOperation::Move;
}

int32_t TShfOperation::Execute() {
  if (FromFFList.empty()) throw EShfOperationError(kShfNoFileText);
  if (Options.MUILIDESTFILES && ToFiles.empty()) throw EShfOperationError(kShfNoTargetText);
  // Three sources need either no identities or exactly three; two throw std::invalid_argument,
  // which a handler for EShfOperationError does not catch.
  if (!FromIdentities.empty() && FromIdentities.size() != FromFFList.size())
    throw std::invalid_argument("ShfOperation: one identity per source");
  fileop::FileOperationOrder order;
  order.operation = OrderOperation(OperationF);
  order.options = OrderOptions();
  try {
    order.sources = FromFFList;
    // Without MUILIDESTFILES the target is the folder; an empty one is no target at all.
    if (Options.MUILIDESTFILES)
      order.targets = ToFiles;
    else if (!ToFolder.empty())
      order.targets = {ToFolder};
    order.progressTitle = ProgressTitle;
    order.expected = FromIdentities;
    order.guard = BeforeEachItem;
  } catch (const std::bad_alloc&) {
    throw EShfOperationError(kShfNoMemoryText);
  }
  // Stored only once complete: a request that throws above leaves FileOp() showing the previous
  // order.
  FFileOp = std::move(order);

  const fileop::FileOperationOutcome outcome = FCall(FFileOp);
  FAbort = outcome.aborted;
  return outcome.result;
}

}  // namespace ombrell
