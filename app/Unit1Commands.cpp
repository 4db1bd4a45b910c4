// TForm1: the result-list commands (checks, keep-one, copy, delete, open, properties).
#include "app/Unit1.h"

#include <QAction>
#include <QByteArrayView>
#include <QScopedValueRollback>
#include <QTableView>
#include <algorithm>
#include <set>

#include "app/FilePropertyWindow.h"
#include "app/MessageTexts.h"
#include "app/ResultListModel.h"
#include "components/widgets/CP.h"
#include "components/widgets/STSPRBAR.h"
#include "components/widgets/ShfOperation.h"
#include "engine/CleanupPlan.h"
#include "platform/core/FolderCache.h"
#include "platform/core/Paths.h"
#include "platform/core/VB2.h"
#include "platform/widgets/DesktopServices.h"
#include "platform/widgets/MessageDialogs.h"

namespace ombrell {

namespace {

// A file manager that reads the clipboard's names as UTF-8 pastes nothing when one is not.
bool AnyNameNotUtf8(const std::vector<std::string>& paths) {
  return std::any_of(paths.begin(), paths.end(), [](const std::string& path) {
    return !QByteArrayView(path.data(), path.size()).isValidUtf8();
  });
}

bool AnyChecked(const TResultRows& rows) {
  for (std::size_t row = 0; row < rows.Count(); ++row)
    if (rows.Checked(row)) return true;
  return false;
}

}  // namespace

void TForm1::TB_ListView_SelectClearClick() {
  const int count = FResults->RowCount();
  if (count == 0) return;
  StepProgressOverRows(count);
  FResults->SetAllChecked([](std::size_t) { return false; });
  SetPosition(0);
}

void TForm1::TB_ListView_ChangeSelectClick() {
  const int count = FResults->RowCount();
  if (count == 0) return;
  StepProgressOverRows(count);
  FResults->SetAllChecked([this](std::size_t row) { return !FResults->Checked(row); });
  SetPosition(0);
}

void TForm1::TB_ListView_SelectDeteleClick() {
  FResults->RemoveIf([this](std::size_t row) { return FResults->Checked(row); });
  ShowRowAndGroupCounts();
}

void TForm1::TB_ListViewClearClick() {
  FResults->Clear();
  ClearRowAndGroupCounts();
}

void TForm1::TB_ListView_KeepFirstClick() {
  KeepOneOfEachGroup(TKeepRule::First);
}

void TForm1::TB_ListView_KeepOldestClick() {
  KeepOneOfEachGroup(TKeepRule::Oldest);
}

void TForm1::TB_ListView_KeepNewestClick() {
  KeepOneOfEachGroup(TKeepRule::Newest);
}

void TForm1::TB_ListView_KeepShortestClick() {
  KeepOneOfEachGroup(TKeepRule::Shortest);
}

void TForm1::TB_ListView_KeepLargestClick() {
  KeepOneOfEachGroup(TKeepRule::Largest);
}

void TForm1::KeepOneOfEachGroup(TKeepRule rule) {
  if (FMarkingRunning || FResults->Count() == 0 || !KeepRuleApplies(rule, FResults->RunMode)) return;
  const QScopedValueRollback<bool> running(FMarkingRunning, true);
  const std::optional<TRowGroups> groups = GroupsWithProgress();
  if (!groups) return;
  const CursorHourglass hourglass;  // a look-up for the kept row of each group
  const FolderCacheScope keptFolders;
  TDiskLookup disk;
  const std::vector<bool> marks = TCleanupPlan(*FResults, *groups, disk).KeepOneMarks(rule);
  FResults->SetAllChecked([&marks](std::size_t row) { return marks[row]; });
}

void TForm1::TB_ListView_CheckInFolderClick() {
  if (FMarkingRunning) return;
  const std::vector<std::string> folders = FoldersOfSelectedRows();
  if (folders.empty()) return;
  const QScopedValueRollback<bool> running(FMarkingRunning, true);
  const std::optional<TRowGroups> groups = GroupsWithProgress();
  if (!groups) return;
  const CursorHourglass hourglass;
  const FolderCacheScope keptFolders;
  TDiskLookup disk;
  const std::vector<bool> marks = TCleanupPlan(*FResults, *groups, disk).CheckInFolderMarks(folders);
  FResults->SetAllChecked([&marks](std::size_t row) { return marks[row]; });
}

// The folders of the selected rows, each once and ending with the delimiter.
std::vector<std::string> TForm1::FoldersOfSelectedRows() const {
  std::set<std::string, std::less<>> folders;
  for (const QItemSelectionRange& range : ListView1->selectionModel()->selection()) {
    for (int row = range.top(); row <= range.bottom(); ++row) {
      if (static_cast<std::size_t>(row) >= FResults->Count()) break;
      const std::string_view path = FResults->Caption(static_cast<std::size_t>(row));
      const std::string_view folder = path.substr(0, path.find_last_of(kPathDelimiterChar) + 1);
      // A selection of every row names few folders: each is copied once.
      if (!folders.contains(folder)) folders.emplace(folder);
    }
  }
  return {folders.begin(), folders.end()};
}

// The groups of the list's rows, stepping the progress bar over them with the window kept alive;
// nothing when the rows changed meanwhile (a search started, a sort, a removal).
std::optional<TRowGroups> TForm1::GroupsWithProgress() {
  const uint64_t generation = FResults->Generation();
  SetMax(FResults->RowCount() - 1);
  SetPosition(0);
  std::optional<TRowGroups> groups = GroupRows(*FResults, [this, generation](std::size_t row) {
    SetPosition(static_cast<int64_t>(row));
    DoEvents();
    return FResults->Generation() == generation;
  });
  SetPosition(0);
  if (FResults->Generation() != generation) return std::nullopt;
  return groups;
}

void TForm1::ShowRowAndGroupCounts() {
  const std::optional<TRowGroups> groups = GroupRows(*FResults);
  StatusBar1->SetPanelText(1, RowAndGroupCountsText(groups));
  QString hint;
  if (groups && FResults->RunMode == smContentMatch) {
    const int64_t freed = BytesFreedByKeepingOne(*FResults, *groups);
    hint = QStringLiteral("各グループで1つを残すと %1 バイト空きます").arg(Grouped(freed));
  }
  StatusBar1->SetPanelHint(1, hint);
}

void TForm1::ClearRowAndGroupCounts() {
  StatusBar1->SetPanelText(1, QString());
  StatusBar1->SetPanelHint(1, QString());
  ShowStatusMessage(QString());
}

std::vector<std::string> TForm1::CheckedResultPaths() const {
  std::vector<std::string> paths;
  for (std::size_t row = 0; row < FResults->Count(); ++row) {
    if (FResults->Checked(row)) paths.emplace_back(FResults->Caption(row));
  }
  return paths;
}

void TForm1::ShowNothingChecked() {
  CurrentMessageDialogs().MessageDlg(QStringLiteral("ファイルがチェックされていません"), TMsgDlgType::mtError,
                                     mbYes);
}

void TForm1::TB_ListView_CutClick() {
  try {
    CP1->CopyFiles.clear();
    CP1->PasteFiles.clear();
    CP1->CopyFiles = CheckedResultPaths();
    if (CP1->CopyFiles.empty()) {
      ShowNothingChecked();
    } else {
      CP1->CopyToClipboard();
      QString text = QStringLiteral("コピーの準備ができました\nエクスプローラで貼り付けを行ってください");
      if (AnyNameNotUtf8(CP1->CopyFiles)) {
        text += QStringLiteral(
            "\n（UTF-8 でない名前のファイルを含みます。GNOME Files "
            "など一部のファイルマネージャは貼り付けません）");
      }
      CurrentMessageDialogs().MessageDlg(text, TMsgDlgType::mtInformation, mbOK);
    }
    CP1->CopyFiles.clear();
  } catch (const std::exception&) {
    CP1->CopyFiles.clear();
    CurrentMessageDialogs().MessageDlg(QStringLiteral("コピーに失敗しました"), TMsgDlgType::mtError, mbOK);
  }
}

void TForm1::TB_ListView_DeleteClick() {
  DeleteCheckedFiles(false);
}

void TForm1::TB_ListView_TrashClick() {
  DeleteCheckedFiles(true);
}

void TForm1::DeleteCheckedFiles(bool toTrash) {
  // The service's dialogs run their own event loop; a second request meanwhile would reuse
  // the component under the first.
  if (FDeleteRunning) return;
  const QScopedValueRollback<bool> running(FDeleteRunning, true);
  try {
    ShfOperation1->FromFFList.clear();
    if (!AnyChecked(*FResults)) {
      ShowNothingChecked();
      return;
    }
    TPreparedRemoval prepared;
    if (!PrepareRemoval(toTrash ? TCleanupAct::Trash : TCleanupAct::Delete, prepared)) return;
    TRemovalOrder& order = prepared.order;
    std::optional<TLastCopyGuard>& guard = prepared.guard;
    std::vector<TTakenFile>& taken = prepared.taken;
    ShowRowsNotAsFound(order, toTrash);
    std::vector<bool> reached(order.paths.size(), false);  // by the operation, which then acted on them
    int32_t result = 0;
    if (!order.paths.empty()) {
      ShfOperation1->FromFFList = order.paths;
      ShfOperation1->FromIdentities = order.identities;
      ShfOperation1->OperationF = foDELETE;
      // Only the trash command asks for undo; the plain delete goes on deleting for good.
      const QScopedValueRollback<bool> undo(ShfOperation1->Options.ALLOWUNDO, toTrash);
      // Every path names a file: one that became a folder since the check is refused, not emptied.
      const QScopedValueRollback<bool> filesOnly(ShfOperation1->Options.NOFOLDERS, true);
      // The kept copies are looked at again right before each file goes.
      const QScopedValueRollback<fileop::ItemGuard> guarded(
          ShfOperation1->BeforeEachItem, [&guard, &reached](std::size_t item, const OwnChanges& changes) {
            const bool allowed = guard->MayActOn(item, changes);
            if (allowed && item < reached.size()) reached[item] = true;
            return allowed;
          });
      result = ShfOperation1->Execute();
    }
    ShfOperation1->FromFFList.clear();
    ShfOperation1->FromIdentities.clear();
    HoldBack(order, *guard);
    RemoveRowsAfterDelete(result, order);
    ShowHeldBack(order.heldBackPaths);
    // Only the files this act took: those it reached and that are gone now.
    std::vector<TTakenFile> takenNow;
    for (std::size_t i = 0; i < taken.size(); ++i)
      if (reached[i]) takenNow.push_back(std::move(taken[i]));
    OfferEmptiedFolders(takenNow);
  } catch (const std::exception&) {
    ShfOperation1->FromFFList.clear();
    ShfOperation1->FromIdentities.clear();
    CurrentMessageDialogs().MessageDlg(QStringLiteral("ファイルの削除に失敗しました"), TMsgDlgType::mtError,
                                       mbOK);
  }
}

bool TForm1::PrepareRemoval(TCleanupAct act, TPreparedRemoval& prepared) {
  if (!AskAboutLastCopies(prepared.disk)) return false;
  if (!AskAboutLastCopiesOfTheirBytes(prepared.disk, act, prepared.whole)) return false;
  const CursorHourglass hourglass;  // one look-up per checked file
  const FolderCacheScope keptFolders;
  // The rows as they are now: the questions' own event loops let the list change meanwhile.
  const std::optional<TRowGroups> groups = GroupRows(*FResults);
  TCleanupPlan plan(*FResults, *groups, prepared.disk);
  prepared.order = plan.RemovalOrder();
  const TWholeContentAnswer& whole = prepared.whole;
  prepared.guard.emplace(plan.LastCopyGuard(prepared.order.rows, prepared.live,
                                            whole.whole ? &*whole.whole : nullptr, whole.lettingGo));
  for (std::size_t i = 0; i < prepared.order.paths.size(); ++i)
    prepared.taken.push_back({prepared.order.paths[i], std::string(FResults->Root(prepared.order.rows[i]))});
  return true;
}

// Where the checked rows would take the last copy of a content, asks whether to keep one of
// each; the plan says which groups and which copies. False when the user cancels.
bool TForm1::AskAboutLastCopies(TFileLookup& disk) {
  std::size_t count = 0;
  {
    const CursorHourglass hourglass;  // a look-up per row of a group with a checked row
    // Deep rows reach their folders from those of the rows before; not kept over the question.
    const FolderCacheScope keptFolders;
    const std::optional<TRowGroups> groups = GroupRows(*FResults);
    TCleanupPlan plan(*FResults, *groups, disk);
    if (!plan.GroupsAreCopies()) return true;
    count = plan.GroupsWithoutACopy().size();
  }
  if (count == 0) return true;
  const QString question =
      QStringLiteral(
          "残るファイルがないグループが %1 個あります（すべてチェックされているか、残りのファイルが"
          "検索の後に変更されています）。各グループで1つを残しますか？")
          .arg(Grouped(static_cast<int64_t>(count)));
  switch (
      CurrentMessageDialogs().MessageDlg(question, TMsgDlgType::mtConfirmation, mbYes | mbNo | mbCancel)) {
    case TModalResult::mrYes: {
      // The rows as they are now: the question's own event loop lets the list change meanwhile.
      const std::optional<TRowGroups> groups = GroupRows(*FResults);
      std::vector<bool> marks(FResults->Count());
      for (std::size_t row = 0; row < marks.size(); ++row)
        marks[row] = FResults->Checked(row);
      for (std::size_t kept : TCleanupPlan(*FResults, *groups, disk).RowsToKeepOneCopy())
        marks[kept] = false;
      FResults->SetAllChecked([&marks](std::size_t row) { return marks[row]; });
      return true;
    }
    case TModalResult::mrNo:
      return true;
    default:
      return false;
  }
}

// The checked files that are gone and those that changed since the search, in one box.
void TForm1::ShowRowsNotAsFound(const TRemovalOrder& order, bool toTrash) {
  QStringList parts;
  if (!order.gonePaths.empty())
    parts << NamedPaths(QStringLiteral("次のファイルは見つかりません。一覧から外します。"), order.gonePaths);
  if (!order.changedPaths.empty()) {
    const QString heading = toTrash
                                ? QStringLiteral("検索の後に変更されたため、次のファイルは移動しません。")
                                : QStringLiteral("検索の後に変更されたため、次のファイルは削除しません。");
    parts << NamedPaths(heading, order.changedPaths);
  }
  if (!order.protectedPaths.empty()) {
    const QString heading =
        toTrash ? QStringLiteral("保護されたフォルダにあるため、次のファイルは移動しません。")
                : QStringLiteral("保護されたフォルダにあるため、次のファイルは削除しません。");
    parts << NamedPaths(heading, order.protectedPaths);
    FResults->SetProtectedFolders(FResults->ProtectedFolders());  // their rows show it now
  }
  if (!parts.isEmpty())
    CurrentMessageDialogs().MessageDlg(parts.join(QStringLiteral("\n\n")), TMsgDlgType::mtInformation, mbOK);
}

// The files the operation left because their groups kept no copy when it reached them.
void TForm1::ShowHeldBack(const std::vector<std::string>& paths) {
  if (paths.empty()) return;
  CurrentMessageDialogs().MessageDlg(
      NamedPaths(
          QStringLiteral(
              "次のファイルは、残すはずのファイルが変更されたか見つからないため、処理しませんでした。"),
          paths),
      TMsgDlgType::mtInformation, mbOK);
}

void TForm1::RemoveRowsAfterDelete(int32_t result, const TRemovalOrder& order) {
  // A fresh look: the operation has changed the disk.
  const FolderCacheScope keptFolders;
  TDiskLookup disk;
  const std::vector<bool> remove = RowsToRemoveAfter(*FResults, order, result == 0, disk);
  FResults->RemoveIf([&remove](std::size_t row) { return remove[row]; });
  ShowRowAndGroupCounts();
}

std::optional<std::size_t> TForm1::LowestSelectedResultRow() const {
  // The ranges, not selectedRows(): with a million rows selected that list alone takes a second.
  const QItemSelection selection = ListView1->selectionModel()->selection();
  if (selection.isEmpty()) return std::nullopt;
  int lowest = selection.front().top();
  for (const QItemSelectionRange& range : selection)
    lowest = std::min(lowest, range.top());
  return static_cast<std::size_t>(lowest);
}

void TForm1::TB_OpenFileClick() {
  const std::optional<std::size_t> row = LowestSelectedResultRow();
  if (row) OpenExistingLocalFile(std::string(FResults->Caption(*row)));
}

void TForm1::TB_ShowFilePropertyClick() {
  try {
    const std::optional<std::size_t> row = LowestSelectedResultRow();
    if (row) ShowFileProperty(std::string(FResults->Caption(*row)));
  } catch (...) {
    // A property window that cannot be shown is not reported.
  }
}

void TForm1::ShowFileProperty(const std::string& path) {
  if (FFileManagerCaller) {
    ShowFileProperties(path, this, *FFileManagerCaller);
  } else {
    ShowFileProperties(path, this);
  }
}

void TForm1::TBPopupMenu1Popup() {
  const bool hasRows = FResults->Count() > 0;
  for (QAction* entry : {TBItem1, TBSeparatorItem1, TBItem3})
    entry->setEnabled(hasRows);
  if (FMorePopupSeparator) FMorePopupSeparator->setEnabled(hasRows);
  EnableMoreCommands();
}

void TForm1::ListView1DblClick(const QModelIndex& index) {
  if (index.isValid() && static_cast<std::size_t>(index.row()) < FResults->Count())
    OpenExistingLocalFile(std::string(FResults->Caption(static_cast<std::size_t>(index.row()))));
}

}  // namespace ombrell
