// TForm1: what the window tells of a verdict cache it could not use (whether content searches use
// it, and its clearing, are on the settings window's page キャッシュ).
#include "app/MessageTexts.h"
#include "app/Unit1.h"
#include "platform/widgets/MessageDialogs.h"

namespace ombrell {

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
