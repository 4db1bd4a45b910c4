// TForm1: the result-list commands (checks, keep-one, copy, delete, open, properties).
#include "app/Unit1.h"

#include <QAction>
#include <QLocale>
#include <QScopedValueRollback>
#include <QTableView>
#include <algorithm>
#include <unordered_set>

#include "app/FilePropertyWindow.h"
#include "app/ResultListModel.h"
#include "app/UnchangedFiles.h"
#include "components/widgets/CP.h"
#include "components/widgets/STSPRBAR.h"
#include "components/widgets/ShfOperation.h"
#include "platform/core/DisplayText.h"
#include "platform/core/FileIdentity.h"
#include "platform/core/FolderCache.h"
#include "platform/core/Paths.h"
#include "platform/core/VB2.h"
#include "platform/fileop/core/FileOperationPosix.h"
#include "platform/widgets/DesktopServices.h"
#include "platform/widgets/MessageDialogs.h"

namespace ombrell {

namespace {

// Whether nothing is at path any more; a link counts as itself, never as its target.
bool GoneFromDisk(const std::string& path) {
  fileop::NodeInfo node;
  return fileop::LookUp(path, node) == 0 && node.kind == fileop::NodeKind::Missing;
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

void TForm1::KeepOneOfEachGroup(TKeepRule rule) {
  if (FMarkingRunning || FResults->Count() == 0 || !HasGroups(FResults->RunMode)) return;
  const QScopedValueRollback<bool> running(FMarkingRunning, true);
  const std::optional<TRowGroups> groups = GroupsWithProgress();
  if (!groups) return;
  const std::vector<bool> marks = KeepOneMarks(*FResults, *groups, rule);
  FResults->SetAllChecked([&marks](std::size_t row) { return marks[row]; });
}

void TForm1::TB_ListView_CheckInFolderClick() {
  if (FMarkingRunning) return;
  const std::optional<std::size_t> selected = LowestSelectedResultRow();
  if (!selected || *selected >= FResults->Count()) return;
  const std::string_view path = FResults->Caption(*selected);
  const std::string folder(path.substr(0, path.find_last_of(kPathDelimiterChar) + 1));
  const QScopedValueRollback<bool> running(FMarkingRunning, true);
  const std::optional<TRowGroups> groups = GroupsWithProgress();
  if (!groups) return;
  const std::vector<bool> marks = CheckInFolderMarks(*FResults, *groups, folder);
  FResults->SetAllChecked([&marks](std::size_t row) { return marks[row]; });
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
  StatusBar1->SetPanelText(
      1, QStringLiteral("%1 件 / %2 グループ").arg(FResults->Count()).arg(groups ? groups->count : 0));
  QString hint;
  if (groups && FResults->RunMode == smContentMatch) {
    const int64_t freed = BytesFreedByKeepingOne(*FResults, *groups);
    hint = QStringLiteral("各グループで1つを残すと %1 バイト空きます")
               .arg(QLocale(QLocale::Japanese).toString(static_cast<qlonglong>(freed)));
  }
  StatusBar1->SetPanelHint(1, hint);
}

void TForm1::ClearRowAndGroupCounts() {
  StatusBar1->SetPanelText(1, QString());
  StatusBar1->SetPanelHint(1, QString());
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
      CurrentMessageDialogs().MessageDlg(
          QStringLiteral("コピーの準備ができました\nエクスプローラで貼り付けを行ってください"),
          TMsgDlgType::mtInformation, mbOK);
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
    UnchangedFiles unchanged(*FResults);
    if (!AskAboutLastCopies(unchanged)) return;
    std::vector<std::string> changed;
    ShfOperation1->FromFFList = CheckedUnchangedPaths(unchanged, changed, ShfOperation1->FromIdentities);
    if (!changed.empty()) ShowChangedSinceSearch(changed);
    if (ShfOperation1->FromFFList.empty()) return;
    ShfOperation1->OperationF = foDELETE;
    int32_t result = 0;
    {
      // Only the trash command asks for undo; the plain delete goes on deleting for good.
      const QScopedValueRollback<bool> undo(ShfOperation1->Options.ALLOWUNDO, toTrash);
      // Every path names a file: one that became a folder since the check is refused, not emptied.
      const QScopedValueRollback<bool> filesOnly(ShfOperation1->Options.NOFOLDERS, true);
      result = ShfOperation1->Execute();
    }
    ShfOperation1->FromFFList.clear();
    ShfOperation1->FromIdentities.clear();
    RemoveRowsAfterDelete(result, changed);
  } catch (const std::exception&) {
    ShfOperation1->FromFFList.clear();
    ShfOperation1->FromIdentities.clear();
    CurrentMessageDialogs().MessageDlg(QStringLiteral("ファイルの削除に失敗しました"), TMsgDlgType::mtError,
                                       mbOK);
  }
}

// In the content mode, the checked rows may hold every copy of a content: asks whether to keep
// one of each. Only files still as the search found them count as copies, so the one kept is one
// that still holds the content. False when the user cancels.
bool TForm1::AskAboutLastCopies(UnchangedFiles& unchanged) {
  if (FResults->RunMode != smContentMatch) return true;
  const CursorHourglass hourglass;  // a look-up per row of a group with a checked row
  const std::optional<TRowGroups> groups = GroupRows(*FResults);
  std::size_t whole = 0;
  {
    // Deep rows reach their folders from those of the rows before; not kept over the question.
    const FolderCacheScope keptFolders;
    whole = FirstRowsOfWholeCheckedGroups(*FResults, *groups, std::ref(unchanged)).size();
  }
  if (whole == 0) return true;
  const QString question =
      QStringLiteral(
          "すべてのファイルがチェックされているグループが %1 個あります。各グループで1つを残しますか？")
          .arg(whole);
  switch (
      CurrentMessageDialogs().MessageDlg(question, TMsgDlgType::mtConfirmation, mbYes | mbNo | mbCancel)) {
    case TModalResult::mrYes: {
      // The rows as they are now: the question's own event loop lets the list change meanwhile.
      const std::optional<TRowGroups> now = GroupRows(*FResults);
      std::vector<bool> marks(FResults->Count());
      for (std::size_t row = 0; row < marks.size(); ++row)
        marks[row] = FResults->Checked(row);
      for (std::size_t first : FirstRowsOfWholeCheckedGroups(*FResults, *now, std::ref(unchanged)))
        marks[first] = false;
      FResults->SetAllChecked([&marks](std::size_t row) { return marks[row]; });
      return true;
    }
    case TModalResult::mrNo:
      return true;
    default:
      return false;
  }
}

// The checked paths whose files are still as the search found them, with what the search
// recorded of each (the file operation looks again right before it acts); the others, in the
// list's order, go into changed.
std::vector<std::string> TForm1::CheckedUnchangedPaths(UnchangedFiles& unchanged,
                                                       std::vector<std::string>& changed,
                                                       std::vector<FileIdentity>& recorded) const {
  const CursorHourglass hourglass;  // one look-up per checked file
  const FolderCacheScope keptFolders;
  std::vector<std::string> paths;
  recorded.clear();
  for (std::size_t row = 0; row < FResults->Count(); ++row) {
    if (!FResults->Checked(row)) continue;
    std::string path(FResults->Caption(row));
    if (unchanged(row)) {
      paths.push_back(std::move(path));
      recorded.push_back(FResults->Identity(row));
    } else {
      changed.push_back(std::move(path));
    }
  }
  return paths;
}

void TForm1::ShowChangedSinceSearch(const std::vector<std::string>& changed) {
  constexpr std::size_t kNamed = 10;
  QString text = QStringLiteral("検索の後に変更されたため、次のファイルは削除しません。");
  for (std::size_t i = 0; i < changed.size() && i < kNamed; ++i)
    text += QLatin1Char('\n') + DisplayText(changed[i]);
  if (changed.size() > kNamed)
    text += QLatin1Char('\n') + QStringLiteral("ほか %1 件").arg(changed.size() - kNamed);
  CurrentMessageDialogs().MessageDlg(text, TMsgDlgType::mtInformation, mbOK);
}

void TForm1::RemoveRowsAfterDelete(int32_t result, const std::vector<std::string>& heldBack) {
  // The files held back were never handed over: their rows stay as they are.
  const std::unordered_set<std::string_view> kept(heldBack.begin(), heldBack.end());
  auto handedOver = [this, &kept](std::size_t row) {
    return FResults->Checked(row) && !kept.contains(FResults->Caption(row));
  };
  // The check boxes as they are now: the service's dialogs let the user change them meanwhile.
  if (result == 0) {
    FResults->RemoveIf(handedOver);
  } else {
    // A failed or cancelled run may still have deleted some files; their rows go, the others stay.
    FResults->RemoveIf([this, &handedOver](std::size_t row) {
      return handedOver(row) && GoneFromDisk(std::string(FResults->Caption(row)));
    });
  }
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
  if (FPropertyCaller) {
    ShowFileProperties(path, this, *FPropertyCaller);
  } else {
    ShowFileProperties(path, this);
  }
}

void TForm1::TBPopupMenu1Popup() {
  const bool hasRows = FResults->Count() > 0;
  for (QAction* entry : {TBItem1, TBSeparatorItem1, TBItem3})
    entry->setEnabled(hasRows);
}

}  // namespace ombrell
