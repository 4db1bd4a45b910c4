/*
 * Maps each reason for refusing a checked file to a fixed Japanese phrase; the reasons that name a
 * specific change or mismatch return from the switch, and what is left falls to the general phrase
 * at the end.
 */
#include "app/NoCopyReasonText.h"

namespace ombrell {

QString NoCopyReasonText(TNoCopyReason reason) {
  switch (reason) {
    // Leaves the switch for the last return, which says that no unchecked file has the same
    // content.
    case TNoCopyReason::AllChecked:
      break;
    case TNoCopyReason::Gone:
      return QStringLiteral("残すはずのファイルが見つかりません（検索の後に削除または移動されています）");
    case TNoCopyReason::Rewritten:
      return QStringLiteral("残すはずのファイルの内容が検索の後に変更されています");
    case TNoCopyReason::Names:
      return QStringLiteral("残すはずのファイルのハードリンク（別の名前）が検索の後に増えたか減っています");
    case TNoCopyReason::Attributes:
      return QStringLiteral("残すはずのファイルのアクセス権や所有者などが検索の後に変更されています");
    case TNoCopyReason::Replaced:
      return QStringLiteral("残すはずのファイルが検索の後に別のファイルに置き換えられています");
    case TNoCopyReason::SameFile:
      return QStringLiteral(
          "残すはずのファイルはチェックされたファイルそのものです（別のパスから見えています）");
    case TNoCopyReason::OtherBytes:
      return QStringLiteral("内容が一致しません");
  }
  return QStringLiteral("同じ内容のチェックされていないファイルがありません");
}

}  // namespace ombrell
