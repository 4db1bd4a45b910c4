// TForm1: the target list (drops, folder expansion, its toolbar).
#include "app/Unit1.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QListView>
#include <QPushButton>
#include <QScopedValueRollback>
#include <algorithm>
#include <new>

#include "app/MessageTexts.h"
#include "app/TargetListModel.h"
#include "engine/TargetFilter.h"
#include "platform/core/DisplayText.h"
#include "platform/core/DropFiles.h"
#include "platform/core/PathInfo.h"
#include "platform/core/SystemError.h"
#include "platform/widgets/FolderTree.h"
#include "platform/widgets/MessageDialogs.h"

namespace ombrell {

// The busy state of a folder expansion; nested expansions leave it when the outermost ends.
class TForm1::ExpansionBusy {
 public:
  explicit ExpansionBusy(TForm1& form) : FForm(form) { FForm.EnterExpansion(); }
  ~ExpansionBusy() { FForm.LeaveExpansion(); }
  ExpansionBusy(const ExpansionBusy&) = delete;
  ExpansionBusy& operator=(const ExpansionBusy&) = delete;

 private:
  TForm1& FForm;
};

bool TForm1::IsOverFolderTree(const QPoint& pos) const {
  for (QWidget* widget = childAt(pos); widget; widget = widget->parentWidget()) {
    if (widget == ItoShTreeView1) return true;
  }
  return false;
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
  // Taken wherever it enters, also over the tree: a refused enter gets no further moves, so a
  // drag from the tree, or across it from the left, could never reach the list.
  if (HasDroppedLocalPaths(*event->mimeData())) {
    event->acceptProposedAction();
  } else {
    event->ignore();
  }
}

void TForm1::dragMoveEvent(QDragMoveEvent* event) {
  if (!IsOverFolderTree(event->position().toPoint()) && HasDroppedLocalPaths(*event->mimeData())) {
    event->acceptProposedAction();
  } else {
    event->ignore();
  }
}

void TForm1::dropEvent(QDropEvent* event) {
  if (IsOverFolderTree(event->position().toPoint())) {
    event->ignore();
    return;
  }
  std::vector<std::string> names = DroppedLocalPaths(*event->mimeData());
  if (names.empty()) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
  // Handled after the drag source has been told the drop is done, so it never waits on a question.
  QMetaObject::invokeMethod(
      this, [this, names = std::move(names)] { WMDropFiles(names); }, Qt::QueuedConnection);
}

void TForm1::WMDropFiles(const std::vector<std::string>& names) {
  const TTargetFilter filter = TargetFilter();
  for (const std::string& name : names) {
    // After an exit, the rest of a drop asks no more questions of a window that is going away.
    if (FExitRequested) break;
    switch (DroppedPathKind(name)) {
      case DroppedKind::Unreadable:
        CurrentMessageDialogs().ShowMessage(QStringLiteral("ファイルまたはフォルダ情報が取得できません"));
        break;
      case DroppedKind::Directory:
        AddFolderToList(name);
        break;
      case DroppedKind::RegularFile:
        AddDroppedFile(name, filter);
        break;
      case DroppedKind::Other:
        break;  // links, devices and pipes never become targets
    }
  }
}

void TForm1::btnAddClick() {
  AddFolderToList(ItoShTreeView1->SelectedFolder());
}

void TForm1::btnStopClick() {
  FExpansionStop = true;
}

void TForm1::EnterExpansion() {
  if (FExpansionDepth++ > 0) return;
  btnStop->show();
  btnAdd->hide();
  ListBox1->setEnabled(false);
  FExpansionCursor.emplace();
}

void TForm1::LeaveExpansion() {
  if (--FExpansionDepth > 0) return;
  btnStop->hide();
  btnAdd->show();
  ListBox1->setEnabled(true);
  FExpansionCursor.reset();
  FTargets->Flush();
  CloseIfPending();
}

void TForm1::AddFolderToList(const std::string& folder) {
  // A folder the filters leave out is not asked about, and never opened.
  if (!folder.empty() && !TargetFilter().TakesFolder(folder)) {
    ShowStatusMessage(QStringLiteral("条件により除外するフォルダです：%1").arg(DisplayText(folder)));
    return;
  }
  const QString question =
      QStringLiteral("フォルダの中の全ファイルをリストに追加しますか？\nフォルダ名：") + DisplayText(folder);
  if (CurrentMessageDialogs().MessageDlg(question, TMsgDlgType::mtConfirmation, mbYes | mbNo) !=
      TModalResult::mrYes) {
    return;
  }
  if (!folder.empty()) FTargets->AddSource(folder, true);
  ExpandIntoList(folder);
}

void TForm1::ExpandIntoList(const std::string& folder) {
  try {
    ExpansionBusy busy(*this);
    FExpansionStop = false;
    // The files found are under this folder: a move to another folder keeps their paths below it.
    const QScopedValueRollback<uint32_t> root(FExpansionRoot, FTargets->AddRoot(folder));
    // A finder of its own, so a nested expansion leaves the outer walk's state alone; it looks at
    // the stop request before every folder too, not only when FindFile1Find passes it on. What the
    // user took out of the list stays out.
    // Its own copy: the window's filters may change while the walk lets events in.
    const TTargetFilter filter = TargetFilter();
    ExpandThroughFilter(
        folder, filter, *FindFile1,
        [this](const std::string& FileName, const std::string& Path, TSearchRec Search, bool& Cancel) {
          // Most lists never had an entry taken out: no path to make then.
          if (!FTargets->ForgotAny() || !FTargets->Forgotten(JoinPath(Path, FileName)))
            FindFile1Find(FileName, Path, Search, Cancel);
        },
        FLeftOut, [this] { return FExpansionStop; });
  } catch (const std::bad_alloc&) {
    CurrentMessageDialogs().MessageDlg(QString::fromUtf8(kAddingOutOfMemory), TMsgDlgType::mtError, mbOK);
  } catch (const ETooManyOpenFiles& error) {
    CurrentMessageDialogs().MessageDlg(
        QStringLiteral("開いているファイルが多すぎるため、フォルダの追加を中止しました。\n%1\n%2")
            .arg(DisplayText(error.Path()), QString::fromStdString(SystemErrorText(error.Error()))),
        TMsgDlgType::mtError, mbOK);
  } catch (const std::exception& error) {
    CurrentMessageDialogs().ShowMessage(DisplayText(error.what()));
  }
  ShowLeftOutCount();
}

void TForm1::RebuildTargetList() {
  ExpansionBusy busy(*this);
  FTargets->ClearEntries();
  FLeftOut = 0;
  const TTargetFilter filter = TargetFilter();
  // A copy: a drop meanwhile adds sources of its own.
  const std::vector<TargetListModel::Source> sources = FTargets->Sources();
  FExpansionStop = false;
  for (const TargetListModel::Source& source : sources) {
    if (FExitRequested || FExpansionStop) break;
    if (!source.folder) {
      AddDroppedFile(source.path, filter);
    } else if (filter.TakesFolder(source.path)) {
      ExpandIntoList(source.path);
    }
  }
  ShowLeftOutCount();
}

void TForm1::AddDroppedFile(const std::string& path, const TTargetFilter& filter) {
  FTargets->AddSource(path, false);
  if (filter.TakesGivenFile(path)) {
    AddFileToList(path);
  } else {
    ++FLeftOut;
    ShowLeftOutCount();
  }
}

void TForm1::FindFile1Find(const std::string& FileName, const std::string& Path, const TSearchRec&,
                           bool& Cancel) {
  Cancel = FExpansionStop;
  FTargets->Add(JoinPath(Path, FileName), FExpansionRoot);
}

void TForm1::AddFileToList(const std::string& path) {
  FTargets->Add(path);
}

std::vector<int> TForm1::SelectedRows() const {
  std::vector<int> rows;
  for (const QItemSelectionRange& range : ListBox1->selectionModel()->selection()) {
    for (int row = range.top(); row <= range.bottom(); ++row)
      rows.push_back(row);
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

void TForm1::TB_SelectClearClick() {
  FTargets->Flush();
  const int count = FTargets->Count();
  if (count == 0) return;
  StepProgressOverRows(count);
  ListBox1->selectionModel()->clearSelection();
  SetPosition(0);
}

void TForm1::TB_ChangeSelectClick() {
  FTargets->Flush();
  const int count = FTargets->Count();
  if (count == 0) return;
  StepProgressOverRows(count);
  const QItemSelection all(FTargets->index(0), FTargets->index(count - 1));
  ListBox1->selectionModel()->select(all, QItemSelectionModel::Toggle);
  SetPosition(0);
}

void TForm1::TB_SelectDeleteClick() {
  FTargets->Flush();
  std::vector<bool> selected(static_cast<std::size_t>(FTargets->Count()), false);
  for (int row : SelectedRows())
    selected[static_cast<std::size_t>(row)] = true;
  ListBox1->selectionModel()->clearSelection();
  // A rebuild of the list leaves them out too.
  FTargets->RemoveIf([this, &selected](int row) {
    if (selected[static_cast<std::size_t>(row)]) FTargets->Forget(FTargets->At(row));
    return selected[static_cast<std::size_t>(row)];
  });
}

void TForm1::TB_ListClearClick() {
  FTargets->Clear();
  FLeftOut = 0;
  ShowLeftOutCount();
}

}  // namespace ombrell
