// TForm1: the question before the checked files are replaced by hard links, shared copies or
// symbolic links of the files their groups keep: what the act changes besides the bytes (the
// owner, permissions and extended attributes a hard link shares, protected files that get new
// names or links leading to them), and the form of a symbolic link.
#include <QStringList>

#include "app/MessageTexts.h"
#include "app/ResultListModel.h"
#include "app/Unit1.h"
#include "engine/CleanupPlan.h"
#include "platform/core/FileMetadata.h"
#include "platform/core/FolderCache.h"
#include "platform/widgets/MessageDialogs.h"

namespace ombrell {

using fileop::SameContentAct;

namespace {

// What the plan would give the act now, for the question.
struct TPlannedPairs {
  std::size_t protectedKept = 0;
  std::size_t metadataChanges = 0;
};

}  // namespace

void TForm1::TB_ListView_SymLinkClick() {
  MakeCheckedOneWithKept(SameContentAct::RelativeSymLink);
}

std::optional<TForm1::TSameContentChoice> TForm1::AskAboutSameContentAct(SameContentAct act) {
  TPlannedPairs planned;
  {
    const CursorHourglass hourglass;  // a look-up per row of a group with a checked row
    const FolderCacheScope keptFolders;
    const std::optional<TRowGroups> groups = GroupRows(*FResults);
    TDiskLookup disk;
    const TSameContentOrder order = TCleanupPlan(*FResults, *groups, disk).SameContentOrder();
    if (act != SameContentAct::SharedCopy) planned.protectedKept = ProtectedKeptFiles(*FResults, order.pairs);
    if (act == SameContentAct::HardLink) {
      const std::vector<bool> changes = PairsChangingMetadata(*FResults, order.pairs, MetadataOf);
      planned.metadataChanges = static_cast<std::size_t>(std::count(changes.begin(), changes.end(), true));
    }
  }
  const QString checked = Grouped(FResults->CheckedCount());
  QStringList parts;
  TMsgDlgButtons buttons = mbYes | mbNo;
  switch (act) {
    case SameContentAct::HardLink:
      parts << QStringLiteral(
                   "チェックされた %1 個のファイルを、同じ内容のファイルへのハードリンクに置き換えますか？")
                   .arg(checked);
      if (planned.protectedKept > 0)
        parts << QStringLiteral(
                     "保護されたフォルダの %1 個のファイルに新しい名前ができます。その名前から書き込むと、"
                     "保護されたファイルが変わります。")
                     .arg(Grouped(static_cast<int64_t>(planned.protectedKept)));
      if (planned.metadataChanges > 0) {
        parts << QStringLiteral("%1 個のファイルは所有者・アクセス権・拡張属性が変わります")
                         .arg(Grouped(static_cast<int64_t>(planned.metadataChanges))) +
                     QStringLiteral(
                         "（ハードリンクは残すファイルのものを共にします）。\nはい：それらも置き換えます\n"
                         "いいえ：それらを除いて置き換えます");
        buttons |= mbCancel;
      }
      break;
    case SameContentAct::SharedCopy:
      parts << QStringLiteral(
                   "チェックされた %1 個のファイルを、同じ内容のファイルとの共有コピーにしますか？")
                   .arg(checked);
      break;
    case SameContentAct::RelativeSymLink:
    case SameContentAct::AbsoluteSymLink:
      parts << QStringLiteral(
                   "チェックされた %1 "
                   "個のファイルを、同じ内容のファイルへのシンボリックリンクに置き換えますか？")
                       .arg(checked) +
                   QStringLiteral(
                       "\nはい：相対パスのリンク（フォルダごと移しても届きます）\n"
                       "いいえ：絶対パスのリンク（リンクを移しても届きます）");
      if (planned.protectedKept > 0)
        parts << QStringLiteral(
                     "%1 個のリンクは保護されたフォルダのファイルを指します。リンクから書き込むと、"
                     "保護されたファイルが変わります。")
                     .arg(Grouped(static_cast<int64_t>(planned.protectedKept)));
      buttons |= mbCancel;
      break;
  }
  const TModalResult answer = CurrentMessageDialogs().MessageDlg(parts.join(QStringLiteral("\n\n")),
                                                                 TMsgDlgType::mtConfirmation, buttons);
  if (fileop::IsSymLinkAct(act)) {
    if (answer == TModalResult::mrYes) return TSameContentChoice{SameContentAct::RelativeSymLink};
    if (answer == TModalResult::mrNo) return TSameContentChoice{SameContentAct::AbsoluteSymLink};
    return std::nullopt;
  }
  if (answer == TModalResult::mrYes) return TSameContentChoice{act};
  // いいえ leaves out the files that would change, where the question offered that.
  if (answer == TModalResult::mrNo && (buttons & mbCancel)) return TSameContentChoice{act, true};
  return std::nullopt;
}

}  // namespace ombrell
