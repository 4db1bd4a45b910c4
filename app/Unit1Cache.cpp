// TForm1: the verdict cache's commands in the main menu (キャッシュ: "キャッシュを使う", "キャッシュを消去")
// and what the window tells of a cache it could not use.
#include <QAction>

#include "app/Unit1.h"
#include "platform/core/DisplayText.h"
#include "platform/widgets/MessageDialogs.h"

namespace ombrell {
namespace {

QString ProblemText(StoreProblem problem) {
  switch (problem) {
    case StoreProblem::CannotOpen:
      return QStringLiteral("開けません");
    case StoreProblem::Corrupt:
      return QStringLiteral("壊れているか、キャッシュではありません");
    case StoreProblem::Locked:
      return QStringLiteral("ほかのプログラムに長い間使われていました");
    case StoreProblem::ReadOnly:
      return QStringLiteral("書き込めません");
    case StoreProblem::Full:
      return QStringLiteral("ディスクに空きがないため書き込めません");
    case StoreProblem::Unsafe:
      return QStringLiteral("ほかのユーザーが書き込めるフォルダにあるか、ほかのユーザーのものです");
    case StoreProblem::Newer:
      return QStringLiteral("新しいバージョンで作られています");
    case StoreProblem::None:
    case StoreProblem::Other:
      break;
  }
  return QStringLiteral("使えません");
}

}  // namespace

QString CacheNoticeText(const TCacheNotice& notice) {
  QString text =
      QStringLiteral("キャッシュ %1 は%2。").arg(DisplayText(notice.Path), ProblemText(notice.Problem));
  if (!notice.Detail.empty()) text += QStringLiteral("\n(%1)").arg(QString::fromStdString(notice.Detail));
  if (!notice.SetAsidePath.empty())
    text += QStringLiteral("\n%1 に退避しました。").arg(DisplayText(notice.SetAsidePath));
  return text;
}

void TForm1::BuildCacheCommands() {
  // At the end of the target list's band: the main menu has no room left for it.
  AddSeparator(TBToolbarListBoxCheckControl, "TBSeparatorItemCache");
  TB_Cache = AddDropDown(TBToolbarListBoxCheckControl, "TB_Cache", QStringLiteral("キャッシュ"));
  TB_UseCache = AddDropDownEntry(TB_Cache, "TB_UseCache", QStringLiteral("キャッシュを使う"),
                                 &TForm1::TB_UseCacheClick);
  TB_UseCache->setCheckable(true);
  TB_UseCache->setChecked(true);
  TB_ClearCache = AddDropDownEntry(TB_Cache, "TB_ClearCache", QStringLiteral("キャッシュを消去"),
                                   &TForm1::TB_ClearCacheClick);
}

void TForm1::TB_UseCacheClick() {
  // The check mark is the setting: the next search reads it.
}

void TForm1::TB_ClearCacheClick() {
  if (LongOperationRunning()) return;
  FCacheNotices.clear();
  TCacheOptions options = FSearch.CacheOptions;
  options.Folder = FCacheFolder;
  const bool cleared = FSearch.VerdictCache.Clear(options, *this);
  if (cleared) ShowStatusMessage(QStringLiteral("キャッシュを消去しました"));
  ShowCacheNotices();
}

void TForm1::CacheNotice(const TCacheNotice& notice) {
  FCacheNotices.push_back(notice);
}

// What the cache could not do, once the run or the command is over.
void TForm1::ShowCacheNotices() {
  if (FCacheNotices.empty()) return;
  QString text;
  for (const TCacheNotice& notice : FCacheNotices)
    text += CacheNoticeText(notice) + QStringLiteral("\n");
  text += QStringLiteral("キャッシュを使わずに続けました。");
  FCacheNotices.clear();
  CurrentMessageDialogs().MessageDlg(text, TMsgDlgType::mtInformation, mbOK);
}

}  // namespace ombrell
