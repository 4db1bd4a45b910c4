// TForm1: before a delete, a move to the trash or a move of rows that a search by leading block
// grouped, the checked files are compared whole with the copies their groups keep; the files that
// would be the last copies of their bytes are named in one question.
#include <unordered_set>

#include "app/MessageTexts.h"
#include "app/ResultListModel.h"
#include "app/Unit1.h"

#include <QAction>
#include <QMenu>
#include "engine/WholeContentCheck.h"
#include "platform/core/FolderCache.h"
#include "platform/core/VB2.h"
#include "platform/fileop/widgets/FileOperationWidgetDialogs.h"
#include "platform/widgets/MessageDialogs.h"

namespace ombrell {

namespace {

constexpr int kProgressSteps = 1000;

QString WhatTheActDoes(TCleanupAct act) {
  switch (act) {
    case TCleanupAct::Delete:
      return QStringLiteral("完全に削除します");
    case TCleanupAct::Trash:
      return QStringLiteral("ごみ箱に移動します");
    case TCleanupAct::Move:
      break;
  }
  return QStringLiteral("移動します");
}

}  // namespace

void TForm1::ShowKeepOneNote() {
  const bool byLeadingBytes =
      FResults->Count() > 0 && FResults->RunMode == smContentMatch && !FResults->RunWholeFile;
  if (byLeadingBytes)
    TB_ListView_KeepOneNote->setText(
        QStringLiteral("グループは先頭の %1 バイトが同じファイルです（ファイル全体は比べていません）")
            .arg(Grouped(static_cast<int64_t>(FResults->RunBlockSize) + 1)));
  // In the menu only while it tells something: a screen reader would read an empty entry out.
  QMenu* menu = TB_ListView_KeepOne->menu();
  const bool shown = menu->actions().contains(TB_ListView_KeepOneNote);
  if (byLeadingBytes && !shown) menu->insertAction(menu->actions().value(0), TB_ListView_KeepOneNote);
  if (!byLeadingBytes && shown) menu->removeAction(TB_ListView_KeepOneNote);
}

bool TForm1::CompareCheckedFilesWhole(TFileLookup& disk, std::optional<TWholeContent>& whole) {
  const uint64_t generation = FResults->Generation();
  const FolderCacheScope keptFolders;
  const std::optional<TRowGroups> groups = GroupRows(*FResults);
  TCleanupPlan plan(*FResults, *groups, disk);
  TWholeContentCheck check(*FResults, plan);
  if (!check.Needed()) return true;
  // The progress window comes up where the comparison takes longer than a moment.
  const std::unique_ptr<fileop::FileOperationProgress> progress =
      fileop::CurrentFileOperationDialogs().OpenProgress("内容を比べています...", kProgressSteps);
  whole = check.Run([&](int64_t read, int64_t planned) {
    const int64_t step = planned > 0 ? std::min<int64_t>(kProgressSteps, read * kProgressSteps / planned) : 0;
    progress->Step(static_cast<int>(step), {});
    DoEvents();
    return !progress->Cancelled() && FResults->Generation() == generation;
  });
  // Stopped, or the rows changed meanwhile.
  return whole && FResults->Generation() == generation;
}

bool TForm1::AskAboutLastCopiesOfTheirBytes(TFileLookup& disk, TCleanupAct act, TWholeContentAnswer& answer) {
  const uint64_t generation = FResults->Generation();
  std::optional<TWholeContent> whole;
  if (!CompareCheckedFilesWhole(disk, whole)) return false;
  if (!whole) return true;
  if (whole->lastCopies.empty()) {
    answer.whole = std::move(whole);
    return true;
  }
  std::vector<std::string> paths;
  for (const std::size_t row : whole->lastCopies)
    paths.emplace_back(FResults->Caption(row));
  const QString question = NamedPaths(QStringLiteral("次のファイルは、同じ内容のファイルがほかに残りません。"
                                                     "チェックを外して、ほかのファイルだけを処理しますか？"),
                                      paths);
  switch (
      CurrentMessageDialogs().MessageDlg(question, TMsgDlgType::mtConfirmation, mbYes | mbNo | mbCancel)) {
    case TModalResult::mrYes: {
      const std::unordered_set<std::size_t> last(whole->lastCopies.begin(), whole->lastCopies.end());
      FResults->SetAllChecked([&](std::size_t row) { return FResults->Checked(row) && !last.contains(row); });
      break;
    }
    case TModalResult::mrNo: {
      const QString again =
          QStringLiteral("同じ内容のファイルがほかに残らない %1 個のファイルも%2。よろしいですか？")
              .arg(Grouped(static_cast<int64_t>(paths.size())), WhatTheActDoes(act));
      if (CurrentMessageDialogs().MessageDlg(again, TMsgDlgType::mtConfirmation, mbYes | mbNo) !=
          TModalResult::mrYes)
        return false;
      answer.lettingGo = true;
      break;
    }
    default:
      return false;
  }
  // The questions' own event loops let the list change: its rows are no longer those compared.
  if (FResults->Generation() != generation) return false;
  answer.whole = std::move(whole);
  return true;
}

}  // namespace ombrell
