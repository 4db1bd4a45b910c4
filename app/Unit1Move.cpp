// TForm1: moving the checked files into a folder, each under its path below the folder of the
// target list it came from, with the guards of the delete; and the folders that a delete, a move
// to the trash or a move left empty, offered for removal.
#include <QDir>
#include <QFile>
#include <QScopedValueRollback>
#include <QStringList>

#include "app/MessageTexts.h"
#include "app/ResultListModel.h"
#include "app/Unit1.h"
#include "engine/CleanupPlan.h"
#include "engine/EmptiedFolders.h"
#include "platform/core/DisplayText.h"
#include "platform/core/FolderCache.h"
#include "platform/fileop/core/EmptyFolderRemoval.h"
#include "platform/fileop/core/FileOperationPosix.h"
#include "platform/fileop/core/MoveRun.h"
#include "platform/fileop/widgets/FileOperationWidgetDialogs.h"
#include "platform/widgets/FileDialogs.h"
#include "platform/widgets/MessageDialogs.h"

namespace ombrell {

namespace {

QString EmptyFolderReason(int error) {
  switch (error) {
    case ENOTEMPTY:
    case EEXIST:
      return QStringLiteral("中身ができています");
    case ESTALE:
      return QStringLiteral("別のフォルダやリンクに置き換えられています");
    default:
      break;
  }
  QString text = QString::fromStdString(fileop::ErrorText(error));
  if (text.endsWith(QStringLiteral("。"))) text.chop(1);
  return text;
}

}  // namespace

void TForm1::TB_ListView_MoveClick() {
  if (FDeleteRunning || !HasResultRows()) return;
  const QScopedValueRollback<bool> running(FDeleteRunning, true);
  if (FResults->CheckedCount() == 0) {
    ShowNothingChecked();
    return;
  }
  const std::string start =
      FMoveFolder.empty() ? QFile::encodeName(QDir::homePath()).toStdString() : FMoveFolder;
  const std::optional<std::string> folder =
      CurrentFileDialogs().ChooseFolder(this, QStringLiteral("チェックされたアイテムの移動先"), start);
  if (!folder) return;
  FMoveFolder = *folder;
  TPreparedRemoval prepared;
  if (!PrepareRemoval(TCleanupAct::Move, prepared)) return;
  TRemovalOrder& order = prepared.order;
  std::optional<TLastCopyGuard>& guard = prepared.guard;
  std::vector<fileop::MoveItem> items;
  for (std::size_t i = 0; i < order.paths.size(); ++i)
    items.push_back({{order.paths[i], order.identities[i]}, MoveTargetOf(*FResults, order.rows[i], *folder)});
  ShowRowsNotAsFound(order, true);
  const fileop::MoveRunResult run = fileop::RunMove(
      items, fileop::CurrentFileOperationDialogs(),
      [&guard](std::size_t item, const OwnChanges& changes) { return guard->MayActOn(item, changes); });

  HoldBack(order, *guard);
  // The rows of the files gone from their paths leave the list.
  RemoveRowsAfterDelete(1, order);
  ShowStatusMessage(run.done > 0 ? QStringLiteral("%1 個のファイルを移動しました").arg(Grouped(run.done))
                                 : QString());
  ShowMoveOutcome(items, run);
  std::vector<TTakenFile> moved;
  for (std::size_t i = 0; i < prepared.taken.size() && i < run.results.size(); ++i)
    if (run.results[i].outcome == fileop::MoveOutcome::Done) moved.push_back(std::move(prepared.taken[i]));
  OfferEmptiedFolders(moved);
}

// One box at the end: the files that went to another name than their own, and those left by reason.
void TForm1::ShowMoveOutcome(const std::vector<fileop::MoveItem>& items, const fileop::MoveRunResult& run) {
  std::vector<std::string> renamed;
  TPathsByReason left;
  for (std::size_t i = 0; i < items.size() && i < run.results.size(); ++i) {
    const fileop::MoveResult& result = run.results[i];
    if (result.outcome == fileop::MoveOutcome::Done && result.movedTo != items[i].target) {
      renamed.push_back(result.movedTo);
    } else if (result.outcome != fileop::MoveOutcome::NoKeptCopy) {  // named by the guard's box
      const std::string reason = fileop::MoveRefusalReason(result);
      if (!reason.empty()) left.Add(QString::fromStdString(reason), items[i].source.path);
    }
  }
  QStringList parts;
  if (!renamed.empty())
    parts << NamedPaths(QStringLiteral("移動先に同じ名前のファイルがあったため、次の名前にしました。"),
                        renamed);
  if (!left.Empty()) parts << left.Text(QStringLiteral("次のファイルは移動しませんでした。"));
  if (!parts.isEmpty())
    CurrentMessageDialogs().MessageDlg(parts.join(QStringLiteral("\n\n")), TMsgDlgType::mtInformation, mbOK);
}

// The folders the act left empty, in one question; those that gained an entry meanwhile stay.
void TForm1::OfferEmptiedFolders(const std::vector<TTakenFile>& reached) {
  std::vector<TTakenFile> taken;
  for (const TTakenFile& file : reached)
    if (!CurrentIdentity(file.path)) taken.push_back(file);  // a removal may have failed
  if (taken.empty()) return;
  std::vector<TEmptiedFolder> emptied;
  {
    const CursorHourglass hourglass;
    TDiskFolderListing listing;
    TDiskLookup folders;
    emptied = EmptiedFolders(
        taken,
        [&](const std::string& folder) { return FResults->ProtectedFolders().CoversFolder(folder, folders); },
        listing);
  }
  if (emptied.empty()) return;
  std::vector<std::string> paths;
  for (const TEmptiedFolder& folder : emptied)
    paths.push_back(folder.path);
  if (CurrentMessageDialogs().MessageDlg(
          NamedPaths(QStringLiteral("空になったフォルダを削除しますか？"), paths),
          TMsgDlgType::mtConfirmation, mbYes | mbNo) != TModalResult::mrYes)
    return;
  std::vector<fileop::EmptyFolder> folders;
  for (const TEmptiedFolder& folder : emptied)
    folders.push_back({folder.path, folder.identity});
  const std::vector<int> errors = fileop::RemoveEmptyFolders(folders);
  TPathsByReason left;
  for (std::size_t i = 0; i < errors.size(); ++i)
    if (errors[i] != 0) left.Add(EmptyFolderReason(errors[i]), folders[i].path);
  if (!left.Empty())
    CurrentMessageDialogs().MessageDlg(left.Text(QStringLiteral("次のフォルダは削除しませんでした。")),
                                       TMsgDlgType::mtInformation, mbOK);
}

}  // namespace ombrell
