#include "platform/widgets/ShowInFolder.h"

#include <QString>

#include "platform/core/DisplayText.h"
#include "platform/core/FileManagerService.h"
#include "platform/core/PathInfo.h"
#include "platform/widgets/DesktopServices.h"
#include "platform/widgets/MessageDialogs.h"

namespace ombrell {

namespace {

// Where no file manager took the request.
void OpenFolderOrTell(const std::string& folder) {
  if (OpenFolderWithOpener(folder) != TFolderOpening::NoFileManager) return;
  CurrentMessageDialogs().MessageDlg(
      QStringLiteral("フォルダを開くファイルマネージャが見つかりませんでした。\n%1").arg(DisplayText(folder)),
      TMsgDlgType::mtError, mbOK);
}

}  // namespace

void ShowInFolder(const std::string& rawPath) {
  ShowInFolder(rawPath, DefaultFileManagerCaller());
}

void ShowInFolder(const std::string& rawPath, FileManagerCaller& caller) {
  RequestFileManager(kShowItems, rawPath, caller,
                     [rawPath] { OpenFolderOrTell(ParentPath(AbsolutePath(rawPath))); });
}

void ShowFolder(const std::string& folder) {
  ShowFolder(folder, DefaultFileManagerCaller());
}

void ShowFolder(const std::string& folder, FileManagerCaller& caller) {
  RequestFileManager(kShowFolders, folder, caller, [folder] { OpenFolderOrTell(AbsolutePath(folder)); });
}

}  // namespace ombrell
